// Tests of the thread pool: identity, order, growth under blocking events, idle exit, shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <prthread.h>

#include "CondVar.h"
#include "Mutex.h"
#include "QmTestSupport.h"
#include "ThreadsTestUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadPool.h"
#include "nsThreadUtils.h"

using threadstest::nsCountedRunnable;
using threadstest::SpinUntil;

namespace {

// A private pool, so that limits and time-outs set by a test do not reach other users.
RefPtr<nsThreadPool> NewPool() {
  RefPtr<nsThreadPool> pool = new nsThreadPool();
  EXPECT_EQ(pool->Init(), NS_OK);
  return pool;
}

}  // namespace

TEST(ThreadPool, ServiceIsOneObjectAndKnowsItsThreads) {
  nsCOMPtr<nsIThreadPool> pool = do_GetService(NS_THREADPOOL_CONTRACTID);
  nsCOMPtr<nsIThreadPool> again = do_GetService(NS_THREADPOOL_CONTRACTID);
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool, again);
  uint32_t limit = 0;
  EXPECT_EQ(pool->GetThreadLimit(&limit), NS_OK);
  EXPECT_GE(limit, 16u);

  bool onPool = true;
  EXPECT_EQ(pool->IsOnCurrentThread(&onPool), NS_OK);
  EXPECT_FALSE(onPool);
  std::string name;
  bool otherPoolSaysYes = true;
  RefPtr<nsThreadPool> other = NewPool();
  nsCOMPtr<nsIRunnable> probe = NS_NewRunnableFunction([&] {
    pool->IsOnCurrentThread(&onPool);
    other->IsOnCurrentThread(&otherPoolSaysYes);
    name = PR_GetThreadName(PR_GetCurrentThread());
  });
  ASSERT_EQ(pool->Dispatch(probe, NS_DISPATCH_SYNC), NS_OK);
  EXPECT_TRUE(onPool);
  EXPECT_FALSE(otherPoolSaysYes);
  EXPECT_EQ(name.rfind("TalvoPool #", 0), 0u) << name;
  EXPECT_EQ(other->Shutdown(), NS_OK);
}

TEST(ThreadPool, OneThreadRunsEventsInDispatchOrder) {
  RefPtr<nsThreadPool> pool = NewPool();
  ASSERT_EQ(pool->SetThreadLimit(1), NS_OK);
  std::mutex lock;
  std::vector<int> order;
  for (int i = 0; i < 50; ++i) {
    nsCOMPtr<nsIRunnable> event = NS_NewRunnableFunction([&, i] {
      std::lock_guard<std::mutex> guard(lock);
      order.push_back(i);
    });
    ASSERT_EQ(pool->Dispatch(event, NS_DISPATCH_NORMAL), NS_OK);
  }
  EXPECT_EQ(pool->Shutdown(), NS_OK);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(ThreadPool, BlockingEventsDoNotStarveLaterOnes) {
  // Each of the first events waits for the last one; that can only run if the pool grows past
  // every busy thread.
  RefPtr<nsThreadPool> pool = NewPool();
  constexpr int kWaiters = 12;
  Mutex lock("test");
  CondVar cond(lock, "test");
  bool released = false;
  std::atomic<int> finished{0};
  for (int i = 0; i < kWaiters; ++i) {
    nsCOMPtr<nsIRunnable> waiter = NS_NewRunnableFunction([&] {
      MutexAutoLock guard(lock);
      while (!released) cond.Wait();
      ++finished;
    });
    ASSERT_EQ(pool->Dispatch(waiter, NS_DISPATCH_NORMAL), NS_OK);
  }
  nsCOMPtr<nsIRunnable> releaser = NS_NewRunnableFunction([&] {
    MutexAutoLock guard(lock);
    released = true;
    cond.NotifyAll();
  });
  ASSERT_EQ(pool->Dispatch(releaser, NS_DISPATCH_NORMAL), NS_OK);
  EXPECT_EQ(pool->Shutdown(), NS_OK);
  EXPECT_EQ(finished, kWaiters);
}

// Bursts from several threads at once, events that dispatch more events and events that block
// until the last burst is in: each runs exactly once and Shutdown waits for all of them.
struct BurstState {
  nsThreadPool* pool;
  std::atomic<int> runs{0}, destroyed{0}, spawned{0};
  std::atomic<bool> allIn{false};
};
constexpr int kProducers = 4, kPerProducer = 2000, kSpawnEvery = 100;

void Produce(void* aState) {
  auto* state = static_cast<BurstState*>(aState);
  for (int i = 0; i < kPerProducer; ++i) {
    if (i % kSpawnEvery == 0) {
      RefPtr<nsThreadPool> pool = state->pool;
      nsCOMPtr<nsIRunnable> spawner = NS_NewRunnableFunction([pool, state] {
        EXPECT_EQ(pool->Dispatch(new nsCountedRunnable(&state->runs, &state->destroyed), NS_DISPATCH_NORMAL), NS_OK);
        state->spawned.fetch_add(1);
      });
      EXPECT_EQ(state->pool->Dispatch(spawner, NS_DISPATCH_NORMAL), NS_OK);
    }
    EXPECT_EQ(state->pool->Dispatch(new nsCountedRunnable(&state->runs, &state->destroyed), NS_DISPATCH_NORMAL),
              NS_OK);
  }
}

TEST(ThreadPool, BurstsFromManyThreadsRunEachEventOnce) {
  RefPtr<nsThreadPool> pool = NewPool();
  ASSERT_EQ(pool->SetThreadLimit(6), NS_OK);
  BurstState state;
  state.pool = pool;
  for (int i = 0; i < 3; ++i) {
    nsCOMPtr<nsIRunnable> blocker = NS_NewRunnableFunction([&] { SpinUntil([&] { return state.allIn.load(); }); });
    ASSERT_EQ(pool->Dispatch(blocker, NS_DISPATCH_NORMAL), NS_OK);
  }
  std::vector<PRThread*> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.push_back(
        PR_CreateThread(PR_USER_THREAD, Produce, &state, PR_PRIORITY_NORMAL, PR_GLOBAL_THREAD, PR_JOINABLE_THREAD, 0));
    ASSERT_TRUE(producers.back());
  }
  for (PRThread* producer : producers) PR_JoinThread(producer);
  state.allIn = true;
  // Dispatches from inside events are refused once Shutdown began, so it waits for the last.
  const int spawned = kProducers * (kPerProducer / kSpawnEvery);
  SpinUntil([&] { return state.spawned == spawned; });
  EXPECT_EQ(pool->Shutdown(), NS_OK);
  EXPECT_EQ(state.runs, kProducers * kPerProducer + spawned);
  EXPECT_EQ(state.destroyed, state.runs.load());
}

