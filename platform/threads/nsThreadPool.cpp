// The thread pool: one queue, threads started on demand up to a limit, idle threads ending.
#include "nsThreadPool.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "nsDebug.h"
#include "nsThread.h"
#include "nsThreadManager.h"

struct nsThreadPool::ThreadStart {
  RefPtr<nsThreadPool> mPool;
  std::string mName;
};

NS_IMPL_ISUPPORTS(nsThreadPool, nsIThreadPool, nsIEventTarget)

uint32_t nsThreadPool::DefaultThreadLimit() {
  const uint32_t cpus = std::thread::hardware_concurrency();
  return std::max<uint32_t>(16, 4 * cpus);
}

nsThreadPool::nsThreadPool() : mThreadLimit(DefaultThreadLimit()) {}

nsThreadPool::~nsThreadPool() {
  // Only reached after Shutdown (the manager holds the pool until then) or for a pool that never
  // ran a thread, so what is left has finished and joins at once.
  std::vector<PRThread*> ended;
  {
    MutexAutoLock lock(mLock);
    ended.swap(mEndedThreads);
  }
  PRThread* self = PR_GetCurrentThread();
  for (PRThread* thread : ended) {
    if (thread != self) PR_JoinThread(thread);
  }
}

nsresult nsThreadPool::Init() { return nsThreadManager::Get()->AddPool(this); }

void nsThreadPool::SetIdleTimeout(uint32_t aMs) {
  MutexAutoLock lock(mLock);
  mIdleTimeoutMs = aMs;
  mEventsAvailable.NotifyAll();
}

NS_IMETHODIMP nsThreadPool::GetThreadLimit(uint32_t* aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  MutexAutoLock lock(mLock);
  *aResult = mThreadLimit;
  return NS_OK;
}

NS_IMETHODIMP nsThreadPool::SetThreadLimit(uint32_t aValue) {
  if (aValue == 0) {
    NS_WARNING("nsThreadPool::SetThreadLimit(0): a pool without threads would never run an event");
    return NS_ERROR_INVALID_ARG;
  }
  MutexAutoLock lock(mLock);
  mThreadLimit = aValue;
  // Idle threads above the new limit end.
  mEventsAvailable.NotifyAll();
  return NS_OK;
}

NS_IMETHODIMP nsThreadPool::IsOnCurrentThread(bool* aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  *aResult = nsThread::CurrentPool() == this;
  return NS_OK;
}

NS_IMETHODIMP nsThreadPool::Dispatch(nsIRunnable* aEvent, uint32_t aFlags) {
  if (!aEvent) return NS_ERROR_INVALID_ARG;
  // Held from here on, so that a refused fresh event is freed rather than leaked.
  nsCOMPtr<nsIRunnable> event(aEvent);
  if (aFlags != NS_DISPATCH_NORMAL && aFlags != NS_DISPATCH_SYNC) {
    NS_WARNING("nsThreadPool::Dispatch: unknown flags");
    return NS_ERROR_INVALID_ARG;
  }
  if (aFlags == NS_DISPATCH_SYNC) {
    return NS_DispatchAndWait(event, [this](nsCOMPtr<nsIRunnable>&& aWrapped) {
      return PutEvent(std::move(aWrapped));
    });
  }
  return PutEvent(std::move(event));
}

nsresult nsThreadPool::PutEvent(nsCOMPtr<nsIRunnable>&& aEvent) {
  std::vector<PRThread*> ended;
  nsCOMPtr<nsIRunnable> refused;
  nsresult rv = NS_OK;
  bool wake = false;
  {
    MutexAutoLock lock(mLock);
    if (mShutdown) {
      rv = NS_ERROR_UNEXPECTED;
    } else {
      mEvents.push_back(std::move(aEvent));
      // Each queued event needs a thread of its own that is sure to look at the queue: one woken
      // for it (one waiter per event), or one awake between events, or a new one. A thread inside
      // an event does not count, since that event may be waiting for this one; so a thread is
      // started only when no thread waits and the queue has grown past those that will look.
      if (mEvents.size() > size_t(mWakeupsOwed) + mSearchingCount) {
        if (mWaitingCount > mWakeupsOwed) {
          ++mWakeupsOwed;
          wake = true;
        } else if (mThreadCount < mThreadLimit && mStartingCount == 0) {
          nsresult startRv = StartThreadLocked();
          if (NS_FAILED(startRv) && mThreadCount == 0) {
            // Nobody would ever run it.
            refused = std::move(mEvents.back());
            mEvents.pop_back();
            rv = startRv;
          }
        }
      }
    }
    if (!mEndedThreads.empty()) ended.swap(mEndedThreads);
  }
  // Notified after the lock is let go, so that the woken thread does not wake only to wait for
  // the lock. The waiter counted above cannot have gone meanwhile: it leaves only by taking a
  // wake-up or by its time-out, and either way it looks at the queue first.
  if (wake) mEventsAvailable.Notify();
  // Threads that ended are joined here, outside the lock, by whoever comes next; they are past
  // their last event, so this does not wait long.
  for (PRThread* thread : ended) PR_JoinThread(thread);
  if (rv == NS_ERROR_UNEXPECTED) NS_WARNING("nsThreadPool::Dispatch after Shutdown");
  return rv;
}

