// The inotify file-system watcher: a reader thread that keeps the watches and a snapshot of the
// tree, and an ordered delivery of the changes to the listener on the event target.
#include "nsFileSystemWatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "nsIFile.h"
#include "nsIFileProtocolHandler.h"
#include "nsLogSink.h"
#include "nsNetUtil.h"
#include "nsThreadUtils.h"

namespace {

constexpr const char* kLogger = "watch";
// How long a rename's first half waits for its second before it counts as a move out.
constexpr int kMovePairWindowMs = 25;
// Folders deeper than this below the root are neither watched nor scanned.
constexpr int kMaxDepth = 128;
// Listener calls made by one delivery event before it yields its pool thread.
constexpr int kDeliveryBatch = 64;
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

void LogLine(int32_t aLine, const std::string& aWhat, nsresult aRv) {
  NS_LogFailureWithCode(kLogger, __FILE__, aLine, "nsFileSystemWatcher", aWhat, aRv);
}

// Whether aText is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(const std::string& aText) {
  static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  size_t i = 0;
  while (i < aText.size()) {
    unsigned char c = aText[i];
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= aText.size()) return false;
    uint32_t code = extra == 0 ? c : extra == 1 ? (c & 0x1f) : extra == 2 ? (c & 0x0f) : (c & 0x07);
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = aText[i + k];
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    if (code < kMin[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += extra + 1;
  }
  return true;
}

nsString ToUtf16(const std::string& aText) {
  return NS_ConvertUTF8toUTF16(nsDependentCString(aText.c_str()));
}

}  // namespace

// One change for the listener.
struct nsWatchEvent {
  enum Kind { Started, Stopped, Error, Added, Removed, Changed, Moved } mKind = Started;
  std::string mPath;
  std::string mDestination;
  nsresult mStatus = NS_OK;
  std::string mMessage;
};

// What the reader, the delivery and the watcher object share. The delivery fields are guarded
// by mMutex; mStopPipe's ends are written once before the threads start.
struct nsWatchState : std::enable_shared_from_this<nsWatchState> {
  nsCOMPtr<nsISystemFileSystemListener2> mListener;
  nsCOMPtr<nsIEventTarget> mTarget;
  std::string mRoot;
  nsString mRootSpec;
  bool mRecursive = true;
  // Commands to the reader: 'q' stops it; for tests, 's' suspends reading the system's events
  // and 'o' acts as an overflow (the events queued meanwhile are dropped, the tree rescanned).
  int mStopPipe[2] = {-1, -1};

  std::mutex mMutex;
  std::condition_variable mWake;
  std::deque<nsWatchEvent> mQueue;
  bool mStopped = false;
  bool mDrainPosted = false;
  bool mInCall = false;

  ~nsWatchState() {
    for (int fd : mStopPipe)
      if (fd >= 0) close(fd);
  }

  void Post(nsWatchEvent&& aEvent);
  // Delivers queued events; answers false when the batch ended with events left.
  bool DeliverSome(int aLimit);
  void Call(const nsWatchEvent& aEvent);
};

namespace {

// Runs deliveries on the event target, one posted event at a time.
class nsWatchDrain final : public nsRunnable {
 public:
  explicit nsWatchDrain(std::shared_ptr<nsWatchState> aState) : mState(std::move(aState)) {}
  NS_IMETHOD Run() override {
    if (mState->DeliverSome(kDeliveryBatch)) return NS_OK;
    // More left: go to the back of the target's queue, so that other work gets its turn.
    nsCOMPtr<nsIRunnable> again = new nsWatchDrain(mState);
    if (NS_FAILED(mState->mTarget->Dispatch(again, NS_DISPATCH_NORMAL))) {
      std::lock_guard<std::mutex> guard(mState->mMutex);
      mState->mDrainPosted = false;
    }
    return NS_OK;
  }

