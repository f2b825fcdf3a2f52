// Descriptions for the files the index has not described yet, and dependency trees as text.
#include "nsDependenciesPrint.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIFile.h"
#include "nsIMetadataFile2.h"
#include "nsIMetadataFileFactory.h"
#include "nsIMetadataXmpMeta.h"
#include "nsIProperty.h"
#include "nsIPropertyBag2.h"
#include "nsIQuillmarkFilesDependencies.h"
#include "nsIQuillmarkService.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsPrimitives.h"
#include "nsIVariant.h"
#include "nsIXQueryService.h"
#include "nsMemory.h"
#include "nsMetadataCID.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

namespace fs = std::filesystem;

const std::string kProlog = "declare namespace im=\"ns.talvo.metadata\";";

std::string Text(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }
std::string Text(const nsAString& aText) { return Text(NS_ConvertUTF16toUTF8(aText)); }

nsresult Query(nsIXQueryService* aService, nsIFile* aDb, const std::string& aText, std::string* aResult,
               std::string* aError) {
  nsCOMPtr<nsIXQuery> query;
  nsresult rv = aService->CreateQuery(getter_AddRefs(query));
  if (NS_FAILED(rv)) return rv;
  nsCString error, result;
  rv = query->Compile(nsDependentCString(aText.c_str(), uint32_t(aText.size())), error);
  if (NS_SUCCEEDED(rv)) rv = query->Execute(aDb, error, result);
  if (aResult) *aResult = Text(result);
  if (aError) *aError = Text(error);
  return rv;
}

// A string literal of the query texts: '&' as a reference, '"' doubled.
std::string Literal(const std::string& aText) {
  std::string out;
  for (char c : aText) out += c == '&' ? "&amp;" : c == '"' ? "\"\"" : std::string(1, c);
  return out;
}

// The content of the first rdf:Description of a serialised packet, and the namespace
// declarations it uses, found by plain text search (the serialiser writes one description).
bool Extract(const std::string& aText, std::string* aContent, std::set<std::string>* aDeclarations) {
  size_t name = aText.find("rdf:Description");
  if (name == std::string::npos) return false;
  size_t open = aText.rfind('<', name);
  if (open == std::string::npos) return false;
  size_t close = std::string::npos;
  bool quoted = false;
  for (size_t i = open + 1; i < aText.size(); ++i) {
    if (aText[i] == '"') quoted = !quoted;
    if (aText[i] == '>' && !quoted) {
      close = i;
      break;
    }
  }
  if (close == std::string::npos) return false;
  for (size_t at = aText.find("xmlns:", open); at != std::string::npos && at < close; at = aText.find("xmlns:", at + 1)) {
    size_t first = aText.find('"', at);
    size_t second = first == std::string::npos ? first : aText.find('"', first + 1);
    if (second == std::string::npos) return false;
    aDeclarations->insert(aText.substr(at, second + 1 - at));
  }
  if (aText[close - 1] == '/') return true;
  size_t end = aText.find("</rdf:Description>", close);
  if (end == std::string::npos) return false;
  *aContent += aText.substr(close + 1, end - close - 1);
  return true;
}

// The update text of one file, or empty when no handler reads it.
std::string Description(nsIMetadataFileFactory* aFactory, const fs::path& aFile, const std::string& aRelative) {
  nsCOMPtr<nsIMetadataFile> handler;
  const std::string native = aFile.string();
  if (NS_FAILED(aFactory->GetMetadataFile(nsDependentCString(native.c_str()), getter_AddRefs(handler))) || !handler) {
    return "";
  }
  nsCOMPtr<nsIMetadataFile2> second = do_QueryInterface(handler);
  if (second) second->Setup(nullptr, nullptr, nullptr);
  if (NS_FAILED(handler->Open(nsDependentCString(native.c_str()), kMetadataOpenRead))) return "";
  std::set<std::string> declarations = {"xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"",
                                        "xmlns:im=\"ns.talvo.metadata\"", "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"",
                                        "xmlns:xml=\"http://www.w3.org/XML/1998/namespace\""};
  std::string content;
  for (int part = 0; part < 2; ++part) {
    nsCOMPtr<nsIMetadataXmpMeta> xmp;
    if (part == 0) {
      (void)handler->GetXmp(getter_AddRefs(xmp));
    } else if (second) {
      (void)second->GetAdditionalXmp(getter_AddRefs(xmp));
    }
    nsCString text;
    // Without wrapper, formatting or x:xmpmeta, as the index writes packets into descriptions.
    if (xmp && NS_SUCCEEDED(xmp->SerializeToBuffer(0x1810, 0, nsCString(), nsCString(), 0, text))) {
      (void)Extract(Text(text), &content, &declarations);
    }
  }
  int32_t version = 0;
  handler->GetIndexerVersion(&version);
  std::error_code ec;
  const auto size = fs::file_size(aFile, ec);
  std::string element = "<rdf:Description rdf:about=\"" + Literal(aRelative) + "\"";
  for (const auto& declaration : declarations) element += " " + declaration;
  element += " xmp:ModifyDate=\"2024-01-01T00:00:00Z\" im:stale=\"false\" im:fileSize=\"" +
             std::to_string(ec ? 0 : size) + "\" im:indexedDate=\"2024-01-01T00:00:00Z\" im:indexerVersion=\"" +
             std::to_string(version) + "\" im:error=\"false\"><im:EmbeddedMetadata>" + content +
             "</im:EmbeddedMetadata><im:WebMetadata></im:WebMetadata></rdf:Description>";
  std::string escaped;
  for (char c : element) escaped += c == '{' ? "&#123;" : c == '}' ? "&#125;" : std::string(1, c);
  return kProlog + "im:updateDescription(\"" + Literal(aRelative) + "\"," + escaped + ")";
}

