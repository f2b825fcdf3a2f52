// The action of a file added or changed: writes its description.
#ifndef nsIndexkeeperEntryChangedOrAdded_h
#define nsIndexkeeperEntryChangedOrAdded_h

#include "nsIndexkeeperAction.h"

// Runs the one action that serves both additions and changes, as either writes a full description;
// it needs no destination, so the base class gets null for it.
class nsIndexkeeperEntryChangedOrAdded final : public nsIndexkeeperAction {
 public:
  nsIndexkeeperEntryChangedOrAdded(nsISupports* aManager, nsIIndexkeeperDatabase* aDatabase, nsIIndexkeeperEntry* aEntry)
      : nsIndexkeeperAction(aManager, aDatabase, aEntry, nullptr) {}

 protected:
  nsresult RunImpl(nsIActionRequest* aRequest, int32_t aValue) override;

 private:
  ~nsIndexkeeperEntryChangedOrAdded() override = default;
};

#endif