 private:
  std::shared_ptr<nsWatchState> mState;
};

}  // namespace

void nsWatchState::Post(nsWatchEvent&& aEvent) {
  bool dispatch = false;
  {
    std::lock_guard<std::mutex> guard(mMutex);
    if (mStopped) return;
    mQueue.push_back(std::move(aEvent));
    if (mTarget && !mDrainPosted) {
      mDrainPosted = true;
      dispatch = true;
    }
  }
  if (!mTarget) {
    mWake.notify_all();
    return;
  }
  if (dispatch) {
    nsCOMPtr<nsIRunnable> drain = new nsWatchDrain(shared_from_this());
    if (NS_FAILED(mTarget->Dispatch(drain, NS_DISPATCH_NORMAL))) {
      LogLine(__LINE__, "the event target refused the watcher's delivery", NS_ERROR_UNEXPECTED);
      std::lock_guard<std::mutex> guard(mMutex);
      mDrainPosted = false;
    }
  }
}

bool nsWatchState::DeliverSome(int aLimit) {
  for (int i = 0; i < aLimit; ++i) {
    nsWatchEvent event;
    {
      std::lock_guard<std::mutex> guard(mMutex);
      if (mStopped || mQueue.empty()) {
        mDrainPosted = false;
        return true;
      }
      event = std::move(mQueue.front());
      mQueue.pop_front();
      mInCall = true;
    }
    Call(event);
    std::lock_guard<std::mutex> guard(mMutex);
    mInCall = false;
  }
  return false;
}

void nsWatchState::Call(const nsWatchEvent& aEvent) {
  nsString path = ToUtf16(aEvent.mPath);
  bool folder = !aEvent.mPath.empty() && aEvent.mPath.back() == '/';
  switch (aEvent.mKind) {
    case nsWatchEvent::Started:
      mListener->OnWatchStarted(mRootSpec);
      break;
    case nsWatchEvent::Stopped:
      mListener->OnWatchStopped(mRootSpec);
      break;
    case nsWatchEvent::Error:
      mListener->OnWatchError(aEvent.mStatus, ToUtf16(aEvent.mMessage));
      break;
    case nsWatchEvent::Added:
      mListener->OnFileSystemAdded(path, mRootSpec, folder);
      break;
    case nsWatchEvent::Removed:
      mListener->OnFileSystemRemoved(path, mRootSpec, folder);
      break;
    case nsWatchEvent::Changed:
      mListener->OnFileSystemChanged(path, mRootSpec, folder);
      break;
    case nsWatchEvent::Moved:
      mListener->OnFileSystemMoved(path, ToUtf16(aEvent.mDestination), mRootSpec, folder);
      break;
  }
}

namespace {

// What the snapshot knows of one entry.
struct nsWatchEntry {
  bool mFolder = false;
  int64_t mSize = 0;
  int64_t mTime = 0;  // modification time in ns
  // Known from its own events (made, written or moved in while watched) rather than from a scan.
  // Every later close after writing of such a file is a change: its size and time were read when
  // its previous event was handled, which may already show a write that came after.
  bool mLive = false;
};

// The reader thread's work: the inotify descriptor, the watches by descriptor and path, the
// snapshot of the tree (relative paths in name order, so that a folder's entries follow it) and
// the half of a rename that waits for its pair. Only the reader thread touches it.
class nsWatchReader {
 public:
  explicit nsWatchReader(std::shared_ptr<nsWatchState> aState) : mState(std::move(aState)) {}
  ~nsWatchReader() {
    if (mFd >= 0) close(mFd);
  }
  void Run();

 private:
  struct PendingMove {
    uint32_t mCookie;
    std::string mPath;
  };

