// The action of a file moved: moves its description.
#ifndef nsIndexkeeperEntryMoved_h
#define nsIndexkeeperEntryMoved_h

#include "nsIndexkeeperAction.h"

// Runs a move as one action on two entries, the source as mEntry and the destination as
// mDestinationEntry, so that RunImpl can carry the existing description over to the new path.
class nsIndexkeeperEntryMoved final : public nsIndexkeeperAction {
 public:
  nsIndexkeeperEntryMoved(nsISupports* aManager, nsIIndexkeeperDatabase* aDatabase, nsIIndexkeeperEntry* aEntry,
                         nsIIndexkeeperEntry* aDestinationEntry)
      : nsIndexkeeperAction(aManager, aDatabase, aEntry, aDestinationEntry) {}

 protected:
  nsresult RunImpl(nsIActionRequest* aRequest, int32_t aValue) override;

 private:
  ~nsIndexkeeperEntryMoved() override = default;
};

#endif