nsresult nsThreadPool::StartThreadLocked() {
  auto* start = new ThreadStart{this, "TalvoPool #" + std::to_string(mNextThreadNumber)};
  PRThread* thread = PR_CreateThread(PR_USER_THREAD, ThreadFunc, start, PR_PRIORITY_NORMAL,
                                     PR_GLOBAL_THREAD, PR_JOINABLE_THREAD, 0);
  if (!thread) {
    // The pool reference in `start` is dropped with the lock held; the caller holds another.
    delete start;
    NS_WARNING("nsThreadPool: PR_CreateThread failed");
    return NS_ERROR_OUT_OF_MEMORY;
  }
  ++mNextThreadNumber;
  ++mThreadCount;
  ++mSearchingCount;
  ++mStartingCount;
  mLiveThreads.push_back(thread);
  return NS_OK;
}

void nsThreadPool::ThreadFunc(void* aArg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(aArg));
  RefPtr<nsThreadPool> pool = std::move(start->mPool);
  PR_SetCurrentThreadName(start->mName.c_str());
  RefPtr<nsThread> thread = new nsThread(nsThread::Kind::kPool, start->mName);
  start.reset();
  thread->BindToCurrentThread(pool);
  pool->RunThread(thread);
  // Events dispatched to this very thread still run before it goes.
  thread->CloseAndDrain();
  thread->Unbind();
  thread = nullptr;
  pool->ThreadEnded();
}

void nsThreadPool::RunThread(nsThread* aThread) {
  using Clock = std::chrono::steady_clock;
  // A new thread was counted as searching, and as starting, when it was started.
  bool counted = true;
  bool starting = true;
  bool wake = false;
  for (;;) {
    nsCOMPtr<nsIRunnable> event;
    {
      MutexAutoLock lock(mLock);
      if (!counted) ++mSearchingCount;
      if (starting) {
        starting = false;
        --mStartingCount;
      }
      // The clock is read only by a thread that has to wait.
      Clock::time_point idleSince;
      bool idle = false;
      while (mEvents.empty()) {
        if (mShutdown || mThreadCount > mThreadLimit) break;
        if (!idle) {
          idle = true;
          idleSince = Clock::now();
        }
        const auto idleFor = Clock::now() - idleSince;
        const auto timeout = std::chrono::milliseconds(mIdleTimeoutMs);
        if (idleFor >= timeout) break;
        --mSearchingCount;
        ++mWaitingCount;
        mEventsAvailable.Wait(timeout - idleFor);
        --mWaitingCount;
        // Whoever wakes uses up a wake-up, also a thread woken spuriously or by its time-out: it
        // searches now, which is what the wake-up was for, and a thread still asleep that was
        // sent one wakes all the same.
        if (mWakeupsOwed > 0) --mWakeupsOwed;
        ++mSearchingCount;
      }
      --mSearchingCount;
      if (mEvents.empty()) {
        // From here on this thread takes no events; a dispatch that comes now starts another.
        --mThreadCount;
        return;
      }
      event = std::move(mEvents.front());
      mEvents.pop_front();
      counted = false;
      // This thread no longer looks at the queue: what is left needs other threads. Threads
      // start one at a time (a dispatch starts none while one is starting), and each started
      // thread hands on the start here; so a burst of short events grows the pool only as far
      // as the queue outlasts each start, while events that block for later ones still get a
      // thread each.
      if (mEvents.size() > size_t(mWakeupsOwed) + mSearchingCount) {
        if (mWaitingCount > mWakeupsOwed) {
          ++mWakeupsOwed;
          wake = true;
        } else if (mThreadCount < mThreadLimit && mStartingCount == 0) {
          // A failure leaves this thread to take the events in turn.
          (void)StartThreadLocked();
        }
      }
    }
    if (wake) {
      wake = false;
      mEventsAvailable.Notify();
    }
    event->Run();
    event = nullptr;
    bool pending = false;
    while (NS_SUCCEEDED(aThread->HasPendingEvents(&pending)) && pending) {
      aThread->ProcessNextEvent(false, nullptr);
    }
  }
}

void nsThreadPool::ThreadEnded() {
  std::vector<RefPtr<nsThread>> waiters;
  {
    MutexAutoLock lock(mLock);
    PRThread* self = PR_GetCurrentThread();
    auto it = std::find(mLiveThreads.begin(), mLiveThreads.end(), self);
    if (it != mLiveThreads.end()) mLiveThreads.erase(it);
    mEndedThreads.push_back(self);
    waiters = mShutdownWaiters;
    mThreadEndedCond.NotifyAll();
  }
  for (auto& waiter : waiters) waiter->Wake();
}

NS_IMETHODIMP nsThreadPool::Shutdown() {
  if (nsThread::CurrentPool() == this) {
    NS_WARNING("nsThreadPool::Shutdown on one of the pool's own threads");
    return NS_ERROR_UNEXPECTED;
  }
  RefPtr<nsThread> current = nsThread::GetOrMakeCurrent();
  std::vector<PRThread*> ended;
  {
    MutexAutoLock lock(mLock);
    mShutdown = true;
    mEventsAvailable.NotifyAll();
    if (current) mShutdownWaiters.push_back(current);
  }
  // The queued events finish first. Waiting in our own loop lets them dispatch back to us, also
  // synchronously.
  for (;;) {
    {
      MutexAutoLock lock(mLock);
      if (mLiveThreads.empty()) {
        ended.swap(mEndedThreads);
        auto it = std::find(mShutdownWaiters.begin(), mShutdownWaiters.end(), current);
        if (it != mShutdownWaiters.end()) mShutdownWaiters.erase(it);
        break;
      }
      if (!current) {
        mThreadEndedCond.Wait();
        continue;
      }
    }
    current->ProcessNextEvent(true, nullptr);
  }
  for (PRThread* thread : ended) PR_JoinThread(thread);
  nsThreadManager::Get()->RemovePool(this);
  return NS_OK;
}
