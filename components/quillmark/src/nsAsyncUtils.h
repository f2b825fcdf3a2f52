// One asynchronous result carried back to the thread that must call the script's callback.
#ifndef nsAsyncUtils_h
#define nsAsyncUtils_h

#include <functional>
#include <tuple>
#include <utility>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIRunnable.h"
#include "nsIThreadInternal.h"

// nsAsyncUtilsBase holds the result of one piece of pool work and the call that hands it to the
// script: the owner stores a method-call runnable in mCb (bound by reference to mResult and, in
// nsAsyncUtils, to the held values when it needs them), the worker writes mResult and dispatches
// the object once to the target thread, and Run makes the call there exactly once.
//
// On the main thread the call waits while the helpers service's state for the main thread is not
// 1 (script callbacks may not run yet): the object then registers itself as an observer of the
// main thread and makes the call after the first later event that finds the state at 1. Without
// the helpers service, without a state object, or when the state cannot be read, the call is
// made at once. Off the main thread (the files-dependencies caller's thread, a pool thread) it
// is always made at once.
//
// Threads: the worker writes mResult and the values before dispatching; the target thread reads
// them only after that, so nothing is locked. A waiting object is touched only on the main
// thread. The count is atomic; the object dies on the thread that drops it last, which is the
// target thread for everything dispatched there.
class nsAsyncUtilsBase : public nsIRunnable, public nsIThreadObserver {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIRUNNABLE
  NS_DECL_NSITHREADOBSERVER

  nsAsyncUtilsBase() = default;

  // Forgets the shared main-thread state object, so that the next check looks it up anew. The
  // module's unload procedure calls it on the main thread, when no object is waiting.
  static void ResetSharedState();

  // The worker's result; 0 until the worker writes it.
  nsresult mResult = NS_OK;
  // The stored call; cleared once it has run.
  nsCOMPtr<nsIRunnable> mCb;

 protected:
  virtual ~nsAsyncUtilsBase() = default;

 private:
  // Whether a callback may run on the main thread now (main thread only).
  static bool MayDeliverOnMainThread();
  // Runs and drops mCb; the call's result, NS_OK when there was none to run.
  nsresult Deliver();
};

// nsAsyncUtilsBase that also owns one value of each of T... (the callback's further arguments,
// or objects the pool work reads in place) until it is destroyed, after the delivery.
template <class... T>
class nsAsyncUtils final : public nsAsyncUtilsBase {
 public:
  nsAsyncUtils() = default;
  template <class... A>
  explicit nsAsyncUtils(A&&... aValues) : mValues(std::forward<A>(aValues)...) {}

  template <size_t I>
  auto& Get() {
    return std::get<I>(mValues);
  }

  std::tuple<T...> mValues;

 private:
  ~nsAsyncUtils() override = default;
};

class nsIEventTarget;

// Runs aWork on aPool, stores its result in aHolder's mResult and dispatches aHolder to the main
// thread. The pool thread hands its only reference over with that dispatch, so the holder and
// its stored call (and the script's listener behind it) are released on the main thread, never
// by the pool. When aPool refuses the work, its code is answered and the holder is released
// here, on the calling thread. aWork's captures die on the pool thread with the job.
nsresult NS_DispatchPoolWork(nsIEventTarget* aPool, std::function<nsresult()> aWork,
                             RefPtr<nsAsyncUtilsBase> aHolder);

#endif
