// The crash manager: per file, the metadata extractions that were started and never ended.
#include "nsIndexkeeperCrashManager.h"

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "json/nsJsonUtils.h"
#include "nsClassLogger.h"
#include "nsFailureLog.h"
#include "nsHashPropertyBag.h"
#include "nsIFile.h"
#include "nsIProperties.h"
#include "nsIProperty.h"
#include "nsIPropertyBag.h"
#include "nsISimpleEnumerator.h"
#include "nsIVariant.h"
#include "nsIWritablePropertyBag2.h"
#include "nsIpc.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

// Counts, per key, the metadata extractions that were started and not ended, and refuses a further
// start once the limit is reached. The parent process owns the record: it loads it from a JSON
// file, saves it after each change and announces a rising change index. A host process asks for
// the record in Init, merges the answer into its own copy, and then sends its changes to the
// parent, waiting a bounded time for the matching index. One mutex guards the record, the flags
// and the counters, and Observe wakes the waiters through mChanged.
NS_IMPL_THREADSAFE_WEAK_ISUPPORTS(nsIndexkeeperCrashManager, nsIObserver)

namespace {
nsClassLogger& Logger() {
  static nsClassLogger logger("indexkeeper.crashmanager");
  return logger;
}
}  // namespace

nsIndexkeeperCrashManager::nsIndexkeeperCrashManager(uint32_t aProcessType) : mProcessType(aProcessType) {
  // The parent has the record from the start. Elsewhere both flags stay false until the parent's
  // answer arrives, first the record and then its index.
  mHasRecord = mIndexKnown = IsParent();
}

nsIndexkeeperCrashManager::nsIndexkeeperCrashManager() : nsIndexkeeperCrashManager(NS_GetProcessType()) {}

void nsIndexkeeperCrashManager::SetRecordFile(const std::string& aPath) {
  std::lock_guard<std::mutex> guard(mMutex);
  mRecordFile = aPath;
}

void nsIndexkeeperCrashManager::SetWaitBoundMs(uint32_t aMs) {
  std::lock_guard<std::mutex> guard(mMutex);
  mWaitBoundMs = aMs;
}

std::map<std::u16string, uint64_t> nsIndexkeeperCrashManager::Record() {
  std::lock_guard<std::mutex> guard(mMutex);
  return mRecord;
}

uint64_t nsIndexkeeperCrashManager::ChangeIndex() {
  std::lock_guard<std::mutex> guard(mMutex);
  return mChangeIndex;
}

bool nsIndexkeeperCrashManager::HasRecord() {
  std::lock_guard<std::mutex> guard(mMutex);
  return mHasRecord && mIndexKnown;
}

