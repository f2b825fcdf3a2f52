// The script's wait runnable: one wait of the indexer for one path, run on the thread pool.
#ifndef nsQuillmarkAsyncRunnable_h
#define nsQuillmarkAsyncRunnable_h

#include <atomic>

#include "RefPtr.h"
#include "nsIQuillmarkAsyncRunnable.h"

class nsAsyncUtilsBase;
class nsIIndexkeeperWaitRunnable;

// Made on a pool thread by the service's AsyncCreateWaitRunnableImpl around the wait object of
// the indexer's wait manager, which it takes over. Script calls AsyncRun on the main thread; the
// wait runs on the pool and the listener is answered (and released) on the main thread.
//
// The wait object is taken by an atomic exchange, so of two AsyncRun calls whose pool steps
// overlap exactly one waits; the other, like every later call, answers NS_OK without waiting.
class nsQuillmarkAsyncRunnable final : public nsIQuillmarkAsyncRunnable {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIQUILLMARKASYNCRUNNABLE

  // Takes aWait over (the reference the caller held); aWait may be null (a spent runnable).
  explicit nsQuillmarkAsyncRunnable(already_AddRefed<nsIIndexkeeperWaitRunnable> aWait);

  // Pool thread: runs the wait once and answers its result (NS_OK when already spent).
  nsresult AsyncRunImpl();

 private:
  ~nsQuillmarkAsyncRunnable();

  std::atomic<nsIIndexkeeperWaitRunnable*> mWait;  // owned: one reference, dropped after its wait
};

#endif
