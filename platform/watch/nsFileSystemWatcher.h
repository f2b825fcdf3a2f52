// The inotify file-system watcher: a reader thread that keeps the watches and a snapshot of the
// tree, and an ordered delivery of the changes to the listener on the event target.
#ifndef nsFileSystemWatcher_h
#define nsFileSystemWatcher_h

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "nsCOMPtr.h"
#include "nsISystemFileSystemWatcher.h"

struct nsWatchState;

// Watch, Start, Stop and SetEventTarget may be called on any thread; the object's own fields are
// guarded by mMutex. What the threads share lives in an nsWatchState that each of them holds,
// so that a delivery still in a listener call when Stop returns finds it alive.
class nsFileSystemWatcher final : public nsISystemFileSystemWatcher, public nsISystemFileSystemWatcher2 {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSISYSTEMFILESYSTEMWATCHER
  NS_DECL_NSISYSTEMFILESYSTEMWATCHER2

  nsFileSystemWatcher();

  // For tests: SuspendForTest stops the reader from reading the system's events, so that the
  // changes made meanwhile pile up; InjectOverflow then drops them, as an overflow of the
  // system's queue would, and the reader rescans and resumes.
  void SuspendForTest();
  void InjectOverflow();

 private:
  ~nsFileSystemWatcher();
  nsresult StopLocked();

  std::mutex mMutex;
  nsCOMPtr<nsISystemFileSystemListener2> mListener;
  nsCOMPtr<nsIEventTarget> mTarget;
  std::string mRoot;  // the folder's native path, ending in "/"
  nsString mRootSpec;
  bool mRecursive = true;
  std::shared_ptr<nsWatchState> mState;  // while started
  std::thread mReader;
  std::thread mDelivery;  // only without an event target
};

#endif
