// An action that runs one fixed query (the database's initialisation).
#ifndef nsIndexkeeperSimpleAction_h
#define nsIndexkeeperSimpleAction_h

#include "nsIndexkeeperAction.h"

// The database's initialisation query, run first on each started database.
#define NS_INDEXKEEPER_INIT_QUERY "declare namespace im=\"ns.talvo.metadata\";im:init()"

class nsIndexkeeperSimpleAction final : public nsIndexkeeperAction {
 public:
  nsIndexkeeperSimpleAction(nsISupports* aManager, nsIIndexkeeperDatabase* aDatabase, const nsACString& aQuery)
      : nsIndexkeeperAction(aManager, aDatabase, nullptr, nullptr), mQuery(aQuery) {}

 protected:
  nsresult RunImpl(nsIActionRequest* aRequest, int32_t aValue) override;

 private:
  ~nsIndexkeeperSimpleAction() override = default;
  const nsCString mQuery;
};

#endif
