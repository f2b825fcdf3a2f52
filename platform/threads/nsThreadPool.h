// The thread pool service: events run in dispatch order on a pool of threads that grows on demand.
#ifndef nsThreadPool_h
#define nsThreadPool_h

#include <deque>
#include <vector>

#include <prthread.h>

#include "CondVar.h"
#include "Mutex.h"
#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIThreadPool.h"

class nsThread;

#define NS_THREADPOOL_CONTRACTID "@talvo/talvothreadpool;1"
// {222ced6b-0258-4467-a1a5-026ab8f78435}
#define NS_THREADPOOL_CID \
  {0x222ced6b, 0x0258, 0x4467, {0xa1, 0xa5, 0x02, 0x6a, 0xb8, 0xf7, 0x84, 0x35}}

// A pool of threads ("TalvoPool #n") that take dispatched events from one queue in dispatch
// order (one thread runs them in that order; several promise no order among themselves). An
// event wakes one waiting thread; when none waits and every thread is inside an event, another
// is started, up to the thread limit (default max(16, 4 x processors)), so that events which
// block waiting for later events do not starve them. Threads start one at a time, so a burst of
// short events that the running threads keep up with starts few. A thread idle for the idle
// time-out ends. Each pool thread also has a thread object of its own, whose queue it runs
// between pool events. Shutdown runs every queued event before it returns.
//
// Any thread may dispatch; Shutdown from any thread but its own threads. The manager holds every
// pool from Init until its Shutdown has finished, and NS_ShutdownThreads shuts down what is left.
// Queued events are owned by the pool until they ran, and released on the thread that ran them.
class nsThreadPool final : public nsIThreadPool {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIEVENTTARGET
  NS_DECL_NSITHREADPOOL

  static constexpr uint32_t kDefaultIdleTimeoutMs = 30000;

  nsThreadPool();
  // Registers the pool with the thread manager; NS_ERROR_NOT_INITIALIZED when the threads are not
  // running (or are shutting down).
  nsresult Init();
  // How long a thread waits for work before it ends.
  void SetIdleTimeout(uint32_t aMs);
  static uint32_t DefaultThreadLimit();

 private:
  ~nsThreadPool();

  struct ThreadStart;
  static void ThreadFunc(void* aArg);
  void RunThread(nsThread* aThread);
  void ThreadEnded();
  nsresult PutEvent(nsCOMPtr<nsIRunnable>&& aEvent);
  nsresult StartThreadLocked() QM_REQUIRES(mLock);

  Mutex mLock{"nsThreadPool"};
  CondVar mEventsAvailable{mLock, "nsThreadPool.events"};
  CondVar mThreadEndedCond{mLock, "nsThreadPool.ended"};
  // All below are guarded by mLock.
  std::deque<nsCOMPtr<nsIRunnable>> mEvents QM_GUARDED_BY(mLock);
  // Threads started and not finished, and finished threads still to be joined.
  std::vector<PRThread*> mLiveThreads QM_GUARDED_BY(mLock);
  std::vector<PRThread*> mEndedThreads QM_GUARDED_BY(mLock);
  // Threads that take events (those that have not decided to end).
  uint32_t mThreadCount QM_GUARDED_BY(mLock) = 0;
  // Threads waiting for events, and how many wake-ups were sent to them and not yet used.
  uint32_t mWaitingCount QM_GUARDED_BY(mLock) = 0;
  uint32_t mWakeupsOwed QM_GUARDED_BY(mLock) = 0;
  // Threads awake and outside an event (starting, or back from one): each looks at the queue
  // before it waits again.
  uint32_t mSearchingCount QM_GUARDED_BY(mLock) = 0;
  // Threads started that have not yet looked at the queue (at most one).
  uint32_t mStartingCount QM_GUARDED_BY(mLock) = 0;
  uint32_t mThreadLimit QM_GUARDED_BY(mLock);
  uint32_t mIdleTimeoutMs QM_GUARDED_BY(mLock) = kDefaultIdleTimeoutMs;
  uint32_t mNextThreadNumber QM_GUARDED_BY(mLock) = 1;
  bool mShutdown QM_GUARDED_BY(mLock) = false;
  // Threads waiting in Shutdown, woken as pool threads end.
  std::vector<RefPtr<nsThread>> mShutdownWaiters QM_GUARDED_BY(mLock);
};

#endif