  void Post(nsWatchEvent::Kind aKind, const std::string& aPath, const std::string& aDestination = std::string()) {
    nsWatchEvent event;
    event.mKind = aKind;
    event.mPath = aPath;
    event.mDestination = aDestination;
    mState->Post(std::move(event));
  }
  void PostError(nsresult aRv, const std::string& aMessage) {
    LogLine(__LINE__, aMessage, aRv);
    nsWatchEvent event;
    event.mKind = nsWatchEvent::Error;
    event.mStatus = aRv;
    event.mMessage = aMessage;
    mState->Post(std::move(event));
  }
  bool StopAsked();
  bool AddWatch(const std::string& aFolder);
  void DropWatchesBelow(const std::string& aFolder);
  // Walks aFolder (a relative folder path, "" for the root): watches its folders and records
  // what it finds in aInto, reporting Added for what the snapshot did not know when aReport.
  void Scan(const std::string& aFolder, int aDepth, std::map<std::string, nsWatchEntry>& aInto, bool aReport);
  void FolderArrived(const std::string& aFolder);
  void Left(const std::string& aPath);
  void MovedInside(const std::string& aSource, const std::string& aDestination);
  void Rescan();
  void FlushPending();
  void Handle(const struct inotify_event* aEvent);
  bool Stat(const std::string& aPath, nsWatchEntry* aEntry);

