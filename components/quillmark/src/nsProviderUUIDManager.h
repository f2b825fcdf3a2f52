// The identifier table of one mounted workspace and its ".uuids" file.
#ifndef nsProviderUUIDManager_h
#define nsProviderUUIDManager_h

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIEventTarget.h"
#include "nsIFile.h"
#include "nsIIOManager.h"
#include "nsITimer.h"
#include "nsIUUIDGenerator.h"
#include "nsIWeakReference.h"
#include "nsIWritablePropertyBag.h"
#include "nsIWritablePropertyBag2.h"
#include "nsReadWriteLock.h"
#include "nsStringAPI.h"
#include "nsThreadSafeSupportsWeakReference.h"

class nsProviderUUIDManager;

// A new identifier from aGenerator: 36 lower-case hexadecimal characters in groups of 8, 4, 4, 4
// and 12 joined by "-". Any thread.
nsresult generateId(nsIUUIDGenerator* aGenerator, nsACString& aId);

// Whether a workspace-relative path is left without an identifier: only files and folders below
// ".medias/", ".models/" and ".fonts/" are tracked, except the databases, temporary and external
// folders directly under them and files whose names mark work in progress (".tmp", ".deleted",
// ...). Comparisons are exact and case-sensitive. Any thread.
bool isExcludedPath(const nsAString& aPath);

// Empties the removed keys of its table when the clearing timer fires. Holds the table weakly, so
// a pending clearing never keeps a dropped table alive.
class nsProviderUUIDManagerRemoveCallback final : public nsITimerCallback {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSITIMERCALLBACK

  explicit nsProviderUUIDManagerRemoveCallback(nsProviderUUIDManager* aTable);

 private:
  ~nsProviderUUIDManagerRemoveCallback() = default;
  // The table itself, used only while the weak reference answers it alive.
  nsProviderUUIDManager* const mTableObject;
  nsCOMPtr<nsIWeakReference> mTable;
};

// nsProviderUUIDManager keeps which tracked path of one workspace has which identifier, and back,
// and saves the path-to-identifier side as the workspace's ".uuids" (one JSON object: path to
// identifier). The file identifier service builds one per workspace mount point, runs `init`,
// routes its calls here with workspace-relative paths and calls `close` when the workspace goes.
//
// Threads: the operations run on any thread; the timers fire on the event target (the thread
// pool). The table lock guards the two bags, the removed keys and the save flags; the two bags
// always change together under its exclusive hold. Lookups take it shared. Existence questions
// to the IO manager and the file write happen outside it. Saves are serialised by their own
// mutex, taken before the table lock, so one save runs at a time and each prints a table at
// least as new as the one before. Callers that hold the service lock take the table lock after
// it, never before.
class nsProviderUUIDManager final : public nsThreadSafeSupportsWeakReference {
 public:
  // Delays of the table's timers, in ms.
  static constexpr uint32_t kCheckDelayMs = 5000;
  static constexpr uint32_t kRecreateDelayMs = 150;
  static constexpr uint32_t kSaveDelayMs = 300;
  static constexpr uint32_t kClearRemovedDelayMs = 1000;

  nsProviderUUIDManager(nsIEventTarget* aEventTarget, nsIUUIDGenerator* aGenerator, nsIWeakReference* aIoManager,
                        nsIFile* aFolder, const nsAString& aMountPath);

  // Loads ".uuids" (after moving an "io_uuids.json" that has no ".uuids" beside it to that
  // name), builds the reverse table and arms the existence check. A ".uuids" that cannot be read
  // or is not a JSON object fails, leaving the file untouched. Does nothing outside the parent
  // process.
  nsresult init();

  // The identifier of a tracked relative path whose IO entry exists, made on first request.
  nsresult getUUID(const nsAString& aPath, nsACString& aId);
  // The relative path that owns aId; NS_ERROR_FILE_NOT_FOUND when none does.
  nsresult getPath(const nsACString& aId, nsAString& aPath);
  // Change notifications; aKey (0: none) links a deletion to a later creation or move.
  nsresult pathCreated(const nsAString& aPath, uint64_t aKey);
  nsresult pathDeleted(const nsAString& aPath, uint64_t aKey);
  nsresult pathMoved(const nsAString& aFrom, const nsAString& aTo, uint64_t aKey);

  // Waits for a save in flight, writes a pending save at once and stops every later save, so
  // that a table dropped from the service never writes over the file of the table that replaces
  // it. Any thread; idempotent.
  void close();

  // Timer work, public for the method-call timers.
  nsresult checkAllExists();
  nsresult pathCreatedInner(const nsAString& aPath, uint64_t aKey);
  nsresult serialize();
  nsresult clearRemoved();

 private:
  ~nsProviderUUIDManager() override;

  nsresult parseFromFile(nsIWritablePropertyBag2** aBag);
  nsresult fillPathByUuid();
  // Whether the IO entry of a relative path exists; asks the IO manager, holds no lock.
  nsresult entryExists(const nsAString& aPath, bool* aExists);

  // Under the exclusive table lock: gives aPath the identifier aId in both bags, dropping the
  // reverse entry of an identifier that aPath had before.
  nsresult assignLocked(const nsAString& aPath, const nsAString& aId);
  // Under the exclusive table lock: the identifier of aPath moves to aTo.
  nsresult moveLocked(const nsAString& aFrom, const nsAString& aTo, const nsAString& aId);
  // Under the exclusive table lock: takes the identifier that a deletion left under aKey, once.
  bool takeRemovedLocked(uint64_t aKey, nsCString& aId);
  // Under the exclusive table lock: arms the save timer unless a save is pending.
  nsresult planSerializeLocked();
  // Under the exclusive table lock: (re)arms the clearing of the removed keys.
  nsresult planClearRemovedLocked();
  // The save itself, with mSaveMutex held.
  nsresult serializeSaving();
  // Writes the printed table through a safe output stream: the old file or the new one survives.
  nsresult writeFile(const nsACString& aText);
  // The native path of a file in the workspace folder, for log lines.
  nsCString nativePathOf(const char* aLeaf);

  const nsCOMPtr<nsIEventTarget> mEventTarget;
  const nsCOMPtr<nsIUUIDGenerator> mUuidGenerator;
  const nsCOMPtr<nsIWeakReference> mIoManager;
  const nsCOMPtr<nsIFile> mFolder;
  const nsString mMountPath;

  // Identifier (16-bit name) to relative path; rebuilt from the other bag at `init`.
  nsCOMPtr<nsIWritablePropertyBag2> mPathByUuid;
  nsCOMPtr<nsIWritablePropertyBag> mPathByUuidW;
  // Relative path to identifier: the table that is saved.
  nsCOMPtr<nsIWritablePropertyBag2> mUuidByPath;
  nsCOMPtr<nsIWritablePropertyBag> mUuidByPathW;

  nsReadWriteLock mLock;
  // True from the moment a save is scheduled until that save begins.
  bool mSavePending = false;
  // Set by `close`: no save is scheduled or written afterwards.
  bool mClosed = false;
  nsCOMPtr<nsITimer> mClearTimer;
  RefPtr<nsProviderUUIDManagerRemoveCallback> mClearCallback;
  // Identifiers of recently deleted paths by the key their deletion reported; each is taken by
  // the first creation or move with that key.
  std::unordered_map<uint64_t, nsCString> mRemovedKeys;

  // Held for a whole save, before the table lock.
  std::mutex mSaveMutex;
};

#endif
