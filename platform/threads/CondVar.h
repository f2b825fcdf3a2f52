// A condition variable bound to one Mutex.
#ifndef CondVar_h
#define CondVar_h

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>

#include <prinrval.h>

#include "Mutex.h"
#include "nsError.h"
#include "nsTestClock.h"

// aStartMs + aDurationMs on the timers' clock, saturating at the largest time instead of
// wrapping, so that a huge limit means "as good as never" rather than "already passed".
inline uint64_t NS_DeadlineAfterMs(uint64_t aStartMs, uint64_t aDurationMs) {
  return aDurationMs > UINT64_MAX - aStartMs ? UINT64_MAX : aStartMs + aDurationMs;
}

// Lets threads wait, with the bound Mutex held, until another thread changes the state that the
// mutex guards and notifies. Waits may end spuriously or by time-out without telling which, so
// callers test their condition in a loop. Any thread; the Mutex must outlive the CondVar.
class CondVar {
 public:
  CondVar(Mutex& aLock, const char* aName = nullptr) : mLock(aLock), mName(aName) {}
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // Waits with the bound lock held on entry and on return. PR_INTERVAL_NO_TIMEOUT (the default)
  // waits until notified.
  nsresult Wait(PRIntervalTime aTimeout = PR_INTERVAL_NO_TIMEOUT) {
    if (aTimeout == PR_INTERVAL_NO_TIMEOUT) {
      std::unique_lock<std::mutex> lock(mLock.mMutex, std::adopt_lock);
      mCond.wait(lock);
      lock.release();
      return NS_OK;
    }
    return Wait(std::chrono::microseconds(PR_IntervalToMicroseconds(aTimeout)));
  }
  template <class Rep, class Period>
  nsresult Wait(std::chrono::duration<Rep, Period> aTimeout) {
    std::unique_lock<std::mutex> lock(mLock.mMutex, std::adopt_lock);
    mCond.wait_for(lock, aTimeout);
    lock.release();
    return NS_OK;
  }

  // Waits with the bound lock held until notified or until NS_ClockNowMs() reaches aDeadlineMs,
  // so that bounded waits follow the timers' clock: while the test clock is on, only a
  // notification or an Advance past the deadline ends the wait (the virtual time is looked at
  // again every few real milliseconds, as Advance does not know the waiters). NS_OK when
  // notified (or woken spuriously), NS_ERROR_NET_TIMEOUT once the deadline has passed.
  nsresult WaitUntilMs(uint64_t aDeadlineMs) {
    std::unique_lock<std::mutex> lock(mLock.mMutex, std::adopt_lock);
    nsresult rv = NS_OK;
    for (;;) {
      const uint64_t now = NS_ClockNowMs();
      if (now >= aDeadlineMs) {
        rv = NS_ERROR_NET_TIMEOUT;
        break;
      }
      const bool virtualTime = nsTestClock::IsEnabled();
      const uint64_t slice = virtualTime ? kVirtualPollMs : std::min<uint64_t>(aDeadlineMs - now, kMaxSliceMs);
      if (mCond.wait_for(lock, std::chrono::milliseconds(slice)) == std::cv_status::no_timeout) break;
      if (!virtualTime && NS_ClockNowMs() >= aDeadlineMs) {
        rv = NS_ERROR_NET_TIMEOUT;
        break;
      }
    }
    lock.release();
    return rv;
  }

  void Notify() { mCond.notify_one(); }
  void NotifyAll() { mCond.notify_all(); }
  const char* Name() const { return mName; }

 private:
  static constexpr uint64_t kVirtualPollMs = 2;
  static constexpr uint64_t kMaxSliceMs = 3600 * 1000;
  Mutex& mLock;
  std::condition_variable mCond;
  const char* mName;
};

#endif
