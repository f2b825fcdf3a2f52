// The action of a file seen changing: marks its description stale until it is read again.
#ifndef nsIndexkeeperEntryStaled_h
#define nsIndexkeeperEntryStaled_h

#include "nsIndexkeeperAction.h"

class nsIndexkeeperEntryStaled final : public nsIndexkeeperAction {
 public:
  nsIndexkeeperEntryStaled(nsISupports* aManager, nsIIndexkeeperDatabase* aDatabase, nsIIndexkeeperEntry* aEntry)
      : nsIndexkeeperAction(aManager, aDatabase, aEntry, nullptr) {}

 protected:
  nsresult RunImpl(nsIActionRequest* aRequest, int32_t aValue) override;

 private:
  ~nsIndexkeeperEntryStaled() override = default;
};

#endif
