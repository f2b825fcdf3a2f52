// IO transactions: staging copies, the all-or-nothing commit and the staging entries.
#include "nsIOTransactionService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <set>

#include "nsFaultInjector.h"
#include "nsFileCopy.h"
#include "nsIFile.h"
#include "nsIIOManager.h"
#include "nsIOEntries.h"
#include "nsNetUtil.h"

NS_IMPL_ISUPPORTS(nsIOTransactionService, nsIIOTransactionService)
NS_IMPL_ISUPPORTS(nsIOStagedEntry, nsIIOFileEntry, nsIIOEntry)

NS_IMPL_ADDREF(nsIOTransaction)
NS_IMPL_RELEASE(nsIOTransaction)
NS_INTERFACE_MAP_BEGIN(nsIOTransaction)
  NS_INTERFACE_MAP_ENTRY(nsIIOTransaction)
  NS_INTERFACE_MAP_ENTRY(nsIOTransaction)
  NS_INTERFACE_MAP_ENTRY(nsISupports)
NS_INTERFACE_MAP_END

namespace {

// The closest folder at or above aDir that exists.
std::string ExistingAncestor(std::string aDir) {
  struct stat st;
  for (int guard = 0; guard < 4096 && ::stat(aDir.c_str(), &st) != 0; ++guard) {
    std::string parent = NS_IOParentOf(aDir);
    if (parent == aDir) break;
    aDir = parent;
  }
  return aDir;
}

std::string LeafOf(const std::string& aPath) {
  size_t slash = aPath.rfind('/');
  return slash == std::string::npos ? aPath : aPath.substr(slash + 1);
}

nsresult SyncFile(const std::string& aPath) {
  nsresult rv;
  if (NS_FaultInjectorShouldFail(nsFaultKind::Flush, &rv)) return rv;
  int fd = ::open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NS_ErrorForErrno(errno);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  return rc == 0 ? NS_OK : NS_ErrorForErrno(err);
}

}  // namespace

// ---- nsIOTransactionService ---------------------------------------------------------------------

NS_IMETHODIMP nsIOTransactionService::CreateTransaction(nsIIOTransaction** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIIOTransaction> transaction = new nsIOTransaction(this, mNextSerial.fetch_add(1));
  transaction.forget(aResult);
  return NS_OK;
}

void nsIOTransactionService::Hold(const std::string& aTarget, uint64_t aSerial) {
  std::lock_guard<std::mutex> lock(mLock);
  mHolders.emplace(aTarget, aSerial);  // keeps an earlier holder
}

bool nsIOTransactionService::TakeAll(const std::vector<std::string>& aTargets, uint64_t aSerial) {
  std::lock_guard<std::mutex> lock(mLock);
  for (const auto& target : aTargets) {
    auto found = mHolders.find(target);
    if (found != mHolders.end() && found->second != aSerial) return false;
  }
  for (const auto& target : aTargets) mHolders[target] = aSerial;
  return true;
}

void nsIOTransactionService::ReleaseAll(const std::vector<std::string>& aTargets, uint64_t aSerial) {
  std::lock_guard<std::mutex> lock(mLock);
  for (const auto& target : aTargets) {
    auto found = mHolders.find(target);
    if (found != mHolders.end() && found->second == aSerial) mHolders.erase(found);
  }
}

// ---- nsIOTransaction ----------------------------------------------------------------------------

nsIOTransaction::nsIOTransaction(nsIOTransactionService* aService, uint64_t aSerial)
    : mService(aService), mSerial(aSerial), mLock("nsIOTransaction"), mIdle(mLock) {
  // Names of staging copies must not meet the leftovers of an earlier process (which counted
  // its transactions from 1 too).
  std::random_device random;
  char token[24];
  std::snprintf(token, sizeof(token), "%08x%04x", unsigned(random()), unsigned(aSerial & 0xFFFF));
  mToken = token;
}

nsIOTransaction::~nsIOTransaction() {
  MutexAutoLock lock(mLock);
  // Dropped without a commit: nothing of it may stay behind.
  if (mState != State::kCommitted) CleanUpLocked();
}

std::vector<std::string> nsIOTransaction::TargetsLocked() const {
  std::vector<std::string> targets;
  targets.reserve(mItems.size());
  for (const auto& item : mItems) targets.push_back(item.mTarget);
  return targets;
}

