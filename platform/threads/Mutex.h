// A plain lock with its scope guards.
#ifndef Mutex_h
#define Mutex_h

#include <mutex>

#include "nsThreadSafety.h"

class CondVar;

// A non-re-entrant lock for state shared between threads. Any thread; a thread that locks it
// twice deadlocks, so use ReentrantMonitor where a call can come back into its owner. Held by
// value by its user; not copyable. Backed by std::mutex, which ThreadSanitizer understands and
// which cannot fail to be made.
class QM_CAPABILITY("mutex") Mutex {
 public:
  explicit Mutex(const char* aName = nullptr) : mName(aName) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() QM_ACQUIRE() { mMutex.lock(); }
  void Unlock() QM_RELEASE() { mMutex.unlock(); }
  const char* Name() const { return mName; }

 private:
  friend class CondVar;
  std::mutex mMutex;
  const char* mName;
};

// Holds aLock for the guard's scope.
class QM_SCOPED_CAPABILITY MutexAutoLock {
 public:
  explicit MutexAutoLock(Mutex& aLock) QM_ACQUIRE(aLock) : mLock(aLock) { mLock.Lock(); }
  ~MutexAutoLock() QM_RELEASE() { mLock.Unlock(); }
  MutexAutoLock(const MutexAutoLock&) = delete;
  MutexAutoLock& operator=(const MutexAutoLock&) = delete;

 private:
  Mutex& mLock;
};

// Releases a held aLock for the guard's scope (to call out without the lock), then takes it
// again.
// Not annotated: the clang we build with cannot model a guard that gives a lock back for its
// scope, so to the analysis the lock stays held there (nothing is reported inside the scope).
class MutexAutoUnlock {
 public:
  explicit MutexAutoUnlock(Mutex& aLock) QM_NO_THREAD_SAFETY_ANALYSIS : mLock(aLock) { mLock.Unlock(); }
  ~MutexAutoUnlock() QM_NO_THREAD_SAFETY_ANALYSIS { mLock.Lock(); }
  MutexAutoUnlock(const MutexAutoUnlock&) = delete;
  MutexAutoUnlock& operator=(const MutexAutoUnlock&) = delete;

 private:
  Mutex& mLock;
};

#endif