// Records the one answer of a request.
class nsHostDependenciesObserver final : public nsIQuillmarkFilesDependenciesObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnComplete(nsresult aStatus, nsIPropertyBag* aResult) override {
    mStatus = aStatus;
    mResult = aResult;
    mDone = true;
    return NS_OK;
  }
  bool mDone = false;
  nsresult mStatus = NS_OK;
  nsCOMPtr<nsIPropertyBag> mResult;

 private:
  ~nsHostDependenciesObserver() = default;
};
NS_IMPL_ISUPPORTS(nsHostDependenciesObserver, nsIQuillmarkFilesDependenciesObserver)

nsCOMPtr<nsIPropertyBag2> BagOf(nsISupports* aObject) {
  nsCOMPtr<nsIPropertyBag2> bag = do_QueryInterface(aObject);
  if (bag) return bag;
  nsCOMPtr<nsIVariant> variant = do_QueryInterface(aObject);
  nsCOMPtr<nsISupports> held;
  if (variant && NS_SUCCEEDED(variant->GetAsISupports(getter_AddRefs(held)))) bag = do_QueryInterface(held);
  return bag;
}

// The elements of an array member: an nsIArray, or a variant array of strings or objects.
void Elements(nsIPropertyBag2* aBag, const char16_t* aKey, std::vector<std::string>* aStrings,
              std::vector<nsCOMPtr<nsIPropertyBag2>>* aObjects) {
  nsCOMPtr<nsIArray> array;
  if (NS_SUCCEEDED(aBag->GetPropertyAsInterface(nsDependentString(aKey), NS_GET_IID(nsIArray), getter_AddRefs(array)))) {
    uint32_t length = 0;
    array->GetLength(&length);
    for (uint32_t i = 0; i < length; ++i) {
      nsCOMPtr<nsISupports> element;
      array->QueryElementAt(i, NS_GET_IID(nsISupports), getter_AddRefs(element));
      nsCOMPtr<nsISupportsString> text = do_QueryInterface(element);
      if (text && aStrings) {
        nsString data;
        text->GetData(data);
        aStrings->push_back(Text(data));
      } else if (aObjects) {
        if (nsCOMPtr<nsIPropertyBag2> object = BagOf(element)) aObjects->push_back(object);
      }
    }
    return;
  }
  nsCOMPtr<nsIVariant> value;
  if (NS_FAILED(aBag->Get(nsDependentString(aKey), getter_AddRefs(value))) || !value) return;
  uint16_t type = 0;
  nsIID iid;
  uint32_t count = 0;
  void* data = nullptr;
  if (NS_FAILED(value->GetAsArray(&type, &iid, &count, &data)) || !data) return;
  for (uint32_t i = 0; i < count; ++i) {
    if (type == nsIDataType::VTYPE_WCHAR_STR) {
      char16_t* text = static_cast<char16_t**>(data)[i];
      if (aStrings) aStrings->push_back(Text(nsDependentString(text)));
      NS_Free(text);
    } else if (type == nsIDataType::VTYPE_INTERFACE || type == nsIDataType::VTYPE_INTERFACE_IS) {
      nsISupports* element = static_cast<nsISupports**>(data)[i];
      if (aObjects && element) {
        if (nsCOMPtr<nsIPropertyBag2> object = BagOf(element)) aObjects->push_back(object);
      }
      NS_IF_RELEASE(element);
    }
  }
  NS_Free(data);
}

std::string Joined(const std::vector<std::string>& aItems) {
  std::string out;
  for (const auto& item : aItems) out += (out.empty() ? "" : ", ") + item;
  return out;
}