void nsIOTransaction::CleanUpLocked() {
  for (auto& item : mItems) {
    if (!item.mStage.empty()) ::unlink(item.mStage.c_str());
    if (item.mBackedUp) ::unlink(item.mBackup.c_str());
    item.mBackedUp = false;
  }
  mService->ReleaseAll(TargetsLocked(), mSerial);
}

already_AddRefed<nsIIOEntry> nsIOTransaction::Find(const nsString& aIOPath) {
  MutexAutoLock lock(mLock);
  for (size_t i = 0; i < mItems.size(); ++i) {
    if (mItems[i].mIOPath.Equals(aIOPath)) {
      nsCOMPtr<nsIIOEntry> entry = new nsIOStagedEntry(this, i, aIOPath);
      return entry.forget();
    }
  }
  return nullptr;
}

NS_IMETHODIMP nsIOTransaction::EnrolEntry(const nsAString& aPath, nsIIOFileEntry* aSource, nsIIOFileEntry* aTarget) {
  nsString path;
  nsresult rv = NS_IONormalizePath(aPath, true, &path);
  if (NS_FAILED(rv)) return VFS_FAIL("cannot enrol " + NS_IOToUTF8(aPath), rv);
  return Enrol(path, aSource, aTarget);
}

nsresult nsIOTransaction::Enrol(const nsString& aIOPath, nsIIOFileEntry* aSource, nsIIOFileEntry* aTarget) {
  if (!aTarget) return NS_ERROR_NULL_POINTER;
  if (!aIOPath.IsEmpty() && aIOPath.Last() == u'/') return NS_ERROR_FILE_IS_DIRECTORY;
  // Ask the entries before taking the lock: they may be anybody's objects.
  bool writable = false;
  nsresult rv = aTarget->GetIsWritable(&writable);
  if (NS_FAILED(rv)) return rv;
  if (!writable) return VFS_FAIL("cannot write " + NS_IOToUTF8(aIOPath), NS_ERROR_FILE_ACCESS_DENIED);
  bool isDir = false;
  if (NS_SUCCEEDED(aTarget->GetIsDirectory(&isDir)) && isDir) return NS_ERROR_FILE_IS_DIRECTORY;
  nsCOMPtr<nsIFile> targetFile;
  rv = aTarget->GetFile(getter_AddRefs(targetFile));
  if (NS_FAILED(rv)) return rv;
  std::string target;
  rv = NS_IONativePath(targetFile, &target);
  if (NS_FAILED(rv)) return rv;
  std::string source;
  if (aSource) {
    bool exists = false;
    if (NS_SUCCEEDED(aSource->GetExists(&exists)) && exists) {
      if (NS_SUCCEEDED(aSource->GetIsDirectory(&isDir)) && isDir) return NS_ERROR_FILE_IS_DIRECTORY;
      nsCOMPtr<nsIFile> sourceFile;
      rv = aSource->GetFile(getter_AddRefs(sourceFile));
      if (NS_FAILED(rv)) return rv;
      rv = NS_IONativePath(sourceFile, &source);
      if (NS_FAILED(rv)) return rv;
    }
  }
  // Stage in the mount's temporary folder when a rename from there reaches the target's file
  // system; beside the target otherwise (or when the target is not one of this layer's).
  std::string targetDir = ExistingAncestor(NS_IOParentOf(target));
  std::string stagingDir = targetDir;
  std::string prefix = ".";
  nsCOMPtr<nsIOFileEntry> ours = do_QueryInterface(aTarget);
  if (ours && !ours->Mount()->mTempDir.empty() && NS_SUCCEEDED(NS_IOMakeDirs(ours->Mount()->mTempDir))) {
    struct stat a, b;
    if (::stat(ours->Mount()->mTempDir.c_str(), &a) == 0 && ::stat(targetDir.c_str(), &b) == 0 && a.st_dev == b.st_dev) {
      stagingDir = ours->Mount()->mTempDir;
      prefix.clear();
    }
  }

  MutexAutoLock lock(mLock);
  if (mState != State::kOpen) return VFS_FAIL("the transaction is finished", NS_ERROR_UNEXPECTED);
  for (const auto& item : mItems) {
    if (item.mIOPath.Equals(aIOPath)) return NS_ERROR_ALREADY_INITIALIZED;
    if (item.mTarget == target) return VFS_FAIL(target + " is enrolled twice", NS_ERROR_ALREADY_INITIALIZED);
  }
  Item item;
  item.mIOPath = aIOPath;
  item.mTarget = target;
  // The names end in ".transaction", which the indexer never takes for a workspace file.
  std::string stem = stagingDir + "/" + prefix + LeafOf(target) + "." + mToken + "-" + std::to_string(mItems.size());
  item.mStage = stem + ".transaction";
  item.mBackup = stem + ".backup.transaction";
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0) {
    item.mTargetExisted = true;
    item.mDevice = st.st_dev;
    item.mInode = st.st_ino;
    item.mSize = st.st_size;
    item.mModified = st.st_mtim;
  }
  rv = NS_CopyFileToNew(source, item.mStage, 0666);
  if (NS_FAILED(rv)) return VFS_FAIL("cannot make the staging copy " + item.mStage, rv);
  mService->Hold(target, mSerial);
  mItems.push_back(std::move(item));
  return NS_OK;
}

