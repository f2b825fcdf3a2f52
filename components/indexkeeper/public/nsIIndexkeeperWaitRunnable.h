// A wait until the index has caught up with one path.
#ifndef nsIIndexkeeperWaitRunnable_h
#define nsIIndexkeeperWaitRunnable_h

#include "nsIRunnable.h"

#define NS_IINDEXKEEPERWAITRUNNABLE_IID \
  {0x9b0243c8, 0x44da, 0x44e0, {0x8d, 0xd3, 0xb8, 0x1b, 0x7d, 0xe1, 0xfa, 0x98}}

// Run () blocks until the requests pending for the path ahead of the wait's marker are done, or
// until its limits pass. Made by the index manager; run on the thread pool, never on the main
// thread; released on the main thread (the manager's request map hands its references there).
class nsIIndexkeeperWaitRunnable : public nsIRunnable {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IINDEXKEEPERWAITRUNNABLE_IID)
};

#endif