  std::shared_ptr<nsWatchState> mState;
  int mFd = -1;
  std::unordered_map<int, std::string> mFolders;  // watch descriptor -> relative folder path
  std::map<std::string, int> mWatches;            // relative folder path -> watch descriptor
  std::map<std::string, nsWatchEntry> mSnapshot;
  std::set<std::string> mFresh;  // made and not yet closed after writing: no Changed for those
  bool mHavePending = false;
  PendingMove mPending{};
  bool mQuit = false;
  bool mSuspended = false;
};

bool nsWatchReader::StopAsked() {
  std::lock_guard<std::mutex> guard(mState->mMutex);
  return mState->mStopped;
}

bool nsWatchReader::Stat(const std::string& aPath, nsWatchEntry* aEntry) {
  struct stat info;
  if (lstat((mState->mRoot + aPath).c_str(), &info) != 0) return false;
  aEntry->mFolder = S_ISDIR(info.st_mode);
  aEntry->mSize = aEntry->mFolder ? 0 : int64_t(info.st_size);
  aEntry->mTime = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

bool nsWatchReader::AddWatch(const std::string& aFolder) {
  if (mWatches.count(aFolder)) return true;
  int wd = inotify_add_watch(mFd, (mState->mRoot + aFolder).c_str(), kWatchMask);
  if (wd < 0) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return false;  // gone again before it was watched
    nsresult rv = error == ENOSPC ? NS_ERROR_FILE_NO_DEVICE_SPACE : NS_ErrorForErrno(error);
    PostError(rv, error == ENOSPC ? "the system's watch limit is reached; not watched: \"" + aFolder + "\""
                                  : "cannot watch \"" + aFolder + "\"");
    return false;
  }
  // A folder moved away and back keeps its descriptor: forget its old path.
  auto old = mFolders.find(wd);
  if (old != mFolders.end()) mWatches.erase(old->second);
  mFolders[wd] = aFolder;
  mWatches[aFolder] = wd;
  return true;
}

void nsWatchReader::DropWatchesBelow(const std::string& aFolder) {
  for (auto it = mWatches.lower_bound(aFolder); it != mWatches.end() && it->first.compare(0, aFolder.size(), aFolder) == 0;) {
    inotify_rm_watch(mFd, it->second);
    mFolders.erase(it->second);
    it = mWatches.erase(it);
  }
}

void nsWatchReader::Scan(const std::string& aFolder, int aDepth, std::map<std::string, nsWatchEntry>& aInto,
                         bool aReport) {
  if (aDepth > kMaxDepth) {
    PostError(NS_ERROR_FILE_TOO_BIG, "folders nested too deep; not watched: \"" + aFolder + "\"");
    return;
  }
  if ((aFolder.empty() || mState->mRecursive) && !AddWatch(aFolder)) return;
  DIR* dir = opendir((mState->mRoot + aFolder).c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (struct dirent* item = readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    if (!IsUtf8(name)) {
      LogLine(__LINE__, "a name that is not UTF-8 is not reported, in \"" + aFolder + "\"", NS_ERROR_ILLEGAL_VALUE);
      continue;
    }
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (StopAsked()) return;
    nsWatchEntry entry;
    if (!Stat(aFolder + name, &entry)) continue;
    std::string path = aFolder + name + (entry.mFolder ? "/" : "");
    bool known = mSnapshot.count(path) != 0;
    aInto[path] = entry;
    if (aReport && !known) Post(nsWatchEvent::Added, path);
    if (entry.mFolder && mState->mRecursive) Scan(path, aDepth + 1, aInto, aReport);
  }
}

void nsWatchReader::FolderArrived(const std::string& aFolder) {
  if (!mState->mRecursive) {
    nsWatchEntry entry;
    if (Stat(aFolder, &entry) && !mSnapshot.count(aFolder)) {
      mSnapshot[aFolder] = entry;
      Post(nsWatchEvent::Added, aFolder);
    }
    return;
  }
  // Reported also when the folder is gone again already: its removal follows.
  nsWatchEntry entry;
  entry.mFolder = true;
  if (!mSnapshot.count(aFolder)) Post(nsWatchEvent::Added, aFolder);
  mSnapshot[aFolder] = entry;
  int depth = int(std::count(aFolder.begin(), aFolder.end(), '/'));
  // The folder is watched before it is read, so an entry made meanwhile shows up in one of the
  // two; the snapshot keeps it from being reported twice.
  Scan(aFolder, depth, mSnapshot, true);
}

void nsWatchReader::Left(const std::string& aPath) {
  if (aPath.back() == '/') {
    DropWatchesBelow(aPath);
    // The entries below first, the deepest last in name order reversed, then the folder.
    auto first = mSnapshot.lower_bound(aPath);
    auto last = first;
    while (last != mSnapshot.end() && last->first.compare(0, aPath.size(), aPath) == 0) ++last;
    std::vector<std::string> gone;
    for (auto it = first; it != last; ++it) gone.push_back(it->first);
    mSnapshot.erase(first, last);
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) Post(nsWatchEvent::Removed, *it);
    if (gone.empty() || gone.front() != aPath) Post(nsWatchEvent::Removed, aPath);
    return;
  }
  mFresh.erase(aPath);
  if (mSnapshot.erase(aPath)) Post(nsWatchEvent::Removed, aPath);
}

void nsWatchReader::MovedInside(const std::string& aSource, const std::string& aDestination) {
  if (aSource.back() != '/') {
    auto it = mSnapshot.find(aSource);
    nsWatchEntry entry;
    if (it != mSnapshot.end()) {
      entry = it->second;
      mSnapshot.erase(it);
    } else {
      Stat(aDestination, &entry);
    }
    mSnapshot[aDestination] = entry;
    if (mFresh.erase(aSource)) mFresh.insert(aDestination);
    Post(nsWatchEvent::Moved, aSource, aDestination);
    return;
  }
  // The watches keep their descriptors: only their paths change.
  std::vector<std::pair<std::string, int>> watches;
  for (auto it = mWatches.lower_bound(aSource); it != mWatches.end() && it->first.compare(0, aSource.size(), aSource) == 0;) {
    watches.emplace_back(aDestination + it->first.substr(aSource.size()), it->second);
    it = mWatches.erase(it);
  }
  for (auto& [path, wd] : watches) {
    mWatches[path] = wd;
    mFolders[wd] = path;
  }
  std::vector<std::pair<std::string, std::string>> moved;
  for (auto it = mSnapshot.lower_bound(aSource); it != mSnapshot.end() && it->first.compare(0, aSource.size(), aSource) == 0;) {
    moved.emplace_back(it->first, aDestination + it->first.substr(aSource.size()));
    nsWatchEntry entry = it->second;
    it = mSnapshot.erase(it);
    mSnapshot[moved.back().second] = entry;
  }
  if (moved.empty() || moved.front().first != aSource) moved.insert(moved.begin(), {aSource, aDestination});
  for (auto& [from, to] : moved) Post(nsWatchEvent::Moved, from, to);
}

void nsWatchReader::Rescan() {
  std::map<std::string, nsWatchEntry> fresh;
  Scan("", 0, fresh, false);
  // Folders that are gone lose their watches.
  std::vector<std::string> vanished;
  for (auto& [path, wd] : mWatches)
    if (!path.empty() && !fresh.count(path)) vanished.push_back(path);
  for (const std::string& path : vanished) {
    auto it = mWatches.find(path);
    if (it == mWatches.end()) continue;
    inotify_rm_watch(mFd, it->second);
    mFolders.erase(it->second);
    mWatches.erase(it);
  }
  std::vector<std::string> removed;
  for (auto& [path, entry] : mSnapshot)
    if (!fresh.count(path)) removed.push_back(path);
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) Post(nsWatchEvent::Removed, *it);
  for (auto& [path, entry] : fresh) {
    auto old = mSnapshot.find(path);
    if (old == mSnapshot.end()) {
      Post(nsWatchEvent::Added, path);
    } else if (!entry.mFolder && (old->second.mSize != entry.mSize || old->second.mTime != entry.mTime)) {
      Post(nsWatchEvent::Changed, path);
    }
  }
  mSnapshot.swap(fresh);
  mFresh.clear();
}