std::string nsIOTransaction::CurrentPath(size_t aIndex) {
  MutexAutoLock lock(mLock);
  if (aIndex >= mItems.size()) return std::string();
  switch (mState) {
    case State::kOpen:
      return mItems[aIndex].mStage;
    case State::kCommitted:
      return mItems[aIndex].mTarget;
    case State::kFailed:
      return std::string();
  }
  return std::string();
}

bool nsIOTransaction::IsOpen() {
  MutexAutoLock lock(mLock);
  return mState == State::kOpen;
}

nsresult nsIOTransaction::PutStaged(size_t aIndex, nsIInputStream* aData, int64_t aLastModified, int64_t aLength) {
  std::string stage;
  {
    MutexAutoLock lock(mLock);
    if (mState != State::kOpen || aIndex >= mItems.size()) {
      return VFS_FAIL("the transaction is finished", NS_ERROR_UNEXPECTED);
    }
    stage = mItems[aIndex].mStage;
    ++mWriters;
  }
  // Written without the lock: the data stream may be slow, or anybody's.
  nsresult rv = NS_IOPutFile(stage, aData, aLastModified, aLength, /* aDurable */ false);
  MutexAutoLock lock(mLock);
  if (--mWriters == 0) mIdle.NotifyAll();
  return rv;
}

void nsIOTransaction::RestoreLocked() {
  for (auto it = mItems.rbegin(); it != mItems.rend(); ++it) {
    if (!it->mPlaced) continue;
    int rc = it->mBackedUp ? ::rename(it->mBackup.c_str(), it->mTarget.c_str()) : ::unlink(it->mTarget.c_str());
    if (rc != 0) {
      VFS_LOG("cannot put back " + it->mTarget + " after a failed commit", NS_ErrorForErrno(errno));
    } else {
      it->mBackedUp = false;
    }
    it->mPlaced = false;
  }
  std::set<std::string> dirs;
  for (const auto& item : mItems) dirs.insert(NS_IOParentOf(item.mTarget));
  for (const auto& dir : dirs) NS_IOSyncDir(dir);
}

