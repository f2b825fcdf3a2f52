// The action request manager: per-target priority queues of requests, groups, observers.
#include "nsActionRequestManager.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "nsLogSink.h"
#include "nsThreadUtils.h"

namespace {

// Requests are queued per target thread in an ordered set, and each submission posts one event
// that runs whichever request is first when the event arrives, not necessarily the one that posted
// it. The manager's mutex guards the queues, the outstanding count and the requests' changing
// fields, so the requests' own methods forward to the manager to reach them. A group lists its
// submitted requests under a separate mutex, and the two are never held together. Runnables,
// observers and Dispatch are called with neither held. Submit, start, finish and cancel are each
// reported through Notify.
void LogFailure(const char* aFunction, int32_t aLine, const char* aWhat, nsresult aRv) {
  NS_LogFailureWithCode("actions", __FILE__, aLine, aFunction, aWhat, aRv);
}

// The event posted for each submission: runs the best request of its target's queue.
class nsActionPump final : public nsRunnable {
 public:
  nsActionPump(nsActionRequestManager* aManager, nsIEventTarget* aTarget) : mManager(aManager), mTarget(aTarget) {}
  NS_IMETHOD Run() override {
    mManager->RunNext(mTarget);
    return NS_OK;
  }

 private:
  RefPtr<nsActionRequestManager> mManager;
  nsIEventTarget* mTarget;  // a key only; the queue holds the target while requests are queued
};

}  // namespace

// ---- Groups ------------------------------------------------------------------------------

void nsActionGroupState::Remove(nsActionRequest* aRequest, uint64_t aSequence) {
  RefPtr<nsActionRequest> dropped;  // released after the mutex
  std::lock_guard<std::mutex> guard(mMutex);
  auto it = mRequests.find(aSequence);
  // The entry goes only if it is this very request. A sequence that is not listed is ignored,
  // which happens after Cancel has swapped the whole map out.
  if (it != mRequests.end() && it->second.get() != aRequest) return;
  if (it != mRequests.end()) {
    dropped = std::move(it->second);
    mRequests.erase(it);
  }
}

NS_IMPL_ISUPPORTS(nsActionRequestGroup, nsIActionRequestGroup)

NS_IMETHODIMP nsActionRequestGroup::Cancel(nsresult aStatus) {
  if (NS_SUCCEEDED(aStatus)) return NS_ERROR_INVALID_ARG;
  std::map<uint64_t, RefPtr<nsActionRequest>> requests;
  {
    std::lock_guard<std::mutex> guard(mState->mMutex);
    // Taking the whole map first lets the mutex go before the loop: request->Cancel can end in
    // Remove, which locks this same mutex and would deadlock. The local map also keeps the
    // requests alive while they are cancelled in sequence order.
    requests.swap(mState->mRequests);
  }
  for (auto& [sequence, request] : requests) request->Cancel(aStatus);
  return NS_OK;
}

// ---- Requests ----------------------------------------------------------------------------

NS_IMPL_ISUPPORTS(nsActionRequest, nsIActionRequest, nsISupportsPriority)

nsActionRequest::nsActionRequest(nsActionRequestManager* aManager, const nsACString& aName,
                                 std::shared_ptr<nsActionGroupState> aGroup)
    : mManager(aManager), mName(aName), mGroup(std::move(aGroup)) {}

NS_IMETHODIMP nsActionRequest::GetName(nsACString& aName) {
  aName.Assign(mName);
  return NS_OK;
}

NS_IMETHODIMP nsActionRequest::GetStatus(nsresult* aStatus) {
  if (!aStatus) return NS_ERROR_INVALID_POINTER;
  mManager->ReadRequest(this, nullptr, aStatus, nullptr);
  return NS_OK;
}

NS_IMETHODIMP nsActionRequest::GetState(uint16_t* aState) {
  if (!aState) return NS_ERROR_INVALID_POINTER;
  mManager->ReadRequest(this, nullptr, nullptr, aState);
  return NS_OK;
}

NS_IMETHODIMP nsActionRequest::Cancel(nsresult aStatus) { return mManager->CancelRequest(this, aStatus); }

NS_IMETHODIMP nsActionRequest::Submit(nsIActionRunnable* aRunnable, uint32_t aFlags, nsIEventTarget* aTarget,
                                      int32_t aValue) {
  return mManager->SubmitRequest(this, aRunnable, aTarget, aValue);
}