nsresult nsIndexkeeperCrashManager::Init() {
  nsresult rv = NS_OK;
  mObserverService = do_GetService(NS_IPCOBSERVERSERVICE_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  if (IsParent()) {
    {
      std::lock_guard<std::mutex> guard(mMutex);
      // A path given through SetRecordFile before Init is kept. Without one, and without a profile
      // folder, the path stays empty and the record lives in memory only.
      if (mRecordFile.empty()) {
        nsCOMPtr<nsIProperties> directories = do_GetService("@talvo/file/directory_service;1");
        nsCOMPtr<nsIFile> profile;
        if (directories &&
            NS_SUCCEEDED(directories->Get("TALVO_APPPROFILE_DIRECTORY", NS_GET_IID(nsIFile), getter_AddRefs(profile))) &&
            profile) {
          nsCString folder;
          if (NS_SUCCEEDED(profile->GetNativePath(folder)) && !folder.IsEmpty())
            mRecordFile = std::string(folder.get()) + "/talvo/indexkeeper-attempts.json";
        }
      }
    }
    // Called after the block above has released the mutex, since ReadRecordFile locks it again,
    // and before the observers are added, so that a host's first question is answered from the
    // loaded record.
    ReadRecordFile();
    mObserverService->AddObserver(this, NS_INDEXKEEPERCRASHMANAGER_TOPIC_GETINIT, true);
    mObserverService->AddObserver(this, NS_INDEXKEEPERCRASHMANAGER_TOPIC_ADD, true);
    mObserverService->AddObserver(this, NS_INDEXKEEPERCRASHMANAGER_TOPIC_REMOVE, true);
    return NS_OK;
  }
  // Both observers are in place before the question is sent; otherwise the answer could arrive
  // with nobody listening.
  mObserverService->AddObserver(this, NS_INDEXKEEPERCRASHMANAGER_TOPIC_SETINIT, true);
  mObserverService->AddObserver(this, NS_INDEXKEEPERCRASHMANAGER_TOPIC_INDEXCHANGE, true);
  rv = NotifyObservers(NS_INDEXKEEPERCRASHMANAGER_TOPIC_GETINIT, nsString(), false);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult nsIndexkeeperCrashManager::NotifyObservers(const char* aTopic, const nsAString& aData, bool aAsync) {
  NS_ENSURE_TRUE(mObserverService, NS_ERROR_NOT_INITIALIZED);
  nsresult rv = NS_OK;
  // Observers are notified on the main thread. A call made there delivers before it returns,
  // whatever aAsync says; from another thread rv tells only whether the dispatch worked.
  if (NS_IsMainThread()) {
    rv = mObserverService->NotifyObservers(nullptr, aTopic, nsString(aData).get());
  } else {
    nsCOMPtr<nsIObserverService> service = mObserverService;
    // The runnable may outlive this call when aAsync is true, so it owns copies of the text and
    // the topic.
    nsString data(aData);
    std::string topic(aTopic);
    nsCOMPtr<nsIRunnable> run =
        NS_NewRunnableFunction([service, data, topic] { service->NotifyObservers(nullptr, topic.c_str(), data.get()); });
    NS_ENSURE_TRUE(run, NS_ERROR_UNEXPECTED);
    rv = NS_DispatchToMainThread(run, aAsync ? NS_DISPATCH_NORMAL : NS_DISPATCH_SYNC);
  }
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

void nsIndexkeeperCrashManager::WaitForRecord(std::unique_lock<std::mutex>& aLock) {
  if (mHasRecord && mIndexKnown) return;
  // The mutex is released during the wait, which lets Observe fill in the record. When the time
  // runs out the caller goes on with the local counts, and the warning is logged only once.
  mChanged.wait_for(aLock, std::chrono::milliseconds(mWaitBoundMs), [this] { return mHasRecord && mIndexKnown; });
  if (!(mHasRecord && mIndexKnown) && !mLoggedNoRecord) {
    mLoggedNoRecord = true;
    NS_CLASS_LOG_WARN(Logger(), "no record from the parent after %u ms: going on with the local record",
                      unsigned(mWaitBoundMs));
  }
}

void nsIndexkeeperCrashManager::SendAndWait(std::unique_lock<std::mutex>& aLock, const char* aTopic,
                                            const nsAString& aKey) {
  // Sent under the lock, so that the parent receives the changes in the order their targets
  // were taken; each waiter then waits for its own change, not for whichever came last.
  if (NS_FAILED(NotifyObservers(aTopic, aKey, true))) return;
  // With both counters at 7, one thread takes target 8 and the next takes 9. The announcement of 8
  // wakes both, but only the first goes on; the second sleeps until 9. A failed send returns
  // before this point and so uses up no index.
  const uint64_t target = (mSentCount > mChangeIndex ? mSentCount : mChangeIndex) + 1;
  mSentCount = target;
  const bool held = mChanged.wait_for(aLock, std::chrono::milliseconds(mWaitBoundMs),
                                      [this, target] { return mChangeIndex >= target; });
  if (!held) {
    NS_CLASS_LOG_WARN(Logger(), "the parent did not announce change %llu within %u ms: going on with the local record",
                      (unsigned long long)target, unsigned(mWaitBoundMs));
  }
}

// The caller must hold mMutex. The file is written before the announcement, so that a host
// released by the new index finds the write already attempted.
void nsIndexkeeperCrashManager::Announce(std::unique_lock<std::mutex>& aLock) {
  ++mChangeIndex;
  WriteRecordFile();
  nsString data;
  data.AppendInt(mChangeIndex);
  nsresult rv = NotifyObservers(NS_INDEXKEEPERCRASHMANAGER_TOPIC_INDEXCHANGE, data, true);
  if (NS_FAILED(rv)) NS_LOG_FAILURE_LINE("NS_ENSURE_SUCCESS(rv, ) failed");
}

// The attempt is counted before the extraction runs: if the process dies in between, stopExtract
// is not reached and the count stays behind. True lets the caller go ahead.
bool nsIndexkeeperCrashManager::startExtract(const nsAString& aKey) {
  std::unique_lock<std::mutex> lock(mMutex);
  // This has to come before the lookup, since the wait gives up the mutex and the parent's counts
  // may be merged into mRecord meanwhile.
  if (IsHost()) WaitForRecord(lock);
  const std::u16string key(aKey.BeginReading(), aKey.Length());
  auto found = mRecord.find(key);
  const uint64_t count = found == mRecord.end() ? 1 : found->second + 1;
  // A count of kMaxAttempts still passes and the next start is refused, with nothing changed or
  // sent. Calling stopExtract after a refusal would erase the count and let the key in again.
  if (count > kMaxAttempts) return false;
  mRecord[key] = count;
  if (IsHost()) {
    SendAndWait(lock, NS_INDEXKEEPERCRASHMANAGER_TOPIC_ADD, aKey);
  } else {
    Announce(lock);
  }
  return true;
}

void nsIndexkeeperCrashManager::stopExtract(const nsAString& aKey) {
  std::unique_lock<std::mutex> lock(mMutex);
  if (IsHost()) WaitForRecord(lock);
  const std::u16string key(aKey.BeginReading(), aKey.Length());
  auto found = mRecord.find(key);
  if (found == mRecord.end()) return;
  // One completed extraction clears the earlier failed ones too: a count of 2 disappears, and the
  // next start counts 1 again. A key without an entry has returned above, with nothing written or
  // announced.
  mRecord.erase(found);
  if (IsHost()) {
    SendAndWait(lock, NS_INDEXKEEPERCRASHMANAGER_TOPIC_REMOVE, aKey);
  } else {
    Announce(lock);
  }
}

// Reads mRecord without locking, so the caller must hold mMutex.
nsresult nsIndexkeeperCrashManager::SerializeRecord(nsACString& aJson) {
  RefPtr<nsHashPropertyBag> bag = new nsHashPropertyBag();
  for (const auto& [key, count] : mRecord) {
    nsString name;
    name.Assign(key.data(), uint32_t(key.size()));
    bag->SetPropertyAsUint64(name, count);
  }
  nsresult rv = JsonUtils::serializeToJSON(static_cast<nsIWritablePropertyBag*>(bag.get()), aJson);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult nsIndexkeeperCrashManager::ParseRecord(const nsACString& aJson, std::map<std::u16string, uint64_t>& aRecord) {
  nsCOMPtr<nsIVariant> variant;
  nsresult rv = JsonUtils::parseFromString(aJson, getter_AddRefs(variant));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsISupports> object;
  rv = variant->GetAsISupports(getter_AddRefs(object));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIPropertyBag> bag = do_QueryInterface(object, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsISimpleEnumerator> properties;
  rv = bag->GetEnumerator(getter_AddRefs(properties));
  NS_ENSURE_SUCCESS(rv, rv);
  std::map<std::u16string, uint64_t> record;
  bool more = false;
  while (NS_SUCCEEDED(properties->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> next;
    rv = properties->GetNext(getter_AddRefs(next));
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIProperty> property = do_QueryInterface(next, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    nsString name;
    rv = property->GetName(name);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIVariant> value;
    rv = property->GetValue(getter_AddRefs(value));
    NS_ENSURE_SUCCESS(rv, rv);
    uint64_t count = 0;
    rv = value->GetAsUint64(&count);
    NS_ENSURE_SUCCESS(rv, rv);
    if (count == 0) continue;
    // The cap keeps a key at the limit refused and makes the later + 1 harmless: UINT64_MAX + 1
    // would wrap to 0 and pass the check in startExtract. Zero counts are dropped, as they mean
    // the same as no entry.
    record[std::u16string(name.BeginReading(), name.Length())] = count > kMaxAttempts ? kMaxAttempts : count;
  }
  // Swapped in only after the whole text was read, so a failure part way leaves aRecord as it was.
  aRecord.swap(record);
  return NS_OK;
}

// Written to a new file and renamed over the old one, so a reader finds one whole record; not
// synced, since it only has to outlive the process.
void nsIndexkeeperCrashManager::WriteRecordFile() {
  if (mRecordFile.empty()) return;
  nsCString json;
  if (NS_FAILED(SerializeRecord(json))) return;
  const size_t slash = mRecordFile.rfind('/');
  if (slash != std::string::npos) {
    std::error_code ec;
    std::filesystem::create_directories(mRecordFile.substr(0, slash), ec);
  }
  // The temporary file sits in the same folder, so that the rename stays within one file system.
  const std::string temporary = mRecordFile + ".new";
  {
    // The enclosing block ends the stream's life, which flushes and closes the file before it is
    // renamed.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(json.get(), json.Length());
    out.put('\n');
    if (!out) {
      NS_CLASS_LOG_WARN(Logger(), "cannot write the attempt record %s", temporary.c_str());
      return;
    }
  }
  if (std::rename(temporary.c_str(), mRecordFile.c_str()) != 0)
    NS_CLASS_LOG_WARN(Logger(), "cannot replace the attempt record %s", mRecordFile.c_str());
}

void nsIndexkeeperCrashManager::ReadRecordFile() {
  std::lock_guard<std::mutex> guard(mMutex);
  if (mRecordFile.empty()) return;
  std::ifstream in(mRecordFile, std::ios::binary);
  // No file is the normal case on a first run: the record starts empty, without a warning.
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str();
  nsCString jsonText(json.data(), uint32_t(json.size()));
  if (NS_FAILED(ParseRecord(jsonText, mRecord)))
    NS_CLASS_LOG_WARN(Logger(), "the attempt record %s is not readable: starting empty", mRecordFile.c_str());
}

NS_IMETHODIMP nsIndexkeeperCrashManager::Observe(nsISupports* aSubject, const char* aTopic, const char16_t* aData) {
  if (!aTopic) return NS_OK;
  const std::string topic(aTopic);
  nsresult rv = NS_OK;
  if (IsParent()) {
    if (topic == NS_INDEXKEEPERCRASHMANAGER_TOPIC_GETINIT) {
      // Held across both messages, so that no other change can come between the record and the
      // index it stands at.
      std::unique_lock<std::mutex> lock(mMutex);
      nsCString json;
      rv = SerializeRecord(json);
      NS_ENSURE_SUCCESS(rv, rv);
      rv = NotifyObservers(NS_INDEXKEEPERCRASHMANAGER_TOPIC_SETINIT, NS_ConvertUTF8toUTF16(json), true);
      NS_ENSURE_SUCCESS(rv, rv);
      // The index the record stands at follows at once: a host counts the indices of its own
      // changes from there, so that no waiter takes an earlier change for its own.
      nsString index;
      index.AppendInt(mChangeIndex);
      rv = NotifyObservers(NS_INDEXKEEPERCRASHMANAGER_TOPIC_INDEXCHANGE, index, true);
      NS_ENSURE_SUCCESS(rv, rv);
      return NS_OK;
    }
    // With IsHost() false, startExtract saves and announces the change, and that announcement is
    // what the sending host waits for in SendAndWait.
    if (topic == NS_INDEXKEEPERCRASHMANAGER_TOPIC_ADD) {
      if (!aData) return NS_ERROR_FAILURE;
      (void)startExtract(nsString(aData));
      return NS_OK;
    }
    if (topic == NS_INDEXKEEPERCRASHMANAGER_TOPIC_REMOVE) {
      if (!aData) return NS_ERROR_FAILURE;
      stopExtract(nsString(aData));
      return NS_OK;
    }
    return NS_OK;
  }
  if (topic == NS_INDEXKEEPERCRASHMANAGER_TOPIC_SETINIT) {
    if (!aData) return NS_ERROR_FAILURE;
    std::map<std::u16string, uint64_t> record;
    rv = ParseRecord(NS_ConvertUTF16toUTF8(aData), record);
    NS_ENSURE_SUCCESS(rv, rv);
    {
      std::lock_guard<std::mutex> guard(mMutex);
      // An answer to another host's question may arrive here as well; only the first record is
      // merged.
      if (mHasRecord) return NS_OK;
      // Attempts this process counted while it went on without the parent's record stay.
      for (const auto& [key, count] : record) {
        uint64_t& mine = mRecord[key];
        // The higher count wins: 1 here and 2 from the parent give 2, and so do 2 here and 1
        // there. A key new to this process starts at 0 and takes the parent's count.
        if (count > mine) mine = count;
      }
      mHasRecord = true;
      mChanged.notify_all();
    }
    // Done after the block has released the mutex; the record is merged only once, so this topic
    // is no longer needed.
    if (mObserverService) mObserverService->RemoveObserver(this, NS_INDEXKEEPERCRASHMANAGER_TOPIC_SETINIT);
    return NS_OK;
  }
  if (topic == NS_INDEXKEEPERCRASHMANAGER_TOPIC_INDEXCHANGE) {
    if (!aData) return NS_ERROR_FAILURE;
    const NS_ConvertUTF16toUTF8 text(aData);
    uint64_t index = 0;
    bool digits = text.Length() > 0;
    for (uint32_t i = 0; i < text.Length() && digits; ++i) {
      const char c = text.BeginReading()[i];
      // The bound is tested before the multiplication, so that index * 10 + 9 still fits in 64
      // bits. "42" goes through 4 to 42; an empty text, a sign or a number beyond the bound fails.
      if (c < '0' || c > '9' || index > (UINT64_MAX - 9) / 10) digits = false;
      else index = index * 10 + uint64_t(c - '0');
    }
    if (!digits) return NS_ERROR_FAILURE;
    std::lock_guard<std::mutex> guard(mMutex);
    // The index only rises, so a late, smaller one changes nothing. mSentCount is pulled up with
    // it, which puts the next target beyond changes already announced.
    if (index > mChangeIndex) {
      mChangeIndex = index;
      if (index > mSentCount) mSentCount = index;
    }
    // An index that comes before the record belongs to some other change, so it does not yet
    // release those waiting in WaitForRecord.
    if (mHasRecord) mIndexKnown = true;
    mChanged.notify_all();
    return NS_OK;
  }
  return NS_OK;
}