NS_IMETHODIMP nsIOTransaction::Commit() {
  MutexAutoLock lock(mLock);
  if (mState != State::kOpen) return VFS_FAIL("the transaction is finished", NS_ERROR_UNEXPECTED);
  while (mWriters > 0) mIdle.Wait();
  std::vector<std::string> targets = TargetsLocked();
  if (!mService->TakeAll(targets, mSerial)) {
    // Nothing was touched: the transaction stays open and may commit once the other is done.
    return VFS_FAIL("a target is in use by another transaction", NS_ERROR_FILE_ACCESS_DENIED);
  }
  for (const auto& item : mItems) {
    struct stat st;
    bool exists = ::lstat(item.mTarget.c_str(), &st) == 0;
    if (exists != item.mTargetExisted ||
        (exists && (st.st_dev != item.mDevice || st.st_ino != item.mInode || st.st_size != item.mSize ||
                    st.st_mtim.tv_sec != item.mModified.tv_sec || st.st_mtim.tv_nsec != item.mModified.tv_nsec))) {
      // Written by somebody else since it was enrolled: replacing it would lose that write.
      return VFS_FAIL(item.mTarget + " changed since it was enrolled", NS_ERROR_FILE_ACCESS_DENIED);
    }
  }

  nsresult rv = NS_OK;
  // 1. Every copy reaches the disk before any target changes.
  for (auto& item : mItems) {
    rv = NS_IOMakeDirs(NS_IOParentOf(item.mTarget));
    if (NS_SUCCEEDED(rv)) {
      struct stat st;
      // The copy takes the permissions of the file it replaces.
      if (::stat(item.mTarget.c_str(), &st) == 0) ::chmod(item.mStage.c_str(), st.st_mode & 07777);
      rv = SyncFile(item.mStage);
    }
    if (NS_FAILED(rv)) {
      VFS_LOG("cannot flush " + item.mStage, rv);
      break;
    }
  }
  // 2. Each target is kept as a backup (a second link to it, so it never disappears), then
  //    replaced by its copy.
  for (size_t i = 0; NS_SUCCEEDED(rv) && i < mItems.size(); ++i) {
    Item& item = mItems[i];
    struct stat st;
    if (::lstat(item.mTarget.c_str(), &st) == 0) {
      if (::link(item.mTarget.c_str(), item.mBackup.c_str()) != 0) {
        // No hard links here (some file systems): a copy keeps the old bytes instead.
        rv = NS_CopyFileToNew(item.mTarget, item.mBackup, 0666);
        if (NS_SUCCEEDED(rv)) rv = SyncFile(item.mBackup);
        if (NS_FAILED(rv)) {
          ::unlink(item.mBackup.c_str());
          VFS_LOG("cannot keep a backup of " + item.mTarget, rv);
          break;
        }
      }
      item.mBackedUp = true;
    } else if (errno != ENOENT) {
      rv = VFS_FAIL("cannot read " + item.mTarget, NS_ErrorForErrno(errno));
      break;
    }
    if (NS_FaultInjectorShouldFail(nsFaultKind::Rename, &rv)) {
      VFS_LOG("injected rename failure for " + item.mTarget, rv);
      break;
    }
    if (::rename(item.mStage.c_str(), item.mTarget.c_str()) != 0) {
      rv = VFS_FAIL("cannot replace " + item.mTarget, NS_ErrorForErrno(errno));
      break;
    }
    item.mPlaced = true;
  }
  // 3. The renames reach the disk with their folders.
  if (NS_SUCCEEDED(rv)) {
    std::set<std::string> dirs;
    for (const auto& item : mItems) dirs.insert(NS_IOParentOf(item.mTarget));
    for (const auto& dir : dirs) {
      if (NS_FaultInjectorShouldFail(nsFaultKind::Flush, &rv) || NS_FAILED(rv = NS_IOSyncDir(dir))) {
        VFS_LOG("cannot flush the folder " + dir, rv);
        break;
      }
    }
  }
  if (NS_FAILED(rv)) {
    RestoreLocked();
    mState = State::kFailed;
    CleanUpLocked();
    return VFS_FAIL("the transaction did not commit; its targets are as they were", rv);
  }
  mState = State::kCommitted;
  for (auto& item : mItems) {
    if (item.mBackedUp) ::unlink(item.mBackup.c_str());
    item.mBackedUp = false;
  }
  mService->ReleaseAll(targets, mSerial);
  return NS_OK;
}

// ---- nsIOStagedEntry ----------------------------------------------------------------------------

NS_IMETHODIMP nsIOStagedEntry::GetExists(bool* aExists) {
  if (!aExists) return NS_ERROR_NULL_POINTER;
  nsIOStat st;
  std::string path = mTransaction->CurrentPath(mIndex);
  if (path.empty()) {
    *aExists = false;
    return NS_OK;
  }
  nsresult rv = NS_IOStatNative(path, false, &st);
  if (NS_FAILED(rv)) return rv;
  *aExists = st.mExists;
  return NS_OK;
}

NS_IMETHODIMP nsIOStagedEntry::GetSize(uint64_t* aSize) {
  if (!aSize) return NS_ERROR_NULL_POINTER;
  nsIOStat st;
  std::string path = mTransaction->CurrentPath(mIndex);
  nsresult rv = path.empty() ? NS_OK : NS_IOStatNative(path, false, &st);
  if (NS_FAILED(rv)) return rv;
  if (!st.mExists) return NS_ERROR_FILE_NOT_FOUND;
  *aSize = st.mSize;
  return NS_OK;
}

