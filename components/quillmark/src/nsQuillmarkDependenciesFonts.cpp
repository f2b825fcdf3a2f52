// The fonts of a dependency request: the index of the fonts the assets ask for, one
// im:findFonts query after the link closure, and the found font files added to the tree.
#include <functional>
#include <map>

#include "json/nsJsonUtils.h"
#include "nsArray.h"
#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsISupportsPrimitives.h"
#include "nsIWritablePropertyBag.h"
#include "nsQuillmarkDependenciesContext.h"

namespace qmdeps {

namespace {

const char kFindFontsPrefix[] = "declare namespace im=\"ns.talvo.metadata\";im:findFonts((";
static_assert(sizeof(kFindFontsPrefix) - 1 == 55, "the query's prefix");
const char kArrayTypeLine[] =
    "NS_ENSURE_TRUE(autoValues.getType() == nsIDataType::VTYPE_INTERFACE || autoValues.getType() == "
    "nsIDataType::VTYPE_INTERFACE_IS) failed";

// Spaces and TABs only: a no-break space is part of the name.
Str Trim(const Str& aText) {
  // Both ends move inward and the rest is copied: two spaces, "Arial" and one more space give
  // begin 2 and end 7, so five characters stay. Text made of blanks alone ends with begin equal to
  // end and gives an empty string.
  size_t begin = 0;
  size_t end = aText.size();
  while (begin < end && (aText[begin] == u' ' || aText[begin] == u'\t')) ++begin;
  while (end > begin && (aText[end - 1] == u' ' || aText[end - 1] == u'\t')) --end;
  return aText.substr(begin, end - begin);
}

// A member that cannot be read gives the same empty string as one that is present but empty, so a
// font description may leave members out without failing the request.
Str ReadMember(nsIPropertyBag2* aEntry, const char16_t* aKey) {
  nsString value;
  if (NS_FAILED(aEntry->GetPropertyAsAString(nsDependentString(aKey), value))) return Str();
  return S(value);
}

// Maps the "index" number sent with each font to its record. The pointers lead into
// aContext.fontIndex, so that index must not change while the map is in use.
typedef std::map<uint32_t, const FontRecord*> QueryIndexMap;

// Leads an answer entry back to the record it was asked for. An entry without a readable index, or
// with a number that was not sent, is an error and ends the calculation.
nsresult RecordOf(const QueryIndexMap& aMap, nsIPropertyBag2* aEntry, const FontRecord** aRecord) {
  uint32_t index = 0;
  nsresult rv = aEntry->GetPropertyAsUint32(nsDependentString(u"index"), &index);
  NS_ENSURE_SUCCESS(rv, rv);
  auto it = aMap.find(index);
  NS_ENSURE_TRUE(it != aMap.end(), NS_ERROR_FAILURE);
  *aRecord = it->second;
  return NS_OK;
}

// One font file of the answer, kept under its uri in CalculateFonts. The font member is the same
// object that was appended to fontsFound, so a property set through it later shows there too.
struct FoundFile {
  nsCOMPtr<nsIWritablePropertyBag2> font;
  OrderedSet requiredBy;
};

// Compares exactly, case included, and stops at the first match. An element that is not an
// nsISupportsString is an error, not a mismatch.
nsresult ContainsString(nsIArray* aArray, const Str& aText, bool* aFound) {
  *aFound = false;
  uint32_t length = 0;
  nsresult rv = aArray->GetLength(&length);
  NS_ENSURE_SUCCESS(rv, rv);
  for (uint32_t i = 0; i < length; ++i) {
    nsCOMPtr<nsISupportsString> element;
    rv = aArray->QueryElementAt(i, NS_GET_IID(nsISupportsString), getter_AddRefs(element));
    NS_ENSURE_SUCCESS(rv, rv);
    nsString text;
    rv = element->GetData(text);
    NS_ENSURE_SUCCESS(rv, rv);
    if (S(text) == aText) {
      *aFound = true;
      return NS_OK;
    }
  }
  return NS_OK;
}

// Adds aFile to the node's "requires" array unless it is already listed. The check matters because
// several fonts of one asset can be found in the same file, and a node can stand in a record more
// than once.
nsresult AddRequires(nsIWritablePropertyBag2* aNode, const Str& aFile) {
  nsCOMPtr<nsIMutableArray> requiredFiles;
  (void)aNode->GetPropertyAsInterface(nsDependentString(u"requires"), NS_GET_IID(nsIMutableArray), getter_AddRefs(requiredFiles));
  nsresult rv = NS_OK;
  // The failed read above leaves the pointer null, which here means that the asset has no required
  // files yet. The new array is attached first and filled afterwards through the same reference.
  if (!requiredFiles) {
    requiredFiles = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = aNode->SetPropertyAsInterface(nsDependentString(u"requires"), requiredFiles);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  bool present = false;
  rv = ContainsString(requiredFiles, aFile, &present);
  NS_ENSURE_SUCCESS(rv, rv);
  if (present) return NS_OK;
  nsCOMPtr<nsIMutableArray> one;
  // A list of one is built just to get a string element made the usual way; that element is then
  // shared with the real array, which holds it strongly (false means not weak).
  rv = NewStringArray(StrList{aFile}, getter_AddRefs(one));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsISupports> element;
  rv = one->QueryElementAt(0, NS_GET_IID(nsISupports), getter_AddRefs(element));
  NS_ENSURE_SUCCESS(rv, rv);
  return requiredFiles->AppendElement(element, false);
}

// Writes one object of the query's sequence. A record with only the name "A" and index 1 becomes
// ,{"fontName":"A","index":1}. Weight and style are written only beside a family, and then even
// when they are empty.
void WriteFontObject(std::string& aText, const FontRecord& aRecord, uint32_t aIndex) {
  aText.append(aIndex == 0 ? "{" : ",{");
  const bool hasName = !aRecord.name.empty();
  const bool hasFamily = !aRecord.fontFamily.empty();
  if (!aRecord.fontFileName.empty()) {
    aText.append("\"fontFileName\":\"");
    WriteXQueryString(aText, aRecord.fontFileName);
    aText.append(hasName || hasFamily ? "\"," : "\"");
  }
  if (hasName) {
    aText.append("\"fontName\":\"");
    WriteXQueryString(aText, aRecord.name);
    aText.append(hasFamily ? "\"," : "\"");
  }
  if (hasFamily) {
    aText.append("\"fontFamily\":\"");
    WriteXQueryString(aText, aRecord.fontFamily);
    aText.append("\",\"weight\":\"");
    WriteXQueryString(aText, aRecord.weight);
    aText.append("\",\"style\":\"");
    WriteXQueryString(aText, aRecord.style);
    aText.append("\"");
  }
  // This comma is unconditional, so at least one member must come before it. CalculateFonts
  // ensures that by skipping records without file name, name and family.
  aText.append(",\"index\":");
  aText.append(std::to_string(aIndex));
  aText.append("}");
}

}  // namespace

// Must hash just what FontKeyEquals compares: the name alone when there is one, otherwise family,
// style and weight. The file name, the requiring paths and the nodes stay out of the key, so they
// can change without moving the record.
size_t FontKeyHash::operator()(const FontRecord& aRecord) const {
  const std::hash<Str> hash;
  if (!aRecord.name.empty()) return hash(aRecord.name);
  return hash(aRecord.fontFamily) ^ hash(aRecord.style) ^ hash(aRecord.weight);
}

// A named record never equals a nameless one, even for the same face. Two records named "A" are
// equal even if their weights differ.
bool FontKeyEquals::operator()(const FontRecord& aA, const FontRecord& aB) const {
  if (aA.name.empty() != aB.name.empty()) return false;
  if (!aA.name.empty()) return aA.name == aB.name;
  return aA.fontFamily == aB.fontFamily && aA.style == aB.style && aA.weight == aB.weight;
}

// Files one font description of an asset under its key, together with the asset's path and node.
// CalculateFonts later uses the paths for "requiredBy" and the nodes for "requires".
nsresult AddFontToIndex(FontIndex& aIndex, const Str& aRequiring, nsIWritablePropertyBag2* aNode,
                        nsIPropertyBag2* aEntry) {
  FontRecord record;
  record.fontFamily = Trim(ReadMember(aEntry, u"fontFamily"));
  record.style = Trim(ReadMember(aEntry, u"style"));
  record.weight = Trim(ReadMember(aEntry, u"weight"));
  record.fontFileName = Trim(ReadMember(aEntry, u"fontFileName"));
  // A nameless record of the same face is taken over: repeated nameless descriptions merge,
  // and a later name upgrades them.
  auto nameless = aIndex.find(record);
  if (nameless != aIndex.end()) {
    record.requiring = std::move(nameless->requiring);
    record.nodes = std::move(nameless->nodes);
    aIndex.erase(nameless);
  }
  // The name is set only after the lookup above, because with a name the record would have another
  // key and the nameless one would not be found.
  record.name = ReadMember(aEntry, u"fontName");
  record.requiring.push_back(aRequiring);
  if (aNode) record.nodes.push_back(aNode);
  auto inserted = aIndex.insert(record);
  if (!inserted.second) {
    // The same name is already known: the asking assets join that record.
    const FontRecord& known = *inserted.first;
    known.requiring.insert(known.requiring.end(), record.requiring.begin(), record.requiring.end());
    known.nodes.insert(known.nodes.end(), record.nodes.begin(), record.nodes.end());
  }
  return NS_OK;
}

nsresult CalculateFonts(nsIFile* aDatabase, const Str& aPrefix, DependenciesContext& aContext) {
  QueryIndexMap indexes;
  std::string text(kFindFontsPrefix);
  uint32_t sent = 0;
  // Numbers count the records written, not those visited, so the first object gets 0 and no
  // leading comma even if records before it were skipped.
  for (const FontRecord& record : aContext.fontIndex) {
    if (record.fontFileName.empty() && record.name.empty() && record.fontFamily.empty()) continue;
    WriteFontObject(text, record, sent);
    indexes[sent] = &record;
    ++sent;
  }
  text.append("))");

  nsCString answer;
  nsresult rv = RunQuery(text, aDatabase, aContext, answer);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIVariant> parsed;
  rv = JsonUtils::parseFromString(answer, getter_AddRefs(parsed));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsISupports> held;
  rv = parsed->GetAsISupports(getter_AddRefs(held));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIPropertyBag2> result = do_QueryInterface(held, &rv);
  NS_ENSURE_SUCCESS(rv, rv);

  nsCOMPtr<nsIVariant> found;
  rv = result->Get(nsDependentString(u"found"), getter_AddRefs(found));
  NS_ENSURE_SUCCESS(rv, rv);
  uint16_t type = 0;
  rv = found->GetDataType(&type);
  NS_ENSURE_SUCCESS(rv, rv);
  // A null list finds nothing, like an empty one; anything else but an array fails.
  const bool none = type == nsIDataType::VTYPE_EMPTY || type == nsIDataType::VTYPE_VOID;
  NS_ENSURE_TRUE(none || type == nsIDataType::VTYPE_ARRAY || type == nsIDataType::VTYPE_EMPTY_ARRAY,
                 NS_ERROR_FAILURE);
  std::vector<nsCOMPtr<nsIPropertyBag2>> entries;
  if (!none) {
    rv = ReadObjectArray(found, entries, kArrayTypeLine);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  // Created only when something was found; otherwise aContext.fontsFound stays as it was.
  if (!entries.empty()) {
    aContext.fontsFound = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  std::map<Str, FoundFile> files;
  for (const auto& entry : entries) {
    const FontRecord* record = nullptr;
    rv = RecordOf(indexes, entry, &record);
    NS_ENSURE_SUCCESS(rv, rv);
    nsString uri;
    rv = entry->GetPropertyAsAString(nsDependentString(u"uri"), uri);
    NS_ENSURE_SUCCESS(rv, rv);
    const Str f = S(uri);
    // The file joins the tree as required by the assets that asked for the font, before their own
    // nodes are told about it.
    rv = AddFileToTree(aPrefix, f, &record->requiring, nullptr, Str(), nullptr, aContext, nullptr);
    NS_ENSURE_SUCCESS(rv, rv);
    for (const auto& node : record->nodes) {
      rv = AddRequires(node, f);
      NS_ENSURE_SUCCESS(rv, rv);
    }
    auto known = files.find(f);
    // Two requests can be answered with the same file. The first entry supplies the font object;
    // later ones only add to its "requiredBy". Entries 0 and 1 for one uri, asked for by p and q,
    // give one font required by p and q.
    if (known == files.end()) {
      nsCOMPtr<nsIWritablePropertyBag2> font;
      rv = entry->GetPropertyAsInterface(nsDependentString(u"font"), NS_GET_IID(nsIWritablePropertyBag2), getter_AddRefs(font));
      NS_ENSURE_SUCCESS(rv, rv);
      NS_ENSURE_TRUE(font, NS_ERROR_FAILURE);
      FoundFile& file = files[f];
      file.font = font;
      for (const Str& path : record->requiring) file.requiredBy.Insert(path);
      rv = SetStringArray(font, nsDependentString(u"requiredBy"), file.requiredBy.mItems);
      NS_ENSURE_SUCCESS(rv, rv);
      rv = font->SetPropertyAsAString(nsDependentString(u"uri"), uri);
      NS_ENSURE_SUCCESS(rv, rv);
      nsCOMPtr<nsIWritablePropertyBag> writable = do_QueryInterface(font);
      // The index is a number of this query only and means nothing in the result.
      if (writable) (void)writable->DeleteProperty(nsDependentString(u"index"));
      rv = aContext.fontsFound->AppendElement(font, false);
      NS_ENSURE_SUCCESS(rv, rv);
    } else {
      bool grew = false;
      // The |= does not short-circuit, so each path is inserted even after the set has grown once.
      for (const Str& path : record->requiring) grew |= known->second.requiredBy.Insert(path);
      if (grew) {
        rv = SetStringArray(known->second.font, nsDependentString(u"requiredBy"), known->second.requiredBy.mItems);
        NS_ENSURE_SUCCESS(rv, rv);
      }
    }
  }

  (void)result->Get(nsDependentString(u"notFound"), getter_AddRefs(aContext.fontsNotFound));
  if (!aContext.fontsNotFound) return NS_OK;
  rv = aContext.fontsNotFound->GetDataType(&type);
  NS_ENSURE_SUCCESS(rv, rv);
  if (type == nsIDataType::VTYPE_EMPTY_ARRAY || type == nsIDataType::VTYPE_EMPTY || type == nsIDataType::VTYPE_VOID) {
    // Null stands for "nothing missing", whether the answer left the list out, gave null or gave
    // an empty one.
    aContext.fontsNotFound = nullptr;
    return NS_OK;
  }
  NS_ENSURE_TRUE(type == nsIDataType::VTYPE_ARRAY, NS_ERROR_FAILURE);
  std::vector<nsCOMPtr<nsIPropertyBag2>> missing;
  rv = ReadObjectArray(aContext.fontsNotFound, missing, kArrayTypeLine);
  NS_ENSURE_SUCCESS(rv, rv);
  for (const auto& entry : missing) {
    const FontRecord* record = nullptr;
    rv = RecordOf(indexes, entry, &record);
    NS_ENSURE_SUCCESS(rv, rv);
    // The bags are the objects held by the fontsNotFound variant itself, so editing them in place
    // is enough and the variant is not set again.
    nsCOMPtr<nsIWritablePropertyBag> writable = do_QueryInterface(entry, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = writable->DeleteProperty(nsDependentString(u"index"));
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIWritablePropertyBag2> bag = do_QueryInterface(entry, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = SetStringArray(bag, nsDependentString(u"requiredBy"), record->requiring);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  return NS_OK;
}

}  // namespace qmdeps
