// The entry of one file of a database, which builds the file's description.
#ifndef nsIndexkeeperEntryFile_h
#define nsIndexkeeperEntryFile_h

#include "nsIndexkeeperEntry.h"

class nsIndexkeeperEntryFile final : public nsIndexkeeperEntry {
 public:
  using nsIndexkeeperEntry::nsIndexkeeperEntry;

  NS_IMETHOD GetMetadata(nsACString& aDescription, nsIndexkeeperNamespaceSet& aDeclarations) override;

 private:
  ~nsIndexkeeperEntryFile() override = default;
};

#endif
