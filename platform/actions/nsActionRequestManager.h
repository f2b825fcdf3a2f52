// The action request manager: per-target priority queues of requests, groups, observers.
#ifndef nsActionRequestManager_h
#define nsActionRequestManager_h

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIActionRequestManager.h"
#include "nsISupportsPriority.h"

class nsActionRequest;
class nsActionRequestManager;

// The requests of one group that are submitted and not finished, shared by the group object and
// its requests so that either may go first. mMutex guards mRequests only.
// Keyed by submission sequence, so that a group cancels its requests in submission order.
struct nsActionGroupState {
  std::mutex mMutex;
  std::map<uint64_t, RefPtr<nsActionRequest>> mRequests;
  // Removes aRequest when it is listed under aSequence (read under the manager's mutex).
  void Remove(nsActionRequest* aRequest, uint64_t aSequence);
};

class nsActionRequestGroup final : public nsIActionRequestGroup {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIACTIONREQUESTGROUP

  explicit nsActionRequestGroup(int32_t aKind) : mKind(aKind), mState(std::make_shared<nsActionGroupState>()) {}
  const std::shared_ptr<nsActionGroupState>& State() const { return mState; }

 private:
  ~nsActionRequestGroup() = default;
  const int32_t mKind;
  const std::shared_ptr<nsActionGroupState> mState;
};

// One request. Its priority, status, state and queue position are guarded by the manager's
// mutex, so that a change of priority or a cancel moves a queued request in its queue at once.
class nsActionRequest final : public nsIActionRequest, public nsISupportsPriority {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIACTIONREQUEST
  NS_DECL_NSISUPPORTSPRIORITY

  nsActionRequest(nsActionRequestManager* aManager, const nsACString& aName, std::shared_ptr<nsActionGroupState> aGroup);

 private:
  friend class nsActionRequestManager;
  ~nsActionRequest() = default;

  RefPtr<nsActionRequestManager> mManager;
  const nsCString mName;
  const std::shared_ptr<nsActionGroupState> mGroup;  // null outside a group

  // Guarded by the manager's mutex.
  int32_t mPriority = 0;
  nsresult mStatus = NS_OK;
  uint16_t mState = STATE_QUEUED;
  bool mSubmitted = false;
  bool mQueued = false;  // in its target's queue (submitted, not yet taken off)
  uint64_t mSequence = 0;
  nsIEventTarget* mTarget = nullptr;  // the queue's key; the queue holds the reference
  nsCOMPtr<nsIActionRunnable> mRunnable;
  int32_t mValue = 0;
};

class nsActionRequestManager final : public nsIActionRequestManager {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIACTIONREQUESTMANAGER

  nsActionRequestManager() = default;

  // Called by the requests, with no lock held.
  nsresult SubmitRequest(nsActionRequest* aRequest, nsIActionRunnable* aRunnable, nsIEventTarget* aTarget,
                         int32_t aValue);
  nsresult CancelRequest(nsActionRequest* aRequest, nsresult aStatus);
  nsresult SetRequestPriority(nsActionRequest* aRequest, int32_t aPriority, bool aRelative);
  // Reads a request's fields under the mutex.
  void ReadRequest(nsActionRequest* aRequest, int32_t* aPriority, nsresult* aStatus, uint16_t* aState);
  // Runs the best request of aTarget's queue (the posted event's body), on aTarget.
  void RunNext(nsIEventTarget* aTarget);

 private:
  ~nsActionRequestManager() = default;

  // Queue order: cancelled requests first, then the lowest priority, then submission order.
  struct Key {
    bool mPending;  // false once cancelled, so that cancelled requests sort first
    int32_t mPriority;
    uint64_t mSequence;
    nsActionRequest* mRequest;
    bool operator<(const Key& aOther) const {
      if (mPending != aOther.mPending) return !mPending;
      if (mPriority != aOther.mPriority) return mPriority < aOther.mPriority;
      return mSequence < aOther.mSequence;
    }
  };
  struct Queue {
    nsCOMPtr<nsIEventTarget> mTarget;
    std::set<Key> mOrder;  // each key holds a reference on its request (taken in SubmitRequest)
  };

  static Key KeyOf(nsActionRequest* aRequest) {
    return Key{aRequest->mState != nsIActionRequest::STATE_FINISHED, aRequest->mPriority, aRequest->mSequence,
               aRequest};
  }
  // Moves a queued request to the place its fields now give it; mMutex held.
  void Requeue(nsActionRequest* aRequest, const Key& aOldKey);
  void Notify(uint32_t aStep, nsActionRequest* aRequest, int32_t aPriority, nsresult aStatus);

  std::mutex mMutex;  // guards everything below and the requests' guarded fields
  std::condition_variable mIdle;
  std::map<nsIEventTarget*, Queue> mQueues;
  uint64_t mNextSequence = 0;
  uint64_t mOutstanding = 0;  // submitted and not yet finished running
  std::vector<nsCOMPtr<nsIActionRequestObserver>> mObservers;
};

#endif