TEST(ThreadPool, ThreadsThatEndWhenIdleAreReplaced) {
  RefPtr<nsThreadPool> pool = NewPool();
  // Threads end as soon as the queue is empty, so every wave races thread ends against
  // dispatches.
  pool->SetIdleTimeout(0);
  std::atomic<int> runs{0}, destroyed{0};
  for (int wave = 0; wave < 20; ++wave) {
    for (int i = 0; i < 10; ++i) {
      ASSERT_EQ(pool->Dispatch(new nsCountedRunnable(&runs, &destroyed), NS_DISPATCH_NORMAL), NS_OK);
    }
    SpinUntil([&] { return runs == (wave + 1) * 10; });
  }
  EXPECT_EQ(pool->Shutdown(), NS_OK);
  EXPECT_EQ(runs, 200);
  EXPECT_EQ(destroyed, 200);
}

TEST(ThreadPool, ShutdownFinishesQueuedEventsThenRefuses) {
  RefPtr<nsThreadPool> pool = NewPool();
  ASSERT_EQ(pool->SetThreadLimit(2), NS_OK);
  std::atomic<int> runs{0}, destroyed{0};
  bool mainRan = false;
  // A queued event that needs the main thread while Shutdown waits there.
  nsCOMPtr<nsIRunnable> needsMain = NS_NewRunnableFunction([&] {
    nsCOMPtr<nsIRunnable> onMain = NS_NewRunnableFunction([&] { mainRan = true; });
    EXPECT_EQ(NS_DispatchToMainThread(onMain, NS_DISPATCH_SYNC), NS_OK);
  });
  ASSERT_EQ(pool->Dispatch(needsMain, NS_DISPATCH_NORMAL), NS_OK);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(pool->Dispatch(new nsCountedRunnable(&runs, &destroyed), NS_DISPATCH_NORMAL), NS_OK);
  }
  EXPECT_EQ(pool->Shutdown(), NS_OK);
  EXPECT_TRUE(mainRan);
  EXPECT_EQ(runs, 20);
  EXPECT_EQ(pool->Dispatch(new nsCountedRunnable(&runs, &destroyed), NS_DISPATCH_NORMAL),
            NS_ERROR_UNEXPECTED);
  EXPECT_EQ(runs, 20);
  EXPECT_EQ(destroyed, 21);
  // Shutting down again changes nothing.
  EXPECT_EQ(pool->Shutdown(), NS_OK);
}

TEST(ThreadPool, RefusesMisuse) {
  RefPtr<nsThreadPool> pool = NewPool();
  EXPECT_EQ(pool->SetThreadLimit(0), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(pool->Dispatch(nullptr, NS_DISPATCH_NORMAL), NS_ERROR_INVALID_ARG);
  nsresult fromInside = NS_OK;
  nsCOMPtr<nsIRunnable> inside = NS_NewRunnableFunction([&] { fromInside = pool->Shutdown(); });
  ASSERT_EQ(pool->Dispatch(inside, NS_DISPATCH_SYNC), NS_OK);
  EXPECT_EQ(fromInside, NS_ERROR_UNEXPECTED);
  EXPECT_EQ(pool->Shutdown(), NS_OK);
}
