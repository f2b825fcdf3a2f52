// The tree of a dependency request: nodes for the files and folders reached, their sizes,
// identifiers and links, and the choice of files that go back to the link search.
#include <cctype>

#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsIIOEntry.h"
#include "nsIProperty.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsPrimitives.h"
#include "nsQuillmarkDependenciesContext.h"
#include "nsSupportsPrimitives.h"
#include "nsVariant.h"
#include "nsHashPropertyBag.h"
#include "nsArray.h"

namespace qmdeps {

namespace {

// A node is a property bag with these keys. "exists" and "explicit" are set on files and folders
// alike, "size" and "uuid" only for what exists, and "childs" only on folders: it is a bag that
// maps names to the nodes below.
const char16_t kExists[] = u"exists";
const char16_t kSize[] = u"size";
const char16_t kUuid[] = u"uuid";
const char16_t kChilds[] = u"childs";
const char16_t kExplicit[] = u"explicit";
const char16_t kRequiredBy[] = u"requiredBy";
const char16_t kRequires[] = u"requires";
const char16_t kAbout[] = u"about";
const char16_t kFallbacks[] = u"fallbacks";

// Files with these extensions go back to the link search. HasLinkableExtension lowers the path's
// letters but not these, so entries must be lower case and without the dot.
const char* const kLinkableExtensions[] = {"swf",  "pdf",  "xml",   "html", "htm", "xhtml", "uri",  "playfolder",
                                          "playlist", "xspf", "smil", "zvf", "svg", "maff", "maf", "wgt",
                                          "ppt",  "pptx", "pps",   "ppsx", "ttf", "eot",   "woff", "woff2"};

// Fails for a node without a "childs" bag, such as a file's, so nothing can be inserted below a
// file.
nsresult GetChilds(nsIPropertyBag2* aNode, nsIWritablePropertyBag2** aChilds) {
  return aNode->GetPropertyAsInterface(nsDependentString(kChilds), NS_GET_IID(nsIWritablePropertyBag2),
                                       reinterpret_cast<void**>(aChilds));
}

// The node's array under aKey, or null when it has none.
nsCOMPtr<nsIMutableArray> GetArray(nsIPropertyBag2* aNode, const char16_t* aKey) {
  nsCOMPtr<nsIMutableArray> array;
  (void)aNode->GetPropertyAsInterface(nsDependentString(aKey), NS_GET_IID(nsIMutableArray), getter_AddRefs(array));
  return array;
}

nsresult AppendString(nsIMutableArray* aArray, const Str& aText) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsISupportsString> element = do_CreateInstance(NS_SUPPORTS_STRING_CID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = element->SetData(W(aText));
  NS_ENSURE_SUCCESS(rv, rv);
  return aArray->AppendElement(element, false);
}

// Adds to aOut without clearing it. An element of another type ends the reading with an error.
nsresult ReadStrings(nsIArray* aArray, std::unordered_set<Str>& aOut) {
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
    aOut.insert(S(text));
  }
  return NS_OK;
}

// Marks whether a node was asked for by its own path or merely came in on the way or in a folder's
// listing. True is never taken back: a later call with false finds the key and leaves it.
nsresult SetExplicit(nsIWritablePropertyBag2* aNode, bool aNamed) {
  if (aNamed) return aNode->SetPropertyAsBool(nsDependentString(kExplicit), true);
  bool has = false;
  nsresult rv = aNode->HasKey(nsDependentString(kExplicit), &has);
  NS_ENSURE_SUCCESS(rv, rv);
  if (has) return NS_OK;
  return aNode->SetPropertyAsBool(nsDependentString(kExplicit), false);
}

// The node must already have a size, which CreateNode writes only for what exists. Callers
// therefore add only to folders that were found.
nsresult AddSize(nsIWritablePropertyBag2* aNode, uint64_t aAdded) {
  uint64_t size = 0;
  nsresult rv = aNode->GetPropertyAsUint64(nsDependentString(kSize), &size);
  NS_ENSURE_SUCCESS(rv, rv);
  return aNode->SetPropertyAsUint64(nsDependentString(kSize), size + aAdded);
}

// Finds or creates the folder aName below aParent. For a folder already in the tree aExists and
// aUuid are not used; only its requiring paths and its explicit mark may change.
nsresult InsertDirectoryIntoChildsTree(const Str& aName, bool aExists, const nsACString& aUuid,
                                       const StrList* aRequiredBy, nsIPropertyBag2* aParent, bool aNamed,
                                       nsIWritablePropertyBag2** aNode) {
  nsCOMPtr<nsIWritablePropertyBag2> childs;
  nsresult rv = GetChilds(aParent, getter_AddRefs(childs));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIWritablePropertyBag2> folder;
  (void)childs->GetPropertyAsInterface(W(aName), NS_GET_IID(nsIWritablePropertyBag2), getter_AddRefs(folder));
  nsCOMPtr<nsIMutableArray> requiredBy;
  if (!folder) {
    // A folder starts with size 0 and grows through AddSize as files are added below it.
    rv = CreateDirectoryNode(aExists, 0, aUuid, getter_AddRefs(folder));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = childs->SetPropertyAsInterface(W(aName), folder);
    NS_ENSURE_SUCCESS(rv, rv);
  } else {
    requiredBy = GetArray(folder, kRequiredBy);
  }
  // A folder that is only a step on the way to something else does not record who required that.
  if (aNamed) {
    if (aRequiredBy) {
      if (!requiredBy) {
        requiredBy = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
        NS_ENSURE_SUCCESS(rv, rv);
        rv = folder->SetPropertyAsInterface(nsDependentString(kRequiredBy), requiredBy);
        NS_ENSURE_SUCCESS(rv, rv);
      }
      for (const Str& path : *aRequiredBy) {
        rv = AppendString(requiredBy, path);
        NS_ENSURE_SUCCESS(rv, rv);
      }
    }
  }
  rv = SetExplicit(folder, aNamed);
  NS_ENSURE_SUCCESS(rv, rv);
  folder.forget(aNode);
  return NS_OK;
}

// Finds or creates the file aName below aParent and updates its lists. aInserted tells the caller
// whether the node is new, so that a file's size is counted into its folders only once. A known
// file keeps its first size and identifier.
nsresult InsertFileIntoChildsTree(const Str& aName, bool aExists, uint64_t aSize, const nsACString& aUuid,
                                  nsIPropertyBag2* aParent, const StrList* aRequiredBy, const StrList* aRequires,
                                  const Str& aAbout, const StrList* aFallbacks, bool aNamed, bool* aInserted,
                                  nsIWritablePropertyBag2** aNode, DependenciesContext& aContext) {
  NS_ENSURE_TRUE(aParent, NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIWritablePropertyBag2> childs;
  nsresult rv = GetChilds(aParent, getter_AddRefs(childs));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIWritablePropertyBag2> file;
  (void)childs->GetPropertyAsInterface(W(aName), NS_GET_IID(nsIWritablePropertyBag2), getter_AddRefs(file));
  nsCOMPtr<nsIMutableArray> requiredBy;
  if (!file) {
    *aInserted = true;
    rv = CreateNode(aExists, aSize, aUuid, getter_AddRefs(file));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = childs->SetPropertyAsInterface(W(aName), file);
    NS_ENSURE_SUCCESS(rv, rv);
  } else {
    *aInserted = false;
    requiredBy = GetArray(file, kRequiredBy);
  }
  if (aNamed && aRequiredBy) {
    // A set beside each node's "requiredBy" array spares searching the array for each path. It is
    // keyed by the node's address and filled from the array the first time, so later additions to
    // the array must go through here to keep the two equal.
    auto known = aContext.requiredBySets.find(file.get());
    if (known == aContext.requiredBySets.end()) {
      known = aContext.requiredBySets.emplace(file.get(), std::unordered_set<Str>()).first;
      if (requiredBy) {
        rv = ReadStrings(requiredBy, known->second);
        NS_ENSURE_SUCCESS(rv, rv);
      }
    }
    std::unordered_set<Str>& present = known->second;
    if (!requiredBy) {
      requiredBy = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
      NS_ENSURE_SUCCESS(rv, rv);
      rv = file->SetPropertyAsInterface(nsDependentString(kRequiredBy), requiredBy);
      NS_ENSURE_SUCCESS(rv, rv);
    }
    for (const Str& path : *aRequiredBy) {
      // A path already recorded is skipped, so an asset appears once however often it names the
      // file.
      if (!present.insert(path).second) continue;
      rv = AppendString(requiredBy, path);
      NS_ENSURE_SUCCESS(rv, rv);
    }
  }
  // A non-empty list replaces the node's earlier one. A null or empty list leaves it alone, so
  // adding a known file merely as required by another does not wipe what its own asset wrote.
  if (aRequires && !aRequires->empty()) {
    nsCOMPtr<nsIMutableArray> requiredFiles;
    rv = NewStringArray(*aRequires, getter_AddRefs(requiredFiles));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = file->SetPropertyAsInterface(nsDependentString(kRequires), requiredFiles);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  if (!aAbout.empty()) {
    rv = file->SetPropertyAsAString(nsDependentString(kAbout), W(aAbout));
    NS_ENSURE_SUCCESS(rv, rv);
  }
  if (aFallbacks && !aFallbacks->empty()) {
    nsCOMPtr<nsIMutableArray> fallbacks;
    rv = NewStringArray(*aFallbacks, getter_AddRefs(fallbacks));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = file->SetPropertyAsInterface(nsDependentString(kFallbacks), fallbacks);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  rv = SetExplicit(file, aNamed);
  NS_ENSURE_SUCCESS(rv, rv);
  // A caller that does not need the node may pass null; the parent's "childs" bag holds it in any
  // case.
  if (aNode) file.forget(aNode);
  return NS_OK;
}

// A folder waiting on the stack is met twice: first to list its entries, then, with listed set, to
// write its total once the folders above it are finished.
struct ListingRecord {
  bool listed;
  uint64_t total;
  size_t parent;  // index of the folder's own record below it on the stack; npos for the first
  nsCOMPtr<nsIWritablePropertyBag2> node;
  Str path;
};

// A folder's whole content, depth first over an explicit stack, so deep trees need no deep
// recursion. Links to folders are listed as files by the IO layer and never entered.
nsresult AddFileChildsToTree(size_t aPrefixLength, const Str& aFolderPath, nsIWritablePropertyBag2* aFolder,
                             uint64_t& aAdded, DependenciesContext& aContext) {
  // If a/ holds a file of 10 and the folder b/ with a file of 5, listing a/ gives total 10 and
  // pushes b/. Then b/ is listed and closed with 5, which raises a/ to 15 before it is closed in
  // turn. aAdded also ends at 15, for the folders above a/.
  std::vector<ListingRecord> stack;
  stack.push_back({false, 0, size_t(-1), aFolder, aFolderPath});
  while (!stack.empty()) {
    if (stack.back().listed) {
      ListingRecord done = std::move(stack.back());
      stack.pop_back();
      nsresult rv = AddSize(done.node, done.total);
      NS_ENSURE_SUCCESS(rv, rv);
      // The parent lies lower on the stack and is still waiting for its second visit, so its index
      // is valid and its total can still grow.
      if (done.parent != size_t(-1)) stack[done.parent].total += done.total;
      continue;
    }
    stack.back().listed = true;
    // Path and node are copied and the record is reached by index from here on, because pushing a
    // subfolder may move the stack's records in memory.
    const Str folderPath = stack.back().path;
    nsCOMPtr<nsIWritablePropertyBag2> folderNode = stack.back().node;
    const size_t index = stack.size() - 1;
    nsCOMPtr<nsISimpleEnumerator> entries;
    nsresult rv = aContext.services.io->GetEntries(W(folderPath), 0, nullptr, 0, getter_AddRefs(entries));
    NS_ENSURE_SUCCESS(rv, rv);
    for (;;) {
      nsCOMPtr<nsISupports> item;
      if (NS_FAILED(entries->GetNext(getter_AddRefs(item))) || !item) break;
      nsCOMPtr<nsIProperty> property = do_QueryInterface(item, &rv);
      NS_ENSURE_SUCCESS(rv, rv);
      nsString name;
      rv = property->GetName(name);
      NS_ENSURE_SUCCESS(rv, rv);
      nsCOMPtr<nsIVariant> value;
      rv = property->GetValue(getter_AddRefs(value));
      NS_ENSURE_SUCCESS(rv, rv);
      nsCOMPtr<nsISupports> held;
      rv = value->GetAsISupports(getter_AddRefs(held));
      NS_ENSURE_SUCCESS(rv, rv);
      nsCOMPtr<nsIIOEntry> entry = do_QueryInterface(held, &rv);
      NS_ENSURE_SUCCESS(rv, rv);
      bool isDirectory = false;
      rv = entry->GetIsDirectory(&isDirectory);
      NS_ENSURE_SUCCESS(rv, rv);
      nsCString uuid;
      (void)entry->GetUuid(uuid);
      const Str childName = S(name);
      const Str childPath = folderPath + childName;
      if (isDirectory) {
        Str bare = childName;
        // The name may come with a trailing slash. The tree's keys have none, so leaving it would
        // create a second node beside the one AddFileToTree makes for the same folder.
        if (!bare.empty() && bare.back() == u'/') bare.pop_back();
        nsCOMPtr<nsIWritablePropertyBag2> child;
        rv = InsertDirectoryIntoChildsTree(bare, true, uuid, nullptr, folderNode, false, getter_AddRefs(child));
        NS_ENSURE_SUCCESS(rv, rv);
        Str childFolder = childPath;
        // The folder's path needs its slash, since the names of its entries are joined straight
        // onto it.
        if (childFolder.empty() || childFolder.back() != u'/') childFolder.push_back(u'/');
        stack.push_back({false, 0, index, child, childFolder});
      } else {
        uint64_t size = 0;
        rv = entry->GetSize(&size);
        NS_ENSURE_SUCCESS(rv, rv);
        bool inserted = false;
        rv = InsertFileIntoChildsTree(childName, true, size, uuid, folderNode, nullptr, nullptr, Str(), nullptr, false,
                                      &inserted, nullptr, aContext);
        NS_ENSURE_SUCCESS(rv, rv);
        // A file that was already in the tree has been counted into this folder and those above it
        // before. Listing the same folder again therefore adds nothing.
        if (inserted) {
          stack[index].total += size;
          aAdded += size;
        }
        // The link search works with paths relative to the prefix, the same form AddFileToTree
        // queues, so both share one set of queued paths.
        const Str relative = childPath.substr(aPrefixLength);
        if (HasLinkableExtension(aContext.queued, relative)) aContext.pending.push_back(relative);
      }
    }
  }
  return NS_OK;
}

}  // namespace

// A missing file or folder gets a node too, with "exists" false and neither size nor identifier.
// An empty identifier is left out instead of being stored as empty text.
nsresult CreateNode(bool aExists, uint64_t aSize, const nsACString& aUuid, nsIWritablePropertyBag2** aNode) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIWritablePropertyBag2> node = do_CreateInstance(NS_HASH_PROPERTY_BAG_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = node->SetPropertyAsBool(nsDependentString(kExists), aExists);
  NS_ENSURE_SUCCESS(rv, rv);
  if (aExists) {
    rv = node->SetPropertyAsUint64(nsDependentString(kSize), aSize);
    NS_ENSURE_SUCCESS(rv, rv);
    if (!aUuid.IsEmpty()) {
      rv = node->SetPropertyAsACString(nsDependentString(kUuid), aUuid);
      NS_ENSURE_SUCCESS(rv, rv);
    }
  }
  node.forget(aNode);
  return NS_OK;
}

// The "childs" bag is made even for a missing folder, because the rest of a path below it is still
// entered in the tree.
nsresult CreateDirectoryNode(bool aExists, uint64_t aSize, const nsACString& aUuid, nsIWritablePropertyBag2** aNode) {
  nsCOMPtr<nsIWritablePropertyBag2> node;
  nsresult rv = CreateNode(aExists, aSize, aUuid, getter_AddRefs(node));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIWritablePropertyBag2> childs = do_CreateInstance(NS_HASH_PROPERTY_BAG_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = node->SetPropertyAsInterface(nsDependentString(kChilds), childs);
  NS_ENSURE_SUCCESS(rv, rv);
  node.forget(aNode);
  return NS_OK;
}

// More than a test: a linkable path is also recorded in aQueued, and the answer is true only the
// first time. "a/B.SVG" gives true once and false after that, so a caller that gets true must
// queue the path.
bool HasLinkableExtension(std::unordered_set<Str>& aQueued, const Str& aPath) {
  if (aPath.empty() || aPath.back() == u'/') return false;
  // The last dot of the whole path is used. In "a.b/c" the extension is then "b/c", which matches
  // nothing in the list.
  const size_t dot = aPath.rfind(u'.');
  if (dot == Str::npos || dot == 0) return false;
  const Str extension = aPath.substr(dot + 1);
  bool linkable = false;
  for (const char* known : kLinkableExtensions) {
    size_t i = 0;
    for (; known[i] && i < extension.size(); ++i) {
      const char16_t c = extension[i];
      const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
      if (lower != char16_t(known[i])) break;
    }
    // Both texts must end together, so "html" does not match the entry "htm", although its first
    // three letters do.
    if (!known[i] && i == extension.size()) {
      linkable = true;
      break;
    }
  }
  if (!linkable) return false;
  return aQueued.insert(aPath).second;
}

nsresult NewStringArray(const StrList& aItems, nsIMutableArray** aResult) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  for (const Str& item : aItems) {
    rv = AppendString(array, item);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  array.forget(aResult);
  return NS_OK;
}

// Stores the strings as an array variant, replacing the property's earlier value. This differs
// from NewStringArray, whose result is an nsIMutableArray that can still grow.
nsresult SetStringArray(nsIWritablePropertyBag2* aBag, const nsAString& aKey, const StrList& aItems) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIWritableVariant> variant = do_CreateInstance(NS_VARIANT_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // An empty list has its own variant type, which readers such as ReadObjectArray check for.
  if (aItems.empty()) {
    rv = variant->SetAsEmptyArray();
  } else {
    std::vector<const char16_t*> pointers;
    pointers.reserve(aItems.size());
    for (const Str& item : aItems) pointers.push_back(item.c_str());
    rv = variant->SetAsArray(nsIDataType::VTYPE_WCHAR_STR, nullptr, uint32_t(pointers.size()), pointers.data());
  }
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIWritablePropertyBag> bag = do_QueryInterface(aBag, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  return bag->SetProperty(aKey, variant);
}

// Walks aPath from the root, creating the nodes that are missing, and then adds the new bytes to
// the folders passed. A path ending in a slash names a folder and brings in its whole content. For
// a new "a/b/c.xml" of size 10 the root, a and b each grow by 10. An empty path changes nothing
// and leaves aNode unset.
nsresult AddFileToTree(const Str& aPrefix, const Str& aPath, const StrList* aRequiredBy, const StrList* aRequires,
                       const Str& aAbout, const StrList* aFallbacks, DependenciesContext& aContext,
                       nsIWritablePropertyBag2** aNode) {
  nsCOMPtr<nsIWritablePropertyBag2> node = aContext.root;
  bool exists = true;
  uint64_t added = 0;
  std::vector<nsCOMPtr<nsIWritablePropertyBag2>> ancestors;
  size_t start = 0;
  nsresult rv = NS_OK;
  while (start < aPath.size()) {
    nsCOMPtr<nsIWritablePropertyBag2> childs;
    rv = GetChilds(node, getter_AddRefs(childs));
    NS_ENSURE_SUCCESS(rv, rv);
    const size_t slash = aPath.find(u'/', start);
    // A slash at position 0 does not split the path; such a path is handled whole, as one file
    // name.
    if (slash != Str::npos && slash > 0) {
      const Str name = aPath.substr(start, slash - start);
      const Str folderPath = aPrefix + aPath.substr(0, slash + 1);
      start = slash + 1;
      const bool last = start >= aPath.size();
      nsCString uuid;
      // Once a folder is missing, exists stays false for the rest of the path, so nothing below it
      // is asked of the IO layer.
      if (exists) {
        nsCOMPtr<nsIIOEntry> entry;
        rv = aContext.services.io->GetEntry(W(folderPath), 0, nullptr, 0, getter_AddRefs(entry));
        NS_ENSURE_SUCCESS(rv, rv);
        rv = entry->GetExists(&exists);
        NS_ENSURE_SUCCESS(rv, rv);
        if (exists) (void)entry->GetUuid(uuid);
      }
      nsCOMPtr<nsIWritablePropertyBag2> folder;
      // Only the last part of the path was really asked for, so only it gets the requiring paths
      // and the explicit mark.
      rv = InsertDirectoryIntoChildsTree(name, exists, uuid, last ? aRequiredBy : nullptr, node, last,
                                         getter_AddRefs(folder));
      NS_ENSURE_SUCCESS(rv, rv);
      if (!last) {
        if (exists) ancestors.push_back(node);
        node = folder;
      } else {
        if (exists) {
          ancestors.push_back(node);
          rv = AddFileChildsToTree(aPrefix.size(), folderPath, folder, added, aContext);
          NS_ENSURE_SUCCESS(rv, rv);
          // The listing counted the folder itself; its ancestors get the total below.
          node = nullptr;
        }
        // The caller gets the folder's node whether or not the folder exists.
        if (aNode) folder.forget(aNode);
      }
    } else {
      const Str name = aPath.substr(start);
      start = aPath.size();
      uint64_t size = 0;
      nsCString uuid;
      if (exists) {
        nsCOMPtr<nsIIOEntry> entry;
        rv = aContext.services.io->GetEntry(W(aPrefix + aPath), 0, nullptr, 0, getter_AddRefs(entry));
        NS_ENSURE_SUCCESS(rv, rv);
        rv = entry->GetExists(&exists);
        NS_ENSURE_SUCCESS(rv, rv);
        if (exists) {
          rv = entry->GetSize(&size);
          NS_ENSURE_SUCCESS(rv, rv);
          (void)entry->GetUuid(uuid);
          // The asset being processed was queued before, so adding it again here does not send it
          // back to the link search.
          if (HasLinkableExtension(aContext.queued, aPath)) aContext.pending.push_back(aPath);
        }
      }
      bool inserted = false;
      rv = InsertFileIntoChildsTree(name, exists, size, uuid, node, aRequiredBy, aRequires, aAbout, aFallbacks, true,
                                    &inserted, aNode, aContext);
      NS_ENSURE_SUCCESS(rv, rv);
      // A file that was already there has been counted before, and a missing one has no size to
      // count.
      added = (inserted && exists) ? size : 0;
    }
  }
  // Returning here also keeps AddSize away from missing folders, which have no size. A total above
  // 0 means that the path was found on this walk.
  if (added == 0) return NS_OK;
  for (const auto& ancestor : ancestors) {
    rv = AddSize(ancestor, added);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  // After a file, node is its direct folder, which is not among the ancestors and still needs the
  // size.
  if (node) {
    rv = AddSize(node, added);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  return NS_OK;
}

}  // namespace qmdeps
