// The synchronisation pass: brings the database in line with the files after a start.
#ifndef nsIndexkeeperSynchronize_h
#define nsIndexkeeperSynchronize_h

#include "nsIndexkeeperAction.h"

class nsIndexkeeperSynchronize final : public nsIndexkeeperAction {
 public:
  nsIndexkeeperSynchronize(nsISupports* aManager, nsIIndexkeeperDatabase* aDatabase)
      : nsIndexkeeperAction(aManager, aDatabase, nullptr, nullptr) {}

 protected:
  nsresult RunImpl(nsIActionRequest* aRequest, int32_t aValue) override;

 private:
  ~nsIndexkeeperSynchronize() override = default;
};

#endif