std::string StringMember(nsIPropertyBag2* aBag, const char16_t* aKey) {
  nsString value;
  if (NS_FAILED(aBag->GetPropertyAsAString(nsDependentString(aKey), value))) return "";
  return Text(value);
}

void PrintNode(FILE* aOut, const std::string& aLead, const std::string& aName, nsIPropertyBag2* aNode, int aDepth) {
  bool exists = false;
  (void)aNode->GetPropertyAsBool(nsDependentString(u"exists"), &exists);
  std::string line = aLead + std::string(size_t(aDepth) * 2, ' ') + aName;
  nsCOMPtr<nsIPropertyBag2> childs;
  (void)aNode->GetPropertyAsInterface(nsDependentString(u"childs"), NS_GET_IID(nsIPropertyBag2), getter_AddRefs(childs));
  if (childs && aDepth > 0) line += "/";
  if (!exists) {
    line += "  missing";
  } else {
    uint64_t size = 0;
    (void)aNode->GetPropertyAsUint64(nsDependentString(u"size"), &size);
    line += "  " + std::to_string(size) + " bytes";
    nsCString uuid;
    if (NS_SUCCEEDED(aNode->GetPropertyAsACString(nsDependentString(u"uuid"), uuid)) && !uuid.IsEmpty()) {
      line += "  uuid " + Text(uuid).substr(0, 8);
    }
  }
  std::vector<std::string> requiredBy, requiredFiles;
  Elements(aNode, u"requiredBy", &requiredBy, nullptr);
  Elements(aNode, u"requires", &requiredFiles, nullptr);
  if (!requiredBy.empty()) line += "  required by " + Joined(requiredBy);
  if (!requiredFiles.empty()) line += "  requires " + Joined(requiredFiles);
  std::fprintf(aOut, "%s\n", line.c_str());
  if (!childs) return;
  std::vector<std::pair<std::string, nsCOMPtr<nsIPropertyBag2>>> children;
  nsCOMPtr<nsIPropertyBag> plain = do_QueryInterface(childs);
  nsCOMPtr<nsISimpleEnumerator> properties;
  if (plain && NS_SUCCEEDED(plain->GetEnumerator(getter_AddRefs(properties)))) {
    for (;;) {
      nsCOMPtr<nsISupports> item;
      if (NS_FAILED(properties->GetNext(getter_AddRefs(item))) || !item) break;
      nsCOMPtr<nsIProperty> property = do_QueryInterface(item);
      if (!property) continue;
      nsString name;
      nsCOMPtr<nsIVariant> value;
      property->GetName(name);
      property->GetValue(getter_AddRefs(value));
      nsCOMPtr<nsISupports> held;
      if (value) value->GetAsISupports(getter_AddRefs(held));
      if (nsCOMPtr<nsIPropertyBag2> child = do_QueryInterface(held)) children.emplace_back(Text(name), child);
    }
  }
  std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& child : children) PrintNode(aOut, aLead, child.first, child.second, aDepth + 1);
}

std::string FontText(nsIPropertyBag2* aFont) {
  std::string out;
  for (const char16_t* key : {u"fontName", u"fontFamily", u"style", u"weight", u"fontFileName"}) {
    const std::string value = StringMember(aFont, key);
    if (!value.empty()) out += (out.empty() ? "" : ", ") + Text(nsDependentString(key)) + " \"" + value + "\"";
  }
  return out;
}

}  // namespace

