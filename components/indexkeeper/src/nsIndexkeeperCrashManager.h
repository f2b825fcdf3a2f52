// The crash manager: per file, the metadata extractions that were started and never ended.
#ifndef nsIndexkeeperCrashManager_h
#define nsIndexkeeperCrashManager_h

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "nsCOMPtr.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsStringAPI.h"
#include "nsThreadSafeSupportsWeakReference.h"

#define NS_INDEXKEEPERCRASHMANAGER_TOPIC_GETINIT "nsIndexkeeperCrashManager::GetInit"
#define NS_INDEXKEEPERCRASHMANAGER_TOPIC_SETINIT "nsIndexkeeperCrashManager::SetInit"
#define NS_INDEXKEEPERCRASHMANAGER_TOPIC_ADD "nsIndexkeeperCrashManager::Add"
#define NS_INDEXKEEPERCRASHMANAGER_TOPIC_REMOVE "nsIndexkeeperCrashManager::Remove"
#define NS_INDEXKEEPERCRASHMANAGER_TOPIC_INDEXCHANGE "nsIndexkeeperCrashManager::IndexChange"

// A service in every process. The parent (type 0) holds the record that counts; it writes it
// through to a file of the profile so that a crash of the parent itself (the indexer runs there
// with the IPC pref off) is remembered by the next start. The indexer's host process (type 2)
// keeps a copy received with SetInit and changes it only in step with the parent: each change
// goes out as Add or Remove and the changing database thread waits, at most WaitBound(), until
// the parent has announced the change index of its own change. Other processes only follow
// the announcements.
//
// mMutex guards every field below it; Observe and Init run on the main thread, startExtract and
// stopExtract on the databases' threads (in the host never on the main thread, which delivers
// the answers they wait for).
class nsIndexkeeperCrashManager final : public nsThreadSafeSupportsWeakReference, public nsIObserver {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIOBSERVER

  // Above this many unfinished attempts, startExtract refuses.
  static constexpr uint64_t kMaxAttempts = 2;

  // aProcessType: as NS_GetProcessType() answers; the tests make several roles in one process.
  explicit nsIndexkeeperCrashManager(uint32_t aProcessType);
  nsIndexkeeperCrashManager();

  // Gets the IPC observer service and observes the topics of the process's role; outside the
  // parent, asks for the record (GetInit). In the parent, reads the record file when there is
  // one (SetRecordFile, else "talvo/indexkeeper-attempts.json" in the profile).
  nsresult Init();

  // Before an extraction of aKey: false when two attempts are already on record (do not extract).
  bool startExtract(const nsAString& aKey);
  // After an extraction of aKey returned: the key leaves the record.
  void stopExtract(const nsAString& aKey);

  // Sends one notification through the IPC observer service on the main thread.
  nsresult NotifyObservers(const char* aTopic, const nsAString& aData, bool aAsync);

  // For the tests: the record file (empty: the profile's), the wait bound, the record as it
  // stands, and whether the parent's record and index arrived.
  void SetRecordFile(const std::string& aPath);
  void SetWaitBoundMs(uint32_t aMs);
  std::map<std::u16string, uint64_t> Record();
  uint64_t ChangeIndex();
  bool HasRecord();

 private:
  ~nsIndexkeeperCrashManager() override = default;

  bool IsHost() const { return mProcessType == kHostType; }
  bool IsParent() const { return mProcessType == 0; }
  // Waits, with the lock held by aLock, until the record arrived or the bound passed; logs once
  // when it goes on without it.
  void WaitForRecord(std::unique_lock<std::mutex>& aLock);
  // Sends aTopic with aKey and waits until the parent announced the change index of this change.
  void SendAndWait(std::unique_lock<std::mutex>& aLock, const char* aTopic, const nsAString& aKey);
  // In the parent: counts a change, writes the record file and announces the new index.
  void Announce(std::unique_lock<std::mutex>& aLock);
  // The record as one JSON object ({"key": count, ...}), UTF-8.
  nsresult SerializeRecord(nsACString& aJson);
  // Replaces aRecord with the JSON object aJson; fails for text that is not one.
  static nsresult ParseRecord(const nsACString& aJson, std::map<std::u16string, uint64_t>& aRecord);
  void WriteRecordFile();
  void ReadRecordFile();

  static constexpr uint32_t kHostType = 2;

  const uint32_t mProcessType;
  nsCOMPtr<nsIObserverService> mObserverService;
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::map<std::u16string, uint64_t> mRecord;
  bool mHasRecord = false;
  // Outside the parent: an IndexChange came after the record, so mChangeIndex is the parent's.
  bool mIndexKnown = false;
  bool mLoggedNoRecord = false;
  uint64_t mChangeIndex = 0;
  // The index the host's latest change will get from the parent.
  uint64_t mSentCount = 0;
  uint32_t mWaitBoundMs = 5000;
  std::string mRecordFile;
};

#endif
