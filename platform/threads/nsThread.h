// A thread with an event queue and an observable event loop.
#ifndef nsThread_h
#define nsThread_h

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "CondVar.h"
#include "Mutex.h"
#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIThreadInternal.h"

class nsThreadPool;

// The thread object of one OS thread: its event queue, its event loop (ProcessNextEvent with the
// observers called before and after every pass) and its identity.
//
// Four kinds: the main thread (the thread of NS_InitThreads), threads the manager made (it owns
// them; they run their loop until Shutdown), pool threads (the pool's loop runs their own queue
// between pool events) and adopted threads (any other thread, given an object when it first asks
// for its current thread; its queue is dropped when the thread ends).
//
// Dispatch, HasPendingEvents, IsOnCurrentThread, Wake, AddObserver and RemoveObserver are for
// any thread; ProcessNextEvent only on the thread itself. Observers are called with no lock of
// the thread held. The queue holds a reference to each event until it has run, and releases it
// on this thread.
class nsThread final : public nsIThreadInternal {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIEVENTTARGET
  NS_DECL_NSITHREAD
  NS_DECL_NSITHREADINTERNAL

  enum class Kind { kMain, kOwned, kPool, kAdopted };

  nsThread(Kind aKind, std::string aName);

  // The calling thread's object, or null when it has none (yet).
  static nsThread* Current();
  // The pool whose thread the caller is, or null.
  static nsThreadPool* CurrentPool();
  // The calling thread's object, made on first ask; null when the manager is not running.
  static nsThread* GetOrMakeCurrent();

  // Starts the OS thread of an owned thread; it takes the name before it runs any event.
  nsresult Start(uint32_t aStackSize);
  // Makes this the object of the calling thread (main, pool and adopted threads) until Unbind.
  // The caller keeps a reference for that long: the thread-local pointer holds none.
  void BindToCurrentThread(nsThreadPool* aPool = nullptr);
  void Unbind();
  // Runs the queued events, and those they queue, then refuses new ones (the main thread at
  // shutdown, a pool thread as it ends). On the thread itself.
  void CloseAndDrain();
  // Refuses new events and drops the queued ones unrun (an adopted thread that ends).
  void CloseAndDrop();
  // Ends a waiting ProcessNextEvent pass that has nothing to run (an idle pass), or the next one.
  void Wake();
  // Joins an owned thread once (waiting for it to end); any thread but the thread itself.
  void JoinOnce();
  bool HasEnded();

  Kind GetKind() const { return mKind; }
  const std::string& Name() const { return mName; }

 private:
  ~nsThread();

  static void ThreadFunc(void* aArg);
  void RunLoop();
  nsresult PutEvent(nsCOMPtr<nsIRunnable>&& aEvent);
  enum class Pass { kStart, kEnd };
  void NotifyObservers(Pass aPass, bool aFlag);
  void NotifyDispatched();
  // Marks an owned thread as ending and tells its loop; aWaiter (may be null) is woken when it
  // has ended.
  void RequestShutdown(nsThread* aWaiter, bool aJoinFromMain);
  void ClearObservers();
  // Releases the removed observers that no dispatching thread can still be calling.
  void ReleaseRemovedObservers();

  const Kind mKind;
  const std::string mName;
  PRThread* mPRThread = nullptr;

  Mutex mLock{"nsThread"};
  CondVar mEventsAvailable{mLock, "nsThread.events"};
  // Guarded by mLock.
  std::deque<nsCOMPtr<nsIRunnable>> mEvents QM_GUARDED_BY(mLock);
  bool mAcceptingEvents QM_GUARDED_BY(mLock) = true;
  bool mWakeup QM_GUARDED_BY(mLock) = false;
  bool mShutdownRequested QM_GUARDED_BY(mLock) = false;
  // An owned thread that was shut down asynchronously asks the main thread to join it.
  bool mJoinFromMain QM_GUARDED_BY(mLock) = false;
  bool mEnded QM_GUARDED_BY(mLock) = false;
  bool mJoined QM_GUARDED_BY(mLock) = false;
  std::vector<RefPtr<nsThread>> mShutdownWaiters QM_GUARDED_BY(mLock);

  Mutex mObserverLock{"nsThread.observers"};
  // Guarded by mObserverLock.
  std::vector<nsCOMPtr<nsIThreadObserver>> mObservers QM_GUARDED_BY(mObserverLock);
  // OnDispatchedEvent calls in progress on dispatching threads, which use plain pointers: a
  // dispatching thread must never hold (and so maybe drop last) an observer that belongs to
  // this thread. Observers removed meanwhile wait in mRemovedObservers until this thread
  // releases them with no such call in progress.
  uint32_t mDispatchNotifications = 0;
  std::vector<nsCOMPtr<nsIThreadObserver>> mRemovedObservers;
  // Read without the lock on every pass, so that a pass with nothing to release takes no lock.
  std::atomic<bool> mHaveRemovedObservers{false};
  std::atomic<uint32_t> mObserverCount{0};
};

// Queues a wrapper of aEvent through aPut (a target's own enqueueing) and waits until it ran, running the calling
// thread's own events meanwhile (so that the target may dispatch back to the caller, also
// synchronously). NS_ERROR_UNEXPECTED when the event was dropped without running.
nsresult NS_DispatchAndWait(nsIRunnable* aEvent,
                            const std::function<nsresult(nsCOMPtr<nsIRunnable>&&)>& aPut);

#endif
