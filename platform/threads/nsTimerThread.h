// The timer thread: one thread and a min-heap of the armed timers' deadlines.
#ifndef nsTimerThread_h
#define nsTimerThread_h

#include <atomic>
#include <cstdint>
#include <vector>

#include <prthread.h>

#include "CondVar.h"
#include "Mutex.h"
#include "RefPtr.h"

class nsTimerImpl;

// Keeps the deadline of every armed timer in a min-heap (each timer knows its place in it, so
// re-arming and cancelling are O(log n) and leave nothing behind) and, when a deadline passes,
// dispatches the timer's firing to its target. Runs on the monotonic clock, or on the virtual
// clock of nsTestClock, where Advance does the firing on the caller's thread.
//
// Any thread may arm and disarm. The heap holds a reference to each armed timer. Lock order: a
// timer's own lock, then this one; firings are dispatched with neither held. Started by
// NS_InitThreads, stopped by NS_ShutdownThreads; the object lives for the process.
class nsTimerThread {
 public:
  static nsTimerThread* Get();

  nsresult Start();
  // Stops the thread, then cancels every armed timer (dropping their callbacks).
  void Shutdown();

  // Arms aTimer (replacing an arming it had) to fire aDelay ms from now with aGeneration.
  // NS_ERROR_NOT_INITIALIZED when the thread is not running.
  nsresult Arm(nsTimerImpl* aTimer, uint64_t aGeneration, uint32_t aDelay);
  // Moves an armed timer's deadline to aDelay ms from now; nothing when it is not armed.
  void Rearm(nsTimerImpl* aTimer, uint32_t aDelay);
  void Disarm(nsTimerImpl* aTimer);

  uint64_t NowMs();
  void EnableTestClock();
  void DisableTestClock();
  bool TestClockEnabled() const { return mVirtual; }
  void Advance(uint32_t aMs);

 private:
  struct Entry {
    uint64_t mDeadline;
    uint64_t mSeq;
    uint64_t mGeneration;
    RefPtr<nsTimerImpl> mTimer;
  };
  struct Firing {
    RefPtr<nsTimerImpl> mTimer;
    uint64_t mGeneration;
  };

  static void ThreadFunc(void* aArg);
  void Run();
  uint64_t NowLocked() const QM_REQUIRES(mLock);
  // Takes the due entries (deadline <= aNow) into aOut in deadline order, rescheduling repeating
  // ones. aCatchUp: a repeating timer fires once per period passed (virtual time); else missed
  // periods are skipped (a stalled process does not get a burst).
  void CollectDueLocked(uint64_t aNow, bool aCatchUp, size_t aMax, std::vector<Firing>& aOut) QM_REQUIRES(mLock);
  static void Dispatch(std::vector<Firing>& aFirings);
  void Rebase(uint64_t aFrom, uint64_t aTo) QM_REQUIRES(mLock);

  bool Less(size_t aA, size_t aB) const QM_REQUIRES(mLock);
  void Place(size_t aIndex) QM_REQUIRES(mLock);
  void SiftUp(size_t aIndex) QM_REQUIRES(mLock);
  void SiftDown(size_t aIndex) QM_REQUIRES(mLock);
  void Fix(size_t aIndex) QM_REQUIRES(mLock);
  void RemoveAt(size_t aIndex) QM_REQUIRES(mLock);

  Mutex mLock{"nsTimerThread"};
  CondVar mCond{mLock, "nsTimerThread.cond"};
  // Guarded by mLock, as are the heap places kept in the timers.
  std::vector<Entry> mHeap QM_GUARDED_BY(mLock);
  uint64_t mNextSeq QM_GUARDED_BY(mLock) = 0;
  bool mRunning QM_GUARDED_BY(mLock) = false;
  PRThread* mThread = nullptr;
  // Written under mLock, read anywhere (NS_ClockNowMs).
  std::atomic<bool> mVirtual{false};
  std::atomic<uint64_t> mVirtualNow{0};
};

#endif
