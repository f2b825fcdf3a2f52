// The link closure of a dependency request: query passes of im:getLinkedAssets over the queued
// paths until nothing new is queued, the placeholder resolution and the XQuery literal writer.
#include "json/nsJsonUtils.h"
#include "nsDataTypeUtils.h"
#include "json/nsVariantsUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsHashPropertyBag.h"
#include "nsIProperty.h"
#include "nsISimpleEnumerator.h"
#include "nsIWritablePropertyBag.h"
#include "nsQuillmarkDependenciesContext.h"

namespace qmdeps {

namespace {

// The inner parenthesis opens an XQuery sequence, so that a whole list of paths is passed as one
// argument. CalculateDependencies closes both with "))".
const char kLinkedAssetsPrefix[] = "declare namespace im=\"ns.talvo.metadata\";im:getLinkedAssets((";
static_assert(sizeof(kLinkedAssetsPrefix) - 1 == 61, "the query's prefix");

const char kArrayTypeLine[] =
    "NS_ENSURE_TRUE(autoValues.getType() == nsIDataType::VTYPE_INTERFACE || autoValues.getType() == "
    "nsIDataType::VTYPE_INTERFACE_IS) failed";
// Used for the "requires" arrays, while kArrayTypeLine serves the other ones. ReadObjectArray logs
// the line it is given, so the log shows which kind of array had elements of the wrong type.
const char kRequiresTypeLine[] =
    "NS_ENSURE_TRUE(type == nsIDataType::VTYPE_INTERFACE || type == nsIDataType::VTYPE_INTERFACE_IS) failed";

// A member that must be a string: missing gives the bag's code, another type NS_ERROR_FAILURE.
nsresult ReadString(nsIPropertyBag2* aBag, const char16_t* aKey, Str& aOut) {
  nsCOMPtr<nsIVariant> value;
  nsresult rv = aBag->Get(nsDependentString(aKey), getter_AddRefs(value));
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(value, NS_ERROR_FAILURE);
  uint16_t type = 0;
  rv = value->GetDataType(&type);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(NS_IsStringDataType(type), NS_ERROR_FAILURE);
  nsString text;
  rv = value->GetAsAString(text);
  NS_ENSURE_SUCCESS(rv, rv);
  aOut = S(text);
  return NS_OK;
}

// A member that may be a string; anything unreadable counts as missing (false).
bool ReadOptionalString(nsIPropertyBag2* aBag, const char16_t* aKey, Str& aOut) {
  nsCOMPtr<nsIVariant> value;
  if (NS_FAILED(aBag->Get(nsDependentString(aKey), getter_AddRefs(value))) || !value) return false;
  uint16_t type = 0;
  if (NS_FAILED(value->GetDataType(&type)) || !NS_IsStringDataType(type)) return false;
  nsString text;
  if (NS_FAILED(value->GetAsAString(text))) return false;
  aOut = S(text);
  return true;
}

// True only for a real boolean that is true. A missing member, the number 1 or the string "true"
// all count as false.
bool ReadOptionalBool(nsIPropertyBag2* aBag, const char16_t* aKey) {
  nsCOMPtr<nsIVariant> value;
  if (NS_FAILED(aBag->Get(nsDependentString(aKey), getter_AddRefs(value))) || !value) return false;
  uint16_t type = 0;
  if (NS_FAILED(value->GetDataType(&type)) || type != nsIDataType::VTYPE_BOOL) return false;
  bool flag = false;
  return NS_SUCCEEDED(value->GetAsBool(&flag)) && flag;
}

// A member that must be an array (possibly empty).
nsresult ReadArrayMember(nsIPropertyBag2* aBag, const char16_t* aKey, nsIVariant** aOut) {
  nsCOMPtr<nsIVariant> value;
  nsresult rv = aBag->Get(nsDependentString(aKey), getter_AddRefs(value));
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(value, NS_ERROR_FAILURE);
  uint16_t type = 0;
  rv = value->GetDataType(&type);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(type == nsIDataType::VTYPE_ARRAY || type == nsIDataType::VTYPE_EMPTY_ARRAY, NS_ERROR_FAILURE);
  value.forget(aOut);
  return NS_OK;
}

// Unwraps in two steps: the array element is itself a variant, and the object is inside that
// variant. An element that holds a plain number or string has no object to give and fails here.
nsresult ElementAsBag(nsISupports* aElement, nsIPropertyBag2** aOut) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIVariant> variant = do_QueryInterface(aElement, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsISupports> held;
  rv = variant->GetAsISupports(getter_AddRefs(held));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIPropertyBag2> bag = do_QueryInterface(held, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  bag.forget(aOut);
  return NS_OK;
}

// The strings of an array member, each resolved, added to the tree as required by aUri and to
// aSet.
nsresult AddLoadedPaths(nsIPropertyBag2* aAsset, const char16_t* aKey, const Str& aPrefix, const Str& aUri,
                        nsIPropertyBag2* aOptions, OrderedSet& aSet, DependenciesContext& aContext) {
  // The member must be there even if it has nothing to list: a missing array fails the asset, an
  // empty one is fine.
  nsCOMPtr<nsIVariant> value;
  nsresult rv = ReadArrayMember(aAsset, aKey, getter_AddRefs(value));
  NS_ENSURE_SUCCESS(rv, rv);
  const StrList requiredBy{aUri};
  return nsVariantsUtils::EnumerateStringArray(value, [&](const nsACString& aText) -> nsresult {
    Str resolved;
    ResolvePathPlaceholders(S(NS_ConvertUTF8toUTF16(aText)), resolved, aOptions, aContext);
    // A path that the tree refuses stops the enumeration with its error, unlike the files under
    // "requires" in ProcessAsset, where the result is ignored. The path enters aSet only after the
    // tree has taken it.
    nsresult addRv = AddFileToTree(aPrefix, resolved, &requiredBy, nullptr, Str(), nullptr, aContext, nullptr);
    NS_ENSURE_SUCCESS(addRv, addRv);
    aSet.Insert(resolved);
    return NS_OK;
  });
}

// Gathers the "jsconstruct" objects of the assets into one. The first object is kept itself and
// the properties of later ones are copied into it, the later value winning: {a:1, b:2} followed by
// {b:3} gives {a:1, b:3}.
nsresult MergeScriptConstruction(nsIPropertyBag2* aAsset, DependenciesContext& aContext) {
  nsCOMPtr<nsIVariant> value;
  nsresult rv = aAsset->Get(nsDependentString(u"jsconstruct"), getter_AddRefs(value));
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(value, NS_ERROR_FAILURE);
  nsCOMPtr<nsISupports> held;
  rv = value->GetAsISupports(getter_AddRefs(held));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIWritablePropertyBag2> object = do_QueryInterface(held, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  if (!aContext.scriptConstruction) {
    aContext.scriptConstruction = object;
    return NS_OK;
  }
  nsCOMPtr<nsIWritablePropertyBag> target = do_QueryInterface(aContext.scriptConstruction, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIPropertyBag> source = do_QueryInterface(object, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsISimpleEnumerator> properties;
  rv = source->GetEnumerator(getter_AddRefs(properties));
  NS_ENSURE_SUCCESS(rv, rv);
  for (;;) {
    nsCOMPtr<nsISupports> item;
    // A failing GetNext is taken as the end of the properties, not as an error.
    if (NS_FAILED(properties->GetNext(getter_AddRefs(item))) || !item) break;
    nsCOMPtr<nsIProperty> property = do_QueryInterface(item, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    nsString name;
    rv = property->GetName(name);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIVariant> propertyValue;
    rv = property->GetValue(getter_AddRefs(propertyValue));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = target->SetProperty(name, propertyValue);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  return NS_OK;
}

// Takes one asset of the answer into the context. Its required files are read first, because the
// asset's own node is written with the finished list; its fonts come last, because they need that
// node. The required members are "uri", "requires", "jsload", "jsconstruct", "base",
// "filedatamodel", "externals" and "fonts".
nsresult ProcessAsset(nsIPropertyBag2* aAsset, const Str& aPrefix, nsIPropertyBag2* aOptions,
                      DependenciesContext& aContext) {
  Str uri;
  nsresult rv = ReadString(aAsset, u"uri", uri);
  NS_ENSURE_SUCCESS(rv, rv);
  Str u;
  ResolvePathPlaceholders(uri, u, aOptions, aContext);
  const StrList requiredBy{u};

  nsCOMPtr<nsIWritablePropertyBag2> node;
  nsCOMPtr<nsIVariant> requiresValue;
  rv = ReadArrayMember(aAsset, u"requires", getter_AddRefs(requiresValue));
  NS_ENSURE_SUCCESS(rv, rv);
  std::vector<nsCOMPtr<nsIPropertyBag2>> requiredFiles;
  rv = ReadObjectArray(requiresValue, requiredFiles, kRequiresTypeLine);
  NS_ENSURE_SUCCESS(rv, rv);
  StrList requiresList;
  StrList fallbacks;
  Str about;
  for (const auto& entry : requiredFiles) {
    Str idPath;
    Str id;
    if (ReadOptionalString(entry, u"id", id) && !id.empty() && aContext.services.uuids) {
      // The identifier's own path wins over the recorded one: the file may have moved since.
      nsString full;
      (void)aContext.services.uuids->GetPath(NS_ConvertUTF16toUTF8(W(id)), W(aPrefix), full);
      // A failed lookup leaves full empty, so the length test also covers that case and the
      // recorded path is used. With the prefix "/s/" the full path "/s/a/b.xml" gives "a/b.xml",
      // relative like the other paths of the tree.
      if (full.Length() > aPrefix.size()) idPath = S(full).substr(aPrefix.size());
    }
    Str path;
    // The recorded path must be readable even when the identifier has given one, since its
    // placeholder group may still be needed.
    rv = ReadString(entry, u"path", path);
    NS_ENSURE_SUCCESS(rv, rv);
    if (!idPath.empty()) {
      // The identifier knows the file but not the placeholders the link was written with, so these
      // are carried over: "old/a.html{p:x}" with the identifier's path "new/a.html" becomes
      // "new/a.html{p:x}".
      const size_t group = FindPlaceholderGroup(path);
      path = group == Str::npos ? idPath : idPath + path.substr(group);
    }
    Str r;
    ResolvePathPlaceholders(path, r, aOptions, aContext);
    // With several entries marked "about" the last one counts, while fallbacks are collected.
    if (ReadOptionalBool(entry, u"about")) about = r;
    if (ReadOptionalBool(entry, u"fallback")) fallbacks.push_back(r);
    // Listed before the tree is asked, so the asset's "requires" names the file even if the tree
    // does not take it.
    requiresList.push_back(r);
    // A required file the IO layer refuses (a path outside the rules) is left out; the asset
    // goes on.
    (void)AddFileToTree(aPrefix, r, &requiredBy, nullptr, Str(), nullptr, aContext, nullptr);
  }
  // No requiring path is passed, since the asset is described here and not asked for by another.
  // If the tree already has its node, this call fills in the lists on that node.
  rv = AddFileToTree(aPrefix, u, nullptr, &requiresList, about, &fallbacks, aContext, getter_AddRefs(node));
  NS_ENSURE_SUCCESS(rv, rv);

  rv = AddLoadedPaths(aAsset, u"jsload", aPrefix, u, aOptions, aContext.scriptLoads, aContext);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = MergeScriptConstruction(aAsset, aContext);
  NS_ENSURE_SUCCESS(rv, rv);

  Str base;
  rv = ReadString(aAsset, u"base", base);
  NS_ENSURE_SUCCESS(rv, rv);
  if (!aContext.bases) {
    aContext.bases = do_CreateInstance(NS_HASH_PROPERTY_BAG_CONTRACTID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  // Resolving u once more also covers a placeholder that came in with an option's value. The base
  // itself is stored as the answer gave it.
  Str baseKey;
  ResolvePathPlaceholders(u, baseKey, aOptions, aContext);
  rv = aContext.bases->SetPropertyAsAString(W(baseKey), W(base));
  NS_ENSURE_SUCCESS(rv, rv);

  rv = AddLoadedPaths(aAsset, u"filedatamodel", aPrefix, u, aOptions, aContext.dataModels, aContext);
  NS_ENSURE_SUCCESS(rv, rv);

  nsCOMPtr<nsIVariant> externalsValue;
  rv = ReadArrayMember(aAsset, u"externals", getter_AddRefs(externalsValue));
  NS_ENSURE_SUCCESS(rv, rv);
  std::vector<nsCOMPtr<nsIPropertyBag2>> externals;
  rv = ReadObjectArray(externalsValue, externals, kArrayTypeLine);
  NS_ENSURE_SUCCESS(rv, rv);
  for (const auto& external : externals) {
    Str local;
    if (!ReadOptionalString(external, u"local", local)) continue;
    // The first external with a given "local" wins and later ones are dropped. externalOrder
    // records the order in which they were first seen.
    if (aContext.externals.emplace(local, external).second) aContext.externalOrder.push_back(local);
  }

  nsCOMPtr<nsIVariant> fontsValue;
  rv = ReadArrayMember(aAsset, u"fonts", getter_AddRefs(fontsValue));
  NS_ENSURE_SUCCESS(rv, rv);
  std::vector<nsCOMPtr<nsIPropertyBag2>> fonts;
  rv = ReadObjectArray(fontsValue, fonts, kArrayTypeLine);
  NS_ENSURE_SUCCESS(rv, rv);
  for (const auto& font : fonts) {
    // The node goes into the font record so that CalculateFonts can add the found font file to
    // this asset's "requires" later.
    rv = AddFontToIndex(aContext.fontIndex, u, node, font);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  return NS_OK;
}

}  // namespace

// Appends the objects of an array variant to aOut. It stops at the first element that is not an
// object, and the elements read before it then remain in aOut.
nsresult ReadObjectArray(nsIVariant* aValue, std::vector<nsCOMPtr<nsIPropertyBag2>>& aOut, const char* aFailureLine) {
  uint16_t type = 0;
  nsresult rv = aValue->GetDataType(&type);
  NS_ENSURE_SUCCESS(rv, rv);
  // An empty array has a type of its own and carries no element type, so it must be accepted
  // before the check below.
  if (type == nsIDataType::VTYPE_EMPTY_ARRAY) return NS_OK;
  nsVariantAutoArray values;
  rv = values.Fill(aValue, nullptr);
  NS_ENSURE_SUCCESS(rv, rv);
  if (values.mType != nsIDataType::VTYPE_INTERFACE && values.mType != nsIDataType::VTYPE_INTERFACE_IS) {
    NS_LOG_FAILURE_LINE(aFailureLine);
    return NS_ERROR_FAILURE;
  }
  aOut.reserve(values.mCount);
  for (uint32_t i = 0; i < values.mCount; ++i) {
    nsCOMPtr<nsIPropertyBag2> bag;
    rv = ElementAsBag(values.Interfaces()[i], getter_AddRefs(bag));
    NS_ENSURE_SUCCESS(rv, rv);
    aOut.push_back(bag);
  }
  return NS_OK;
}

// Writes the inside of a double-quoted XQuery literal; the caller writes the quotes around it. An
// ampersand would start an entity reference and a quote would end the literal, so a"b&c becomes
// a""b&amp;c. Going byte by byte is correct for UTF-8, because the bytes of longer characters
// never equal these two.
void WriteXQueryString(std::string& aOut, const Str& aText) {
  const NS_ConvertUTF16toUTF8 utf8(W(aText));
  for (uint32_t i = 0; i < utf8.Length(); ++i) {
    const char c = utf8[i];
    if (c == '&') {
      aOut.append("&amp;");
    } else if (c == '"') {
      aOut.append("\"\"");
    } else {
      aOut.push_back(c);
    }
  }
}

// Two paths a and b give "a","b", with the comma before each path but the first. An empty list
// writes nothing.
void WriteXQueryStringList(std::string& aOut, const StrList& aPaths) {
  bool first = true;
  for (const Str& path : aPaths) {
    aOut.append(first ? "\"" : ",\"");
    first = false;
    WriteXQueryString(aOut, path);
    aOut.push_back('"');
  }
}

// Returns the position of the opening brace of the first group with exactly one colon and no brace
// inside, or npos. In "a{b}c{d:e}" the group at 1 is given up at its closing brace for want of a
// colon, and the search goes on to return 5.
size_t FindPlaceholderGroup(const Str& aPath) {
  size_t from = 0;
  while (from < aPath.size()) {
    size_t open = aPath.find(u'{', from);
    if (open == Str::npos) return Str::npos;
    bool colon = false;
    size_t i = open + 1;
    bool abandoned = false;
    for (; i < aPath.size(); ++i) {
      const char16_t c = aPath[i];
      // An inner brace restarts the group, so "{a{b:c}" gives 2, not 0.
      if (c == u'{') {
        open = i;
        colon = false;
      } else if (c == u':') {
        if (colon) {
          abandoned = true;
          break;
        }
        colon = true;
      } else if (c == u'}') {
        if (colon) return open;
        abandoned = true;
        break;
      }
    }
    // The text ended inside an open group. The loop has already moved on to the last opening
    // brace, so no later group can exist.
    if (!abandoned) return Str::npos;
    from = open + 1;
  }
  return Str::npos;
}

// Replaces each {...} group that has a colon and whose whole inner text, colon included, is a key
// of aOptions. "x/{k:v}.css" with the option "k:v" set to "red" gives "x/red.css". Unlike
// FindPlaceholderGroup it also accepts more than one colon.
void ResolvePathPlaceholders(const Str& aInput, Str& aOut, nsIPropertyBag2* aOptions, DependenciesContext& aContext) {
  if (!aOptions) {
    aOut = aInput;
    return;
  }
  Str out;
  size_t open = Str::npos;
  bool colon = false;
  size_t copyStart = 0;
  bool replaced = false;
  for (size_t i = 0; i < aInput.size(); ++i) {
    const char16_t c = aInput[i];
    if (open == Str::npos) {
      if (c == u'{') {
        open = i;
        colon = false;
      }
      continue;
    }
    if (c == u'{') {
      open = i;
      colon = false;
    } else if (c == u':') {
      colon = true;
    } else if (c == u'}') {
      if (colon) {
        // copyStart marks the first character not yet copied. In "x/{k:v}.css" the group runs from
        // 2 to 6: "x/" is copied, the value follows, and copyStart moves to 7 so that the end adds
        // ".css".
        out.append(aInput, copyStart, open - copyStart);
        const Str name = aInput.substr(open + 1, i - open - 1);
        nsString value;
        if (NS_SUCCEEDED(aOptions->GetPropertyAsAString(W(name), value))) {
          out.append(S(value));
          replaced = true;
        } else {
          // An unknown key leaves the group in the path as it was written and does not count as a
          // replacement.
          out.append(aInput, open, i - open + 1);
        }
        copyStart = i + 1;
      }
      open = Str::npos;
      colon = false;
    }
  }
  if (!replaced) {
    aOut = aInput;
    return;
  }
  out.append(aInput, copyStart, Str::npos);
  // aInput is still read below, after aOut has been written, so the caller must pass two different
  // strings.
  aOut = out;
  if (!aContext.resolved) aContext.resolved = do_CreateInstance(NS_HASH_PROPERTY_BAG_CONTRACTID);
  // Keeps the way back from the resolved path to the written one. Only paths that had a
  // replacement are recorded, and failing to record one does not fail the resolution.
  if (aContext.resolved) (void)aContext.resolved->SetPropertyAsAString(W(aOut), W(aInput));
}

// Compiles and runs one query against aDatabase. Both steps share the error text, which goes to
// the logger if there is one; the caller gets the failing step's code.
nsresult RunQuery(const std::string& aText, nsIFile* aDatabase, DependenciesContext& aContext, nsCString& aResult) {
  nsCOMPtr<nsIXQuery> query;
  nsresult rv = aContext.services.xquery->CreateQuery(getter_AddRefs(query));
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(query, NS_ERROR_FAILURE);
  nsCString error;
  rv = query->Compile(nsDependentCString(aText.data(), uint32_t(aText.size())), error);
  if (NS_SUCCEEDED(rv)) rv = query->Execute(aDatabase, error, aResult);
  if (NS_FAILED(rv)) {
    if (aContext.services.logger) {
      aContext.services.logger->ErrorW(NS_ConvertUTF8toUTF16(error), __FILE__, __PRETTY_FUNCTION__, __LINE__);
    }
    return rv;
  }
  return NS_OK;
}

// Runs one query per pass over all queued paths. Processing the answer may queue more for the next
// pass; the loop ends because HasLinkableExtension lets a path into the queue only once. If
// "a.html" needs "b.css" and "c.svg", the second pass asks for "c.svg" alone, as css is not
// searched for links.
nsresult CalculateDependencies(nsIFile* aDatabase, const Str& aPrefix, DependenciesContext& aContext,
                               nsIPropertyBag2* aOptions) {
  while (!aContext.pending.empty()) {
    std::string text;
    text.reserve(512);
    text.append(kLinkedAssetsPrefix);
    WriteXQueryStringList(text, aContext.pending);
    text.append("))");
    // Emptied after the paths are written into the query and before the answer is processed,
    // because ProcessAsset puts the next pass's paths into the same list.
    StrList().swap(aContext.pending);

    nsCString answer;
    nsresult rv = RunQuery(text, aDatabase, aContext, answer);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIVariant> parsed;
    rv = JsonUtils::parseFromString(answer, getter_AddRefs(parsed));
    NS_ENSURE_SUCCESS(rv, rv);
    std::vector<nsCOMPtr<nsIPropertyBag2>> assets;
    rv = ReadObjectArray(parsed, assets, kArrayTypeLine);
    NS_ENSURE_SUCCESS(rv, rv);
    for (const auto& asset : assets) {
      rv = ProcessAsset(asset, aPrefix, aOptions, aContext);
      NS_ENSURE_SUCCESS(rv, rv);
    }
  }
  return NS_OK;
}

}  // namespace qmdeps
