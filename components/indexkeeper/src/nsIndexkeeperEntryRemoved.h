// The action of a file removed: removes its description.
#ifndef nsIndexkeeperEntryRemoved_h
#define nsIndexkeeperEntryRemoved_h

#include "nsIndexkeeperAction.h"

// Gives the shared action base one entry and no second one, then supplies the step specific to a
// removal in RunImpl.
class nsIndexkeeperEntryRemoved final : public nsIndexkeeperAction {
 public:
  nsIndexkeeperEntryRemoved(nsISupports* aManager, nsIIndexkeeperDatabase* aDatabase, nsIIndexkeeperEntry* aEntry)
      : nsIndexkeeperAction(aManager, aDatabase, aEntry, nullptr) {}

 protected:
  nsresult RunImpl(nsIActionRequest* aRequest, int32_t aValue) override;

 private:
  // Private, so an action ends through its reference count and not by delete.
  ~nsIndexkeeperEntryRemoved() override = default;
};

#endif
