// Small helpers shared by the tests of the threads area.
#ifndef ThreadsTestUtils_h
#define ThreadsTestUtils_h

#include <atomic>
#include <chrono>
#include <thread>
#include <functional>

#include "QmTestSupport.h"
#include "nsThreadUtils.h"

namespace threadstest {

// A runnable that counts its destruction, to tell a freed event from a leaked one.
class nsCountedRunnable final : public nsRunnable {
 public:
  nsCountedRunnable(std::atomic<int>* aRuns, std::atomic<int>* aDestroyed)
      : mRuns(aRuns), mDestroyed(aDestroyed) {}
  NS_IMETHOD Run() override {
    if (mRuns) ++*mRuns;
    return NS_OK;
  }

 private:
  ~nsCountedRunnable() override {
    if (mDestroyed) ++*mDestroyed;
  }
  std::atomic<int>* mRuns;
  std::atomic<int>* mDestroyed;
};

// Runs the calling thread's events until aDone answers true. Polls rather than waits, so that a
// condition set by another thread without an event to the caller still ends it.
inline void SpinUntil(const std::function<bool()>& aDone) { EXPECT_TRUE(qmtest::SpinUntil(aDone)); }

}  // namespace threadstest

#endif