NS_IMETHODIMP nsIOStagedEntry::GetLastModifiedTime(PRTime* aLastModifiedTime) {
  if (!aLastModifiedTime) return NS_ERROR_NULL_POINTER;
  nsIOStat st;
  std::string path = mTransaction->CurrentPath(mIndex);
  nsresult rv = path.empty() ? NS_OK : NS_IOStatNative(path, false, &st);
  if (NS_FAILED(rv)) return rv;
  if (!st.mExists) return NS_ERROR_FILE_NOT_FOUND;
  *aLastModifiedTime = st.mModifiedMs;
  return NS_OK;
}

NS_IMETHODIMP nsIOStagedEntry::GetIsDirectory(bool* aIsDirectory) {
  if (!aIsDirectory) return NS_ERROR_NULL_POINTER;
  *aIsDirectory = false;
  return NS_OK;
}

NS_IMETHODIMP nsIOStagedEntry::GetSpec(nsAString& aSpec) {
  std::string path = mTransaction->CurrentPath(mIndex);
  if (path.empty()) return NS_ERROR_FILE_NOT_FOUND;
  nsCString spec;
  nsresult rv = NS_IOFileURL(path, spec);
  if (NS_FAILED(rv)) return rv;
  CopyUTF8toUTF16Platform(spec, aSpec);
  return NS_OK;
}

NS_IMETHODIMP nsIOStagedEntry::GetPrivateInput(nsIInputStream** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  std::string path = mTransaction->CurrentPath(mIndex);
  if (path.empty()) return NS_ERROR_FILE_NOT_FOUND;
  return NS_NewLocalFileInputStream(aResult, NS_IONewFile(path));
}

NS_IMETHODIMP nsIOStagedEntry::GetInput(nsIInputStream** aResult) { return GetPrivateInput(aResult); }

NS_IMETHODIMP nsIOStagedEntry::GetWriteEntry(nsIIOEntry** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (mTransaction->IsOpen()) NS_ADDREF(*aResult = this);
  return NS_OK;
}

NS_IMETHODIMP nsIOStagedEntry::Put(nsIInputStream* aData, int64_t aLastModified, int64_t aLength, uint32_t aFlags) {
  if (!aData) return NS_ERROR_NULL_POINTER;
  return mTransaction->PutStaged(mIndex, aData, aLastModified, aLength);
}

NS_IMETHODIMP nsIOStagedEntry::GetIsWritable(bool* aIsWritable) {
  if (!aIsWritable) return NS_ERROR_NULL_POINTER;
  *aIsWritable = mTransaction->IsOpen();
  return NS_OK;
}

NS_IMETHODIMP nsIOStagedEntry::GetUuid(nsACString& aUuid) {
  NS_IOLookupUuid(mIOPath, aUuid);
  return NS_OK;
}

NS_IMETHODIMP nsIOStagedEntry::GetTargetEntry(nsIIOEntry** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsIOStagedEntry::GetPath(nsAString& aPath) {
  aPath.Assign(mIOPath);
  return NS_OK;
}

NS_IMETHODIMP nsIOStagedEntry::GetFile(nsIFile** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  std::string path = mTransaction->CurrentPath(mIndex);
  if (path.empty()) return NS_ERROR_FILE_NOT_FOUND;
  nsCOMPtr<nsIFile> file = NS_IONewFile(path);
  if (!file) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  file.forget(aResult);
  return NS_OK;
}

// ---- transactions seen from entry lookups ----------------------------------------------------

nsresult NS_IOEntryInTransaction(nsIIOTransaction* aTransaction, const nsString& aIOPath, nsIIOEntry* aPlain,
                                 uint16_t aMode, nsIIOEntry** aResult) {
  nsCOMPtr<nsIOTransaction> transaction = do_QueryInterface(aTransaction);
  if (!transaction) return VFS_FAIL("a transaction of another kind", NS_ERROR_INVALID_ARG);
  nsCOMPtr<nsIIOEntry> staged = transaction->Find(aIOPath);
  if (!staged && aMode == nsIIOManager::MODE_WRITE) {
    nsCOMPtr<nsIIOFileEntry> file = do_QueryInterface(aPlain);
    bool writable = false;
    if (file && NS_SUCCEEDED(file->GetIsWritable(&writable)) && writable) {
      nsresult rv = transaction->Enrol(aIOPath, file, file);
      if (NS_FAILED(rv) && rv != NS_ERROR_ALREADY_INITIALIZED) return rv;
      staged = transaction->Find(aIOPath);
    }
  }
  nsCOMPtr<nsIIOEntry> result = staged ? staged.get() : aPlain;
  result.forget(aResult);
  return NS_OK;
}
