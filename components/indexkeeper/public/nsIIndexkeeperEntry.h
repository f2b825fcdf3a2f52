// One path of a database, as the indexer's requests and actions see it.
#ifndef nsIIndexkeeperEntry_h
#define nsIIndexkeeperEntry_h

#include <string>
#include <unordered_set>

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIIOEntry;

// Namespace declarations ("xmlns:dc=\"http://purl.org/dc/elements/1.1/\""), each complete; equal
// texts are one member.
using nsIndexkeeperNamespaceSet = std::unordered_set<std::string>;

#define NS_IINDEXKEEPERENTRY_IID \
  {0x6bd515bf, 0xd0ad, 0x46e0, {0x91, 0x6f, 0x0e, 0x22, 0xc8, 0xca, 0xc9, 0x4c}}

// Immutable; any thread.
class nsIIndexkeeperEntry : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IINDEXKEEPERENTRY_IID)

  // The IO entry of the path, made by the entry's provider (existing or not).
  NS_IMETHOD GetIOEntry(nsIIOEntry** aResult) = 0;
  // The file's description element (an "rdf:Description") and, in aDeclarations, the namespace
  // declarations it needs beyond those already in the set.
  NS_IMETHOD GetMetadata(nsACString& aDescription, nsIndexkeeperNamespaceSet& aDeclarations) = 0;
  // The version of the metadata extraction for the file's kind, or 0.
  NS_IMETHOD GetIndexerVersion(uint32_t* aVersion) = 0;
  // The path relative to the database's mount point ("a/b.png"; a folder's ends in "/").
  NS_IMETHOD GetPath(nsAString& aPath) = 0;
};

#define NS_DECL_NSIINDEXKEEPERENTRY \
  NS_IMETHOD GetIOEntry(nsIIOEntry** aResult) override; \
  NS_IMETHOD GetMetadata(nsACString& aDescription, nsIndexkeeperNamespaceSet& aDeclarations) override; \
  NS_IMETHOD GetIndexerVersion(uint32_t* aVersion) override; \
  NS_IMETHOD GetPath(nsAString& aPath) override;

#endif