void nsWatchReader::FlushPending() {
  if (!mHavePending) return;
  mHavePending = false;
  Left(mPending.mPath);
}

void nsWatchReader::Handle(const struct inotify_event* aEvent) {
  if (aEvent->mask & IN_Q_OVERFLOW) {
    FlushPending();
    Rescan();
    return;
  }
  auto folder = mFolders.find(aEvent->wd);
  if (folder == mFolders.end()) return;
  const std::string base = folder->second;
  if (aEvent->mask & IN_IGNORED) {
    mWatches.erase(base);
    mFolders.erase(folder);
    return;
  }
  if (aEvent->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
    if (base.empty()) {
      FlushPending();
      Post(nsWatchEvent::Stopped, std::string());
      mQuit = true;
    }
    return;  // a folder below: its parent reports it
  }
  std::string name = aEvent->len ? std::string(aEvent->name) : std::string();
  if (name.empty()) return;
  if (!IsUtf8(name)) {
    LogLine(__LINE__, "a name that is not UTF-8 is not reported, in \"" + base + "\"", NS_ERROR_ILLEGAL_VALUE);
    return;
  }
  const bool isFolder = aEvent->mask & IN_ISDIR;
  const std::string path = base + name + (isFolder ? "/" : "");
  if (mHavePending && !((aEvent->mask & IN_MOVED_TO) && aEvent->cookie == mPending.mCookie)) FlushPending();

  if (aEvent->mask & IN_MOVED_FROM) {
    mHavePending = true;
    mPending = PendingMove{aEvent->cookie, path};
  } else if (aEvent->mask & IN_MOVED_TO) {
    if (mHavePending) {
      mHavePending = false;
      MovedInside(mPending.mPath, path);
    } else if (isFolder) {
      FolderArrived(path);
    } else {
      nsWatchEntry entry;
      if (!Stat(path, &entry)) return;
      entry.mLive = true;
      bool known = mSnapshot.count(path) != 0;
      mSnapshot[path] = entry;
      Post(known ? nsWatchEvent::Changed : nsWatchEvent::Added, path);
    }
  } else if (aEvent->mask & IN_CREATE) {
    if (isFolder) {
      FolderArrived(path);
      return;
    }
    // Reported also when the file is gone again already: its removal or rename follows.
    nsWatchEntry entry;
    Stat(path, &entry);
    if (mSnapshot.count(path)) return;
    entry.mLive = true;
    mSnapshot[path] = entry;
    mFresh.insert(path);
    Post(nsWatchEvent::Added, path);
  } else if (aEvent->mask & IN_CLOSE_WRITE) {
    nsWatchEntry entry;
    if (!Stat(path, &entry)) return;
    entry.mLive = true;
    auto known = mSnapshot.find(path);
    if (known == mSnapshot.end()) {
      mSnapshot[path] = entry;
      Post(nsWatchEvent::Added, path);
      return;
    }
    // The first close of a file just made belongs to its making. A file found by a scan after it
    // was written is already known as it is now, unless its size or time moved since.
    const bool same = known->second.mSize == entry.mSize && known->second.mTime == entry.mTime;
    const bool live = known->second.mLive;
    known->second = entry;
    if (!mFresh.erase(path) && (live || !same)) Post(nsWatchEvent::Changed, path);
  } else if (aEvent->mask & IN_DELETE) {
    Left(path);
  }
}

