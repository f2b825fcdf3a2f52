// A re-entrant monitor: a lock its owner may take again, with wait and notify.
#ifndef ReentrantMonitor_h
#define ReentrantMonitor_h

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <prinrval.h>

#include "nsError.h"
#include "nsThreadSafety.h"

// A lock that the owning thread may enter again (each Enter matched by an Exit), with
// Wait/Notify on the monitor itself. Wait gives up every level of the owner's entries while it
// waits and restores them before it returns, so a caller deep in nested calls can wait without
// knowing how often it entered. Any thread; Wait, Notify and NotifyAll only by the owner (else
// NS_ERROR_UNEXPECTED). Held by value by its user; not copyable.
class QM_CAPABILITY("monitor") ReentrantMonitor {
 public:
  explicit ReentrantMonitor(const char* aName = nullptr) : mName(aName) {}
  ReentrantMonitor(const ReentrantMonitor&) = delete;
  ReentrantMonitor& operator=(const ReentrantMonitor&) = delete;

  void Enter() QM_ACQUIRE();
  // Leaves one level; leaving a monitor the caller does not own changes nothing.
  void Exit() QM_RELEASE();
  // Waits until notified or aTimeout passed (PR_INTERVAL_NO_TIMEOUT, the default: no limit).
  // May end spuriously; callers re-test their condition.
  nsresult Wait(PRIntervalTime aTimeout = PR_INTERVAL_NO_TIMEOUT);
  nsresult Wait(std::chrono::milliseconds aTimeout);
  nsresult Notify();
  nsresult NotifyAll();

  const char* Name() const { return mName; }

 private:
  // Waits for the notification; with aTimed the wait ends by aDeadline at the latest.
  nsresult WaitUntil(bool aTimed, std::chrono::steady_clock::time_point aDeadline);
  bool OwnedByCaller() const { return mEntries > 0 && mOwner == std::this_thread::get_id(); }

  std::mutex mMutex;
  // Signalled when the monitor becomes free (for Enter and for waiters taking it back).
  std::condition_variable mFree;
  // Signalled by Notify/NotifyAll.
  std::condition_variable mNotified;
  // Owner and depth, guarded by mMutex; mEntries == 0 means free.
  std::thread::id mOwner;
  uint32_t mEntries = 0;
  const char* mName;
};

class QM_SCOPED_CAPABILITY ReentrantMonitorAutoEnter {
 public:
  explicit ReentrantMonitorAutoEnter(ReentrantMonitor& aMonitor) QM_ACQUIRE(aMonitor) : mMonitor(aMonitor) {
    mMonitor.Enter();
  }
  ~ReentrantMonitorAutoEnter() QM_RELEASE() { mMonitor.Exit(); }
  ReentrantMonitorAutoEnter(const ReentrantMonitorAutoEnter&) = delete;
  ReentrantMonitorAutoEnter& operator=(const ReentrantMonitorAutoEnter&) = delete;

  nsresult Wait(PRIntervalTime aTimeout = PR_INTERVAL_NO_TIMEOUT) { return mMonitor.Wait(aTimeout); }
  nsresult Notify() { return mMonitor.Notify(); }
  nsresult NotifyAll() { return mMonitor.NotifyAll(); }

 private:
  ReentrantMonitor& mMonitor;
};

// Leaves an entered monitor for the guard's scope (one level), then enters it again.
// Not annotated, as MutexAutoUnlock: to the analysis the monitor stays entered in the scope.
class ReentrantMonitorAutoExit {
 public:
  explicit ReentrantMonitorAutoExit(ReentrantMonitor& aMonitor) QM_NO_THREAD_SAFETY_ANALYSIS : mMonitor(aMonitor) {
    mMonitor.Exit();
  }
  ~ReentrantMonitorAutoExit() QM_NO_THREAD_SAFETY_ANALYSIS { mMonitor.Enter(); }
  ReentrantMonitorAutoExit(const ReentrantMonitorAutoExit&) = delete;
  ReentrantMonitorAutoExit& operator=(const ReentrantMonitorAutoExit&) = delete;

 private:
  ReentrantMonitor& mMonitor;
};

#endif
