// The state of one dependency request and the routines that build its tree, its link closure
// and its font search.
#ifndef nsQuillmarkDependenciesContext_h
#define nsQuillmarkDependenciesContext_h

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "nsClassLogger.h"
#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIIOManager.h"
#include "nsIIOUuidManager.h"
#include "nsIMutableArray.h"
#include "nsIPropertyBag2.h"
#include "nsIVariant.h"
#include "nsIWritablePropertyBag2.h"
#include "nsIXQueryService.h"
#include "nsStringAPI.h"

namespace qmdeps {

typedef std::u16string Str;
typedef std::vector<Str> StrList;

inline nsDependentString W(const Str& aText) { return nsDependentString(aText.data(), uint32_t(aText.size())); }
inline Str S(const nsAString& aText) { return Str(aText.BeginReading(), aText.Length()); }

// Strings in the order first added, each once: keeps the answers' arrays stable and linear.
struct OrderedSet {
  StrList mItems;
  std::unordered_set<Str> mSeen;
  bool Insert(const Str& aText) {
    if (!mSeen.insert(aText).second) return false;
    mItems.push_back(aText);
    return true;
  }
};

// One font asked for by the linked assets.
struct FontRecord {
  Str name;  // untrimmed
  Str fontFamily;
  Str style;
  Str weight;
  Str fontFileName;
  // The assets that asked for this font and their tree nodes, in the order added; they change
  // inside the index, where they take no part in the record's identity.
  mutable StrList requiring;
  mutable std::vector<nsCOMPtr<nsIWritablePropertyBag2>> nodes;
};

struct FontKeyHash {
  size_t operator()(const FontRecord& aRecord) const;
};
// Two records are one font when both carry the same name, or both carry none and agree on
// family, style and weight: a nameless lookup never lands on a named record, nor the reverse.
struct FontKeyEquals {
  bool operator()(const FontRecord& aA, const FontRecord& aB) const;
};
typedef std::unordered_set<FontRecord, FontKeyHash, FontKeyEquals> FontIndex;

// The services a request runs on, and its logger (may be null).
struct Services {
  nsIIOManager* io = nullptr;
  nsIXQueryService* xquery = nullptr;
  nsIIOUuidManager* uuids = nullptr;
  const nsClassLogger* logger = nullptr;
};

struct DependenciesContext {
  nsCOMPtr<nsIWritablePropertyBag2> root;
  FontIndex fontIndex;
  std::unordered_set<Str> queued;
  StrList pending;
  OrderedSet scriptLoads;
  OrderedSet dataModels;
  nsCOMPtr<nsIWritablePropertyBag2> scriptConstruction;
  nsCOMPtr<nsIWritablePropertyBag2> bases;
  nsCOMPtr<nsIWritablePropertyBag2> resolved;
  // "local" path -> external object, the first kept, in the order first met.
  StrList externalOrder;
  std::unordered_map<Str, nsCOMPtr<nsIPropertyBag2>> externals;
  nsCOMPtr<nsIMutableArray> fontsFound;
  nsCOMPtr<nsIVariant> fontsNotFound;
  Services services;
  // The paths already in each file node's "requiredBy" array, beside it: many assets naming one
  // file stay linear. The tree keeps the nodes alive.
  std::unordered_map<nsIWritablePropertyBag2*, std::unordered_set<Str>> requiredBySets;
};

// ---- Tree ----------------------------------------------------------------------------------

nsresult CreateNode(bool aExists, uint64_t aSize, const nsACString& aUuid, nsIWritablePropertyBag2** aNode);
nsresult CreateDirectoryNode(bool aExists, uint64_t aSize, const nsACString& aUuid, nsIWritablePropertyBag2** aNode);
// Adds aPath (relative to the workspace; ending in "/" for a folder and its whole content) with
// its folders. aRequiredBy, aRequires, aFallbacks may be null; aNode may be null.
nsresult AddFileToTree(const Str& aPrefix, const Str& aPath, const StrList* aRequiredBy, const StrList* aRequires,
                       const Str& aAbout, const StrList* aFallbacks, DependenciesContext& aContext,
                       nsIWritablePropertyBag2** aNode);
// Queues aPath in aQueued when it can carry links and was not queued before.
bool HasLinkableExtension(std::unordered_set<Str>& aQueued, const Str& aPath);
// A new array of nsISupportsString holding aItems in order.
nsresult NewStringArray(const StrList& aItems, nsIMutableArray** aResult);
// Stores aItems under aKey as a variant array of wide strings (an empty array when empty).
nsresult SetStringArray(nsIWritablePropertyBag2* aBag, const nsAString& aKey, const StrList& aItems);

// ---- Links ---------------------------------------------------------------------------------

// The XQuery string-literal writer: UTF-8, '&' as "&amp;", '"' doubled.
void WriteXQueryString(std::string& aOut, const Str& aText);
void WriteXQueryStringList(std::string& aOut, const StrList& aPaths);
// Replaces each "{name:value}" group by its option; records changed paths in the resolved bag.
void ResolvePathPlaceholders(const Str& aInput, Str& aOut, nsIPropertyBag2* aOptions, DependenciesContext& aContext);
// The position of the first placeholder group of aPath, or npos.
size_t FindPlaceholderGroup(const Str& aPath);
nsresult CalculateDependencies(nsIFile* aDatabase, const Str& aPrefix, DependenciesContext& aContext,
                               nsIPropertyBag2* aOptions);
// Compiles and runs one query text; failures are logged with the engine's text.
nsresult RunQuery(const std::string& aText, nsIFile* aDatabase, DependenciesContext& aContext, nsCString& aResult);

// ---- Fonts ---------------------------------------------------------------------------------

nsresult AddFontToIndex(FontIndex& aIndex, const Str& aRequiring, nsIWritablePropertyBag2* aNode,
                        nsIPropertyBag2* aEntry);
nsresult CalculateFonts(nsIFile* aDatabase, const Str& aPrefix, DependenciesContext& aContext);

// The interface elements of an answer's array, or NS_ERROR_FAILURE for an array of anything
// else; an empty array gives none.
nsresult ReadObjectArray(nsIVariant* aValue, std::vector<nsCOMPtr<nsIPropertyBag2>>& aOut, const char* aFailureLine);

}  // namespace qmdeps

#endif