void nsWatchReader::Run() {
  mFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (mFd < 0) {
    PostError(NS_ErrorForErrno(errno), "inotify cannot be started");
    return;
  }
  Scan("", 0, mSnapshot, false);
  if (StopAsked()) return;
  if (!mWatches.count("")) {
    PostError(NS_ERROR_FILE_NOT_FOUND, "the watched folder cannot be watched");
    return;
  }
  Post(nsWatchEvent::Started, std::string());

  alignas(struct inotify_event) char buffer[64 * 1024];
  while (!mQuit) {
    struct pollfd fds[2] = {{mState->mStopPipe[0], POLLIN, 0}, {mFd, POLLIN, 0}};
    int ready = poll(fds, mSuspended ? 1 : 2, mHavePending ? kMovePairWindowMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      PostError(NS_ErrorForErrno(errno), "waiting for changes failed");
      return;
    }
    if (ready == 0) {
      FlushPending();
      continue;
    }
    if (fds[0].revents) {
      char command = 0;
      if (read(mState->mStopPipe[0], &command, 1) != 1 || command == 'q') return;
      if (command == 's') mSuspended = true;
      if (command == 'o') {
        // What the system queued is lost, as in a real overflow.
        while (read(mFd, buffer, sizeof(buffer)) > 0) {
        }
        mSuspended = false;
        mHavePending = false;
        Rescan();
      }
      continue;
    }
    ssize_t length = read(mFd, buffer, sizeof(buffer));
    if (length < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      PostError(NS_ErrorForErrno(errno), "reading changes failed");
      return;
    }
    for (ssize_t offset = 0; offset < length && !mQuit;) {
      auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
      Handle(event);
      offset += ssize_t(sizeof(struct inotify_event) + event->len);
    }
    if (StopAsked()) return;
  }
}

void DeliveryLoop(std::shared_ptr<nsWatchState> aState) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(aState->mMutex);
      aState->mWake.wait(lock, [&] { return aState->mStopped || !aState->mQueue.empty(); });
      if (aState->mStopped) return;
    }
    aState->DeliverSome(kDeliveryBatch);
  }
}

}  // namespace

// ---- The watcher object --------------------------------------------------------------------

NS_IMPL_ISUPPORTS(nsFileSystemWatcher, nsISystemFileSystemWatcher, nsISystemFileSystemWatcher2)

nsFileSystemWatcher::nsFileSystemWatcher() = default;

nsFileSystemWatcher::~nsFileSystemWatcher() {
  std::lock_guard<std::mutex> guard(mMutex);
  StopLocked();
}