NS_IMETHODIMP nsActionRequest::GetPriority(int32_t* aPriority) {
  if (!aPriority) return NS_ERROR_INVALID_POINTER;
  mManager->ReadRequest(this, aPriority, nullptr, nullptr);
  return NS_OK;
}

NS_IMETHODIMP nsActionRequest::SetPriority(int32_t aPriority) {
  return mManager->SetRequestPriority(this, aPriority, false);
}

// The delta travels in the priority parameter, and the flag has it added under the manager's
// mutex, so two threads adjusting at once both take effect.
NS_IMETHODIMP nsActionRequest::AdjustPriority(int32_t aDelta) {
  return mManager->SetRequestPriority(this, aDelta, true);
}

// ---- The manager -------------------------------------------------------------------------

NS_IMPL_ISUPPORTS(nsActionRequestManager, nsIActionRequestManager)

NS_IMETHODIMP nsActionRequestManager::CreateGroup(int32_t aKind, nsIActionRequestGroup** aResult) {
  if (!aResult) return NS_ERROR_INVALID_POINTER;
  nsCOMPtr<nsIActionRequestGroup> group = new nsActionRequestGroup(aKind);
  group.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsActionRequestManager::CreateRequest(const nsACString& aName, nsIActionRequestGroup* aGroup,
                                                    nsIActionRequest** aResult) {
  if (!aResult) return NS_ERROR_INVALID_POINTER;
  std::shared_ptr<nsActionGroupState> state;
  // Every group is one of this manager's: the interface is not implemented elsewhere.
  if (aGroup) state = static_cast<nsActionRequestGroup*>(aGroup)->State();
  nsCOMPtr<nsIActionRequest> request = static_cast<nsIActionRequest*>(new nsActionRequest(this, aName, state));
  request.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsActionRequestManager::AddObserver(nsIActionRequestObserver* aObserver) {
  if (!aObserver) return NS_ERROR_INVALID_ARG;
  std::lock_guard<std::mutex> guard(mMutex);
  for (auto& observer : mObservers)
    if (observer.get() == aObserver) return NS_OK;
  mObservers.emplace_back(aObserver);
  return NS_OK;
}

NS_IMETHODIMP nsActionRequestManager::RemoveObserver(nsIActionRequestObserver* aObserver) {
  nsCOMPtr<nsIActionRequestObserver> removed;  // released after the mutex
  std::lock_guard<std::mutex> guard(mMutex);
  auto it = std::find_if(mObservers.begin(), mObservers.end(),
                         [&](const nsCOMPtr<nsIActionRequestObserver>& aEntry) { return aEntry.get() == aObserver; });
  if (it == mObservers.end()) return NS_ERROR_FAILURE;
  removed = std::move(*it);
  mObservers.erase(it);
  return NS_OK;
}

NS_IMETHODIMP nsActionRequestManager::WaitForIdle(uint32_t aTimeoutMs, bool* aIdle) {
  if (!aIdle) return NS_ERROR_INVALID_POINTER;
  // The wait gives the mutex up while it blocks, so RunNext can get in to lower the count. The
  // predicate is tested before blocking, so an idle manager returns at once, and a timeout of 0 is
  // a plain check.
  std::unique_lock<std::mutex> lock(mMutex);
  *aIdle = mIdle.wait_for(lock, std::chrono::milliseconds(aTimeoutMs), [&] { return mOutstanding == 0; });
  return NS_OK;
}

// Null out-parameters are skipped, which lets the three getters share this one locked read.
void nsActionRequestManager::ReadRequest(nsActionRequest* aRequest, int32_t* aPriority, nsresult* aStatus,
                                         uint16_t* aState) {
  std::lock_guard<std::mutex> guard(mMutex);
  if (aPriority) *aPriority = aRequest->mPriority;
  if (aStatus) *aStatus = aRequest->mStatus;
  if (aState) *aState = aRequest->mState;
}

// A set does not re-sort an element whose order changed, so the key is erased and inserted anew.
// The queue's reference simply passes to the new key, with no count change. A request that is not
// queued needs no move; its changed fields are used if it is submitted later.
void nsActionRequestManager::Requeue(nsActionRequest* aRequest, const Key& aOldKey) {
  if (!aRequest->mQueued) return;
  auto queue = mQueues.find(aRequest->mTarget);
  if (queue == mQueues.end()) return;
  queue->second.mOrder.erase(aOldKey);
  queue->second.mOrder.insert(KeyOf(aRequest));
}

nsresult nsActionRequestManager::SetRequestPriority(nsActionRequest* aRequest, int32_t aPriority, bool aRelative) {
  std::lock_guard<std::mutex> guard(mMutex);
  // The old key must be built before the field changes, because erase searches by state, priority
  // and sequence. With priority 5 and sequence 3 changed to priority 1, a key built afterwards
  // would look for (1, 3) and miss the stored (5, 3).
  Key old = KeyOf(aRequest);
  if (aRelative) {
    // The sum is made in 64 bits and then clamped, so it cannot overflow: 2147483000 plus 1000
    // gives 2147483647, not a negative priority.
    int64_t sum = int64_t(aRequest->mPriority) + aPriority;
    aRequest->mPriority = int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
  } else {
    aRequest->mPriority = aPriority;
  }
  Requeue(aRequest, old);
  return NS_OK;
}

nsresult nsActionRequestManager::SubmitRequest(nsActionRequest* aRequest, nsIActionRunnable* aRunnable,
                                               nsIEventTarget* aTarget, int32_t aValue) {
  if (!aRunnable || !aTarget) {
    LogFailure(__func__, __LINE__, "a request needs a runnable and a target", NS_ERROR_INVALID_ARG);
    return NS_ERROR_INVALID_ARG;
  }
  int32_t priority = 0;
  uint64_t sequence = 0;
  {
    std::lock_guard<std::mutex> guard(mMutex);
    // The flag is tested and set under one lock, so two threads calling Submit on the same request
    // cannot both queue it.
    if (aRequest->mSubmitted) return NS_ERROR_ALREADY_INITIALIZED;
    aRequest->mSubmitted = true;
    aRequest->mQueued = true;
    aRequest->mRunnable = aRunnable;
    aRequest->mValue = aValue;
    aRequest->mTarget = aTarget;
    // Sequences only grow, so they settle ties: of two requests with priority 0, sequence 4 runs
    // before sequence 5.
    aRequest->mSequence = mNextSequence++;
    Queue& queue = mQueues[aTarget];
    // The first request of a queue makes it hold the target, which keeps the raw pointer used as
    // the map key valid until the queue empties.
    if (!queue.mTarget) queue.mTarget = aTarget;
    NS_ADDREF(aRequest);  // the queue's reference, dropped when the request is taken off
    queue.mOrder.insert(KeyOf(aRequest));
    ++mOutstanding;
    priority = aRequest->mPriority;
    sequence = aRequest->mSequence;
  }
  if (aRequest->mGroup) {
    std::lock_guard<std::mutex> guard(aRequest->mGroup->mMutex);
    aRequest->mGroup->mRequests.emplace(sequence, aRequest);
  }
  // The event is posted after the request is queued, so that RunNext has something to find, and
  // outside the mutex, since RunNext locks it.
  nsCOMPtr<nsIRunnable> pump = new nsActionPump(this, aTarget);
  nsresult rv = aTarget->Dispatch(pump, NS_DISPATCH_NORMAL);
  if (NS_FAILED(rv)) {
    LogFailure(__func__, __LINE__, "the request's target refused its event", rv);
    nsActionRequest* dropped = nullptr;
    nsCOMPtr<nsIEventTarget> target;
    {
      std::lock_guard<std::mutex> guard(mMutex);
      auto queue = mQueues.find(aTarget);
      // The key is computed afresh because the priority or state may have changed since the
      // insert; Requeue keeps the stored key in step with the fields.
      if (queue != mQueues.end() && queue->second.mOrder.erase(KeyOf(aRequest))) dropped = aRequest;
      if (queue != mQueues.end() && queue->second.mOrder.empty()) {
        target = std::move(queue->second.mTarget);
        mQueues.erase(queue);
      }
      aRequest->mQueued = false;
      aRequest->mSubmitted = false;
      aRequest->mRunnable = nullptr;
      aRequest->mTarget = nullptr;
      --mOutstanding;
      if (mOutstanding == 0) mIdle.notify_all();
    }
    if (aRequest->mGroup) aRequest->mGroup->Remove(aRequest, sequence);
    NS_IF_RELEASE(dropped);
    return rv;
  }
  Notify(nsIActionRequestObserver::STEP_SUBMIT, aRequest, priority, NS_OK);
  return NS_OK;
}

nsresult nsActionRequestManager::CancelRequest(nsActionRequest* aRequest, nsresult aStatus) {
  if (NS_SUCCEEDED(aStatus)) return NS_ERROR_INVALID_ARG;
  int32_t priority = 0;
  uint64_t sequence = 0;
  bool submitted = false;
  {
    std::lock_guard<std::mutex> guard(mMutex);
    if (aRequest->mState == nsIActionRequest::STATE_FINISHED) return NS_OK;
    Key old = KeyOf(aRequest);
    aRequest->mStatus = aStatus;
    aRequest->mState = nsIActionRequest::STATE_FINISHED;
    // The finished state makes the key non-pending, so a cancelled request of priority 9 moves
    // ahead of an uncancelled one of priority 1. It stays queued and counted as outstanding until
    // RunNext takes it.
    Requeue(aRequest, old);
    priority = aRequest->mPriority;
    sequence = aRequest->mSequence;
    submitted = aRequest->mSubmitted;
  }
  // A request not yet submitted is in no group map, and its sequence is still the default 0, which
  // is also the first number handed out.
  if (aRequest->mGroup && submitted) aRequest->mGroup->Remove(aRequest, sequence);
  Notify(nsIActionRequestObserver::STEP_CANCEL, aRequest, priority, aStatus);
  return NS_OK;
}

// Takes the first request at the moment the event runs. If A with priority 5 and then B with
// priority 1 are submitted before either event runs, A's event runs B and B's event runs A. An
// empty or absent queue means there is nothing to do.
void nsActionRequestManager::RunNext(nsIEventTarget* aTarget) {
  RefPtr<nsActionRequest> request;
  nsCOMPtr<nsIActionRunnable> runnable;
  nsCOMPtr<nsIEventTarget> emptiedTarget;
  int32_t priority = 0;
  int32_t value = 0;
  nsresult status = NS_OK;
  uint64_t sequence = 0;
  {
    std::lock_guard<std::mutex> guard(mMutex);
    auto queue = mQueues.find(aTarget);
    if (queue == mQueues.end() || queue->second.mOrder.empty()) return;
    auto best = queue->second.mOrder.begin();
    request = already_AddRefed<nsActionRequest>(best->mRequest);  // takes over the queue's reference
    queue->second.mOrder.erase(best);
    if (queue->second.mOrder.empty()) {
      emptiedTarget = std::move(queue->second.mTarget);
      mQueues.erase(queue);
    }
    request->mQueued = false;
    // A request cancelled while queued keeps its finished state here, which is how its runnable
    // can tell.
    if (request->mState == nsIActionRequest::STATE_QUEUED) request->mState = nsIActionRequest::STATE_RUNNING;
    runnable = std::move(request->mRunnable);
    value = request->mValue;
    priority = request->mPriority;
    status = request->mStatus;
    sequence = request->mSequence;
  }
  Notify(nsIActionRequestObserver::STEP_START, request, priority, status);
  nsresult rv = runnable ? runnable->Run(request, value) : NS_ERROR_UNEXPECTED;
  // The runnable is let go before the finish is reported and before a WaitForIdle caller can be
  // woken by this request.
  runnable = nullptr;
  {
    std::lock_guard<std::mutex> guard(mMutex);
    // A cancel that arrived during the run has already set the state and status, so the runnable's
    // result is discarded.
    if (request->mState != nsIActionRequest::STATE_FINISHED) {
      request->mState = nsIActionRequest::STATE_FINISHED;
      if (NS_FAILED(rv)) request->mStatus = rv;
    }
    status = request->mStatus;
    priority = request->mPriority;
  }
  if (request->mGroup) request->mGroup->Remove(request, sequence);
  Notify(nsIActionRequestObserver::STEP_FINISH, request, priority, status);
  // Idle only after the finish was reported, so that a waiter sees every step.
  std::lock_guard<std::mutex> guard(mMutex);
  if (--mOutstanding == 0) mIdle.notify_all();
}

void nsActionRequestManager::Notify(uint32_t aStep, nsActionRequest* aRequest, int32_t aPriority, nsresult aStatus) {
  std::vector<nsCOMPtr<nsIActionRequestObserver>> observers;
  {
    std::lock_guard<std::mutex> guard(mMutex);
    if (mObservers.empty()) return;
    // The list is copied so that observers run without the mutex and may add or remove observers
    // or call back into a request. One removed meanwhile can still get this step.
    observers = mObservers;
  }
  for (auto& observer : observers) observer->OnRequestStep(aStep, aRequest->mName, aPriority, aStatus);
}