nsresult NS_HostDescribeMissing(const std::string& aWorkspaceDir, unsigned* aWritten, FILE* aErr) {
  *aWritten = 0;
  nsresult rv = NS_OK;
  nsCOMPtr<nsIXQueryService> xquery = do_GetService(NS_XQUERYSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMetadataFileFactory> factory = do_GetService(NS_METADATAFILEFACTORY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  const fs::path root = fs::absolute(aWorkspaceDir).lexically_normal();
  std::error_code ec;
  fs::create_directories(root / ".db", ec);
  nsCOMPtr<nsIFile> db;
  const std::string dbPath = (root / ".db" / "metadatadb").string();
  rv = NS_NewNativeLocalFile(nsDependentCString(dbPath.c_str()), true, getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  std::string answer, error;
  rv = Query(xquery, db, kProlog + "im:init()", nullptr, &error);
  if (NS_SUCCEEDED(rv)) rv = Query(xquery, db, kProlog + "im:listDescriptions()", &answer, &error);
  if (NS_FAILED(rv)) {
    std::fprintf(aErr, "quillmark-host: the workspace's database: %s\n", error.c_str());
    return rv;
  }
  std::vector<std::pair<fs::path, std::string>> files;
  for (const char* folder : {".medias", ".models", ".fonts"}) {
    for (fs::recursive_directory_iterator it(root / folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const std::string relative = fs::relative(it->path(), root, ec).generic_string();
      // The listing's keys are the paths themselves, in JSON; these paths need no escapes.
      if (answer.find("\"" + relative + "\":") != std::string::npos) continue;
      files.emplace_back(it->path(), relative);
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    const std::string text = Description(factory, file.first, file.second);
    if (text.empty()) continue;
    rv = Query(xquery, db, text, nullptr, &error);
    if (NS_FAILED(rv)) {
      std::fprintf(aErr, "quillmark-host: describing %s: %s\n", file.second.c_str(), error.c_str());
      return rv;
    }
    ++*aWritten;
  }
  return NS_OK;
}

nsresult NS_HostPrintDependencies(nsIQuillmarkService* aService, const std::string& aWorkspace,
                                  const std::vector<std::string>& aPaths, const std::string& aLead, FILE* aOut) {
  nsCOMPtr<nsIQuillmarkFilesDependencies> dependencies;
  nsresult rv = aService->GetFilesDependencies(getter_AddRefs(dependencies));
  if (NS_FAILED(rv)) return rv;
  if (!dependencies) return NS_ERROR_NOT_AVAILABLE;
  std::vector<nsString> paths;
  for (const auto& path : aPaths) paths.emplace_back(NS_ConvertUTF8toUTF16(path.c_str()));
  std::vector<const char16_t*> pointers;
  for (const auto& path : paths) pointers.push_back(path.get());
  RefPtr<nsHostDependenciesObserver> observer = new nsHostDependenciesObserver();
  rv = dependencies->GetDependencies(NS_ConvertUTF8toUTF16(aWorkspace.c_str()), pointers.data(), observer, nullptr,
                                     uint32_t(pointers.size()));
  if (NS_FAILED(rv)) return rv;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  NS_SpinEventLoopUntil([&] { return observer->mDone || std::chrono::steady_clock::now() > deadline; });
  if (!observer->mDone) return NS_ERROR_NET_TIMEOUT;
  if (NS_FAILED(observer->mStatus)) return observer->mStatus;
  nsCOMPtr<nsIPropertyBag2> result = do_QueryInterface(observer->mResult);
  if (!result) return NS_ERROR_UNEXPECTED;

  nsCOMPtr<nsIPropertyBag2> assets;
  rv = result->GetPropertyAsInterface(nsDependentString(u"assets"), NS_GET_IID(nsIPropertyBag2), getter_AddRefs(assets));
  if (NS_FAILED(rv)) return rv;
  std::fprintf(aOut, "%stree of %s:\n", aLead.c_str(), Joined(aPaths).c_str());
  PrintNode(aOut, aLead + "  ", "/workspaces/" + aWorkspace + "/", assets, 0);
  std::vector<std::string> strings;
  Elements(result, u"jsload", &strings, nullptr);
  std::fprintf(aOut, "%sjsload: %s\n", aLead.c_str(), strings.empty() ? "none" : Joined(strings).c_str());
  std::vector<nsCOMPtr<nsIPropertyBag2>> objects;
  Elements(result, u"externals", nullptr, &objects);
  std::fprintf(aOut, "%sexternals:%s\n", aLead.c_str(), objects.empty() ? " none" : "");
  for (const auto& external : objects) {
    std::fprintf(aOut, "%s  %s\n", aLead.c_str(), StringMember(external, u"local").c_str());
  }
  objects.clear();
  Elements(result, u"fontsFound", nullptr, &objects);
  std::fprintf(aOut, "%sfontsFound:%s\n", aLead.c_str(), objects.empty() ? " none" : "");
  for (const auto& font : objects) {
    strings.clear();
    Elements(font, u"requiredBy", &strings, nullptr);
    std::fprintf(aOut, "%s  %s (%s)  required by %s\n", aLead.c_str(), StringMember(font, u"uri").c_str(),
                 FontText(font).c_str(), Joined(strings).c_str());
  }
  objects.clear();
  Elements(result, u"fontsNotFound", nullptr, &objects);
  std::fprintf(aOut, "%sfontsNotFound:%s\n", aLead.c_str(), objects.empty() ? " none" : "");
  for (const auto& font : objects) {
    strings.clear();
    Elements(font, u"requiredBy", &strings, nullptr);
    std::fprintf(aOut, "%s  %s  required by %s\n", aLead.c_str(), FontText(font).c_str(), Joined(strings).c_str());
  }
  std::fflush(aOut);
  return NS_OK;
}