NS_IMETHODIMP nsFileSystemWatcher::Watch(nsISystemFileSystemListener* aListener, const nsACString& aFolderSpec,
                                         bool aRecursive) {
  if (!aListener) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsISystemFileSystemListener2> listener = do_QueryInterface(aListener);
  if (!listener) return NS_ERROR_NO_INTERFACE;
  nsCOMPtr<nsIFileProtocolHandler> files;
  nsresult rv = NS_GetFileProtocolHandler(getter_AddRefs(files));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFile> folder;
  rv = files->GetFileFromURLSpec(aFolderSpec, getter_AddRefs(folder));
  if (NS_FAILED(rv)) return rv;
  bool isFolder = false;
  if (NS_FAILED(folder->IsDirectory(&isFolder)) || !isFolder) return NS_ERROR_FILE_NOT_DIRECTORY;
  nsCString path;
  rv = folder->GetNativePath(path);
  if (NS_FAILED(rv)) return rv;
  std::lock_guard<std::mutex> guard(mMutex);
  if (mListener) return NS_ERROR_ALREADY_INITIALIZED;
  mListener = listener;
  mRoot.assign(path.get(), path.Length());
  if (mRoot.empty() || mRoot.back() != '/') mRoot += '/';
  mRootSpec = NS_ConvertUTF8toUTF16(aFolderSpec);
  mRecursive = aRecursive;
  return NS_OK;
}

NS_IMETHODIMP nsFileSystemWatcher::Start() {
  std::lock_guard<std::mutex> guard(mMutex);
  if (!mListener) return NS_ERROR_NOT_INITIALIZED;
  if (mState) return NS_OK;
  auto state = std::make_shared<nsWatchState>();
  state->mListener = mListener;
  state->mTarget = mTarget;
  state->mRoot = mRoot;
  state->mRootSpec = mRootSpec;
  state->mRecursive = mRecursive;
  if (pipe2(state->mStopPipe, O_CLOEXEC) != 0) return NS_ErrorForErrno(errno);
  mState = state;
  mReader = std::thread([state] {
    nsWatchReader reader(state);
    reader.Run();
  });
  if (!mTarget) mDelivery = std::thread(DeliveryLoop, state);
  return NS_OK;
}

NS_IMETHODIMP nsFileSystemWatcher::Stop() {
  std::lock_guard<std::mutex> guard(mMutex);
  return StopLocked();
}

nsresult nsFileSystemWatcher::StopLocked() {
  if (!mState) return NS_OK;
  bool deliveryBusy = false;
  {
    std::lock_guard<std::mutex> guard(mState->mMutex);
    mState->mStopped = true;
    mState->mQueue.clear();
    deliveryBusy = mState->mInCall;
  }
  mState->mWake.notify_all();
  char quit = 'q';
  (void)!write(mState->mStopPipe[1], &quit, 1);
  // The reader never calls the listener, so waiting for it waits for no listener.
  if (mReader.joinable()) mReader.join();
  if (mDelivery.joinable()) {
    // A delivery thread inside a listener call ends by itself when the call returns (it holds
    // the state); Stop does not wait for that call, nor can it join from inside it.
    if (deliveryBusy || mDelivery.get_id() == std::this_thread::get_id()) {
      mDelivery.detach();
    } else {
      mDelivery.join();
    }
  }
  mState = nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsFileSystemWatcher::SetEventTarget(nsIEventTarget* aTarget) {
  std::lock_guard<std::mutex> guard(mMutex);
  mTarget = aTarget;
  return NS_OK;
}

void nsFileSystemWatcher::SuspendForTest() {
  std::lock_guard<std::mutex> guard(mMutex);
  if (!mState) return;
  char suspend = 's';
  (void)!write(mState->mStopPipe[1], &suspend, 1);
}

void nsFileSystemWatcher::InjectOverflow() {
  std::lock_guard<std::mutex> guard(mMutex);
  if (!mState) return;
  char overflow = 'o';
  (void)!write(mState->mStopPipe[1], &overflow, 1);
}
