// The idle collection hook: script garbage collected while the main thread's loop idles.
#ifndef nsQuillmarkIdleHook_h
#define nsQuillmarkIdleHook_h

#include <cstdint>

#include "nsError.h"

class nsIHelpersThreadState;
class nsIWeakReference;
class nsIXPConnect;

// nsQuillmarkIdleHook decides, after each idle pass of the main thread's loop, whether to ask
// the script engine for a collection (at most once a minute) or for a collection with a heap
// minimisation (at most every three minutes). It is off until Allow and again after Suspend.
// Main thread only; the stamps are plain members.
class nsQuillmarkIdleHook {
 public:
  // Both stamps to 0: the first idle pass after it collects and minimises at once.
  void Allow();
  // Off.
  void Suspend();
  // One pass of the loop ended; aEventWasProcessed tells whether it ran an event. aState (may be
  // null) holds the work back while script may not run; aXpconnect (may be null) collects.
  void AfterPass(bool aEventWasProcessed, nsIHelpersThreadState* aState, nsIXPConnect* aXpconnect);

 private:
  // Microseconds of the idle clock; negative: the hook is off.
  int64_t mCollectStamp = -1;
  int64_t mMinimizeStamp = -1;
};

// Registers on the main thread's event loop an observer that forwards every pass to the
// nsIThreadObserver behind aService while it lives. The thread holds its observers strongly;
// holding the service only weakly keeps the thread from keeping the module's singleton alive
// after its unload released it. Once the service is gone the forwarder takes itself off the
// thread at the next pass. Any thread (off the main thread the registration is dispatched).
nsresult NS_ObserveMainThreadWeakly(nsIWeakReference* aService);

#endif
