// The identifier table of one workspace: lookups, change notifications, the existence check and
// the ".uuids" file.
#include "nsProviderUUIDManager.h"

#include <algorithm>
#include <cstdio>

#include "nsDataTypeUtils.h"
#include "json/nsJsonUtils.h"
#include "nsClassLogger.h"
#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsIDataType.h"
#include "nsIFileInputStream.h"
#include "nsIFileOutputStream.h"
#include "nsIIOEntry.h"
#include "nsIProperty.h"
#include "nsISafeOutputStream.h"
#include "nsISimpleEnumerator.h"
#include "nsIVariant.h"
#include "nsIpc.h"
#include "nsNetCID.h"
#include "nsPlatform.h"
#include "nsTalvoMethodCaller.h"
#include "nsWeakReferenceUtils.h"

namespace {

constexpr const char* kUuidsLeaf = ".uuids";
constexpr const char* kLegacyLeaf = "io_uuids.json";
constexpr const char* kBagContractId = "@talvo/hash-property-bag;1";

// A generator that keeps answering identifiers the table already has is broken; the draw gives
// up after this many tries instead of spinning.
constexpr int kMaxDraws = 64;

// Vanished entries removed per hold of the exclusive table lock.
constexpr size_t kCheckBatch = 32;

// Open flags of the file streams (the platform's NSPR values).
constexpr int32_t kReadOnly = 0x01;
constexpr int32_t kWriteCreateTruncate = 0x2A;

const nsClassLogger& Logger() {
  static const nsClassLogger sLogger("quillmark.uuids");
  return sLogger;
}

// Every property of a bag as (name, value), in its enumeration order.
nsresult ReadEntries(nsIPropertyBag* aBag, std::vector<std::pair<nsString, nsCOMPtr<nsIVariant>>>& aEntries) {
  nsCOMPtr<nsISimpleEnumerator> properties;
  nsresult rv = aBag->GetEnumerator(getter_AddRefs(properties));
  NS_ENSURE_SUCCESS(rv, rv);
  bool more = false;
  while (NS_SUCCEEDED(properties->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(properties->GetNext(getter_AddRefs(item))) || !item) break;
    nsCOMPtr<nsIProperty> property = do_QueryInterface(item, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    nsString name;
    rv = property->GetName(name);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIVariant> value;
    rv = property->GetValue(getter_AddRefs(value));
    NS_ENSURE_SUCCESS(rv, rv);
    aEntries.emplace_back(std::move(name), std::move(value));
  }
  return NS_OK;
}

bool HasPrefix(const nsAString& aText, const char16_t* aPrefix, uint32_t* aLength) {
  const nsDependentString prefix(aPrefix);
  if (!StringBeginsWith(aText, static_cast<const nsAString&>(prefix))) return false;
  *aLength = prefix.Length();
  return true;
}

}  // namespace

// ---- Free functions --------------------------------------------------------------------------

nsresult generateId(nsIUUIDGenerator* aGenerator, nsACString& aId) {
  NS_ENSURE_ARG_POINTER(aGenerator);
  nsID id;
  nsresult rv = aGenerator->GenerateUUIDInPlace(&id);
  NS_ENSURE_SUCCESS(rv, rv);
  char text[40];
  std::snprintf(text, sizeof(text), "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", unsigned(id.m0),
                unsigned(id.m1), unsigned(id.m2), id.m3[0], id.m3[1], id.m3[2], id.m3[3], id.m3[4], id.m3[5],
                id.m3[6], id.m3[7]);
  aId.Assign(text + 1, 36);
  return NS_OK;
}

bool isExcludedPath(const nsAString& aPath) {
  if (aPath.IsEmpty()) return true;
  uint32_t folder = 0;
  if (!HasPrefix(aPath, u".medias/", &folder) && !HasPrefix(aPath, u".models/", &folder) &&
      !HasPrefix(aPath, u".fonts/", &folder)) {
    return true;
  }
  const nsDependentString rest = Substring(aPath, folder);
  uint32_t ignored = 0;
  for (const char16_t* inner : {u".externals/", u".db/", u".tmp/"}) {
    if (HasPrefix(rest, inner, &ignored)) return true;
  }
  if (aPath.Last() == u'/') return false;
  for (const char16_t* suffix : {u".transaction", u".downloading", u".etag", u".deleted", u".tmp"}) {
    if (StringEndsWith(aPath, static_cast<const nsAString&>(nsDependentString(suffix)))) return true;
  }
  return false;
}

// ---- The clearing callback -------------------------------------------------------------------

NS_IMPL_ISUPPORTS(nsProviderUUIDManagerRemoveCallback, nsITimerCallback)

nsProviderUUIDManagerRemoveCallback::nsProviderUUIDManagerRemoveCallback(nsProviderUUIDManager* aTable)
    : mTableObject(aTable) {
  (void)aTable->GetWeakReference(getter_AddRefs(mTable));
}

NS_IMETHODIMP nsProviderUUIDManagerRemoveCallback::Notify(nsITimer*) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsISupports> alive;
  if (mTable) rv = mTable->QueryReferent(NS_GET_IID(nsISupports), getter_AddRefs(alive));
  if (NS_SUCCEEDED(rv) && !alive) rv = NS_ERROR_NOT_AVAILABLE;
  NS_ENSURE_SUCCESS(rv, NS_OK);
  // `alive` keeps the table that mTableObject points at for the call.
  (void)mTableObject->clearRemoved();
  return NS_OK;
}

// ---- The table -------------------------------------------------------------------------------

nsProviderUUIDManager::nsProviderUUIDManager(nsIEventTarget* aEventTarget, nsIUUIDGenerator* aGenerator,
                                             nsIWeakReference* aIoManager, nsIFile* aFolder,
                                             const nsAString& aMountPath)
    : mEventTarget(aEventTarget),
      mUuidGenerator(aGenerator),
      mIoManager(aIoManager),
      mFolder(aFolder),
      mMountPath(aMountPath) {}

nsProviderUUIDManager::~nsProviderUUIDManager() {
  if (mClearTimer) (void)mClearTimer->Cancel();
}

nsCString nsProviderUUIDManager::nativePathOf(const char* aLeaf) {
  nsCString path;
  nsCOMPtr<nsIFile> file;
  if (mFolder && NS_SUCCEEDED(mFolder->Clone(getter_AddRefs(file))) &&
      NS_SUCCEEDED(file->AppendNative(nsDependentCString(aLeaf)))) {
    (void)file->GetNativePath(path);
  }
  return path;
}

nsresult nsProviderUUIDManager::init() {
  if (NS_GetProcessType() != kIpcParentProcessType) return NS_OK;
  nsresult rv = NS_OK;
  mPathByUuid = do_CreateInstance(kBagContractId, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  mPathByUuidW = do_QueryInterface(mPathByUuid, &rv);
  NS_ENSURE_SUCCESS(rv, rv);

  nsCOMPtr<nsIWritablePropertyBag2> loaded;
  rv = parseFromFile(getter_AddRefs(loaded));
  NS_ENSURE_SUCCESS(rv, rv);
  if (loaded) {
    mUuidByPath = loaded;
  } else {
    mUuidByPath = do_CreateInstance(kBagContractId, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  mUuidByPathW = do_QueryInterface(mUuidByPath, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  if (loaded) {
    rv = fillPathByUuid();
    NS_ENSURE_SUCCESS(rv, rv);
  }

  rv = talvo::threads::InvokeLater<talvo::threads::kHoldWeak>(mEventTarget, kCheckDelayMs, this,
                                                               &nsProviderUUIDManager::checkAllExists);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult nsProviderUUIDManager::parseFromFile(nsIWritablePropertyBag2** aBag) {
  *aBag = nullptr;
  nsCOMPtr<nsIFile> file;
  nsresult rv = mFolder->Clone(getter_AddRefs(file));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = file->AppendNative(nsDependentCString(kUuidsLeaf));
  NS_ENSURE_SUCCESS(rv, rv);
  bool exists = false;
  rv = file->Exists(&exists);
  NS_ENSURE_SUCCESS(rv, rv);

  nsCOMPtr<nsIFile> legacy;
  rv = mFolder->Clone(getter_AddRefs(legacy));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = legacy->AppendNative(nsDependentCString(kLegacyLeaf));
  NS_ENSURE_SUCCESS(rv, rv);
  bool legacyExists = false;
  rv = legacy->Exists(&legacyExists);
  NS_ENSURE_SUCCESS(rv, rv);
  if (legacyExists && exists) {
    // The older file predates the current one: taking it would lose every later change.
    NS_CLASS_LOG_WARN(Logger(), "%s is left alone: %s is newer", nativePathOf(kLegacyLeaf).get(),
                      nativePathOf(kUuidsLeaf).get());
  } else if (legacyExists) {
    rv = legacy->MoveToNative(mFolder, nsDependentCString(kUuidsLeaf));
    NS_ENSURE_SUCCESS(rv, rv);
    exists = true;
  }
  if (!exists) return NS_OK;

  nsCOMPtr<nsIFileInputStream> input = do_CreateInstance(NS_LOCALFILEINPUTSTREAM_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = input->Init(file, kReadOnly, -1, 0);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIVariant> parsed;
  rv = JsonUtils::parseFromStream(input, getter_AddRefs(parsed));
  (void)input->Close();
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsISupports> object;
  rv = parsed->GetAsISupports(getter_AddRefs(object));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIWritablePropertyBag2> bag = do_QueryInterface(object, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  bag.forget(aBag);
  return NS_OK;
}

nsresult nsProviderUUIDManager::fillPathByUuid() {
  std::vector<std::pair<nsString, nsCOMPtr<nsIVariant>>> entries;
  nsresult rv = ReadEntries(mUuidByPath, entries);
  NS_ENSURE_SUCCESS(rv, rv);
  for (const auto& [path, value] : entries) {
    uint16_t type = nsIDataType::VTYPE_EMPTY;
    if (value) (void)value->GetDataType(&type);
    if (!NS_IsStringDataType(type)) {
      // One bad member costs that member only; the next save leaves it out.
      NS_CLASS_LOG_WARN(Logger(), "%s: the member \"%s\" has no identifier text and is skipped",
                        nativePathOf(kUuidsLeaf).get(), NS_ConvertUTF16toUTF8(path).get());
      rv = mUuidByPathW->DeleteProperty(path);
      NS_ENSURE_SUCCESS(rv, rv);
      continue;
    }
    nsString id;
    rv = value->GetAsAString(id);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = mPathByUuid->SetPropertyAsAString(id, path);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  return NS_OK;
}

nsresult nsProviderUUIDManager::entryExists(const nsAString& aPath, bool* aExists) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIIOManager> manager = do_QueryReferent(mIoManager, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(manager, NS_ERROR_NOT_AVAILABLE);
  nsString path(mMountPath);
  path.Append(aPath);
  nsCOMPtr<nsIIOEntry> entry;
  rv = manager->GetEntry(path, 0, nullptr, nsIIOManager::MODE_READ, getter_AddRefs(entry));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = entry->GetExists(aExists);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult nsProviderUUIDManager::getUUID(const nsAString& aPath, nsACString& aId) {
  NS_ENSURE_STATE(mUuidByPath);
  bool exists = false;
  nsresult rv = entryExists(aPath, &exists);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(exists, NS_ERROR_FILE_NOT_FOUND);

  nsCString id;
  {
    SharedAutoReadWriteLock lock(mLock);
    rv = mUuidByPath->GetPropertyAsACString(aPath, id);
  }
  if (NS_SUCCEEDED(rv)) {
    aId.Assign(id);
    return NS_OK;
  }
  NS_ENSURE_TRUE(rv == NS_ERROR_NOT_AVAILABLE, rv);

  // The lock has no upgrade: another thread may have made the identifier in between.
  ExclusiveAutoReadWriteLock lock(mLock);
  rv = mUuidByPath->GetPropertyAsACString(aPath, id);
  if (NS_SUCCEEDED(rv)) {
    aId.Assign(id);
    return NS_OK;
  }
  NS_ENSURE_TRUE(rv == NS_ERROR_NOT_AVAILABLE, rv);

  for (int draw = 0;; ++draw) {
    NS_ENSURE_TRUE(draw < kMaxDraws, NS_ERROR_FAILURE);
    rv = generateId(mUuidGenerator, id);
    NS_ENSURE_SUCCESS(rv, rv);
    bool taken = false;
    if (NS_FAILED(mPathByUuid->HasKey(NS_ConvertUTF8toUTF16(id), &taken))) taken = false;
    if (!taken) break;
  }
  rv = mUuidByPath->SetPropertyAsACString(aPath, id);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = mPathByUuid->SetPropertyAsAString(NS_ConvertUTF8toUTF16(id), aPath);
  NS_ENSURE_SUCCESS(rv, rv);
  (void)planSerializeLocked();
  aId.Assign(id);
  return NS_OK;
}

nsresult nsProviderUUIDManager::getPath(const nsACString& aId, nsAString& aPath) {
  NS_ENSURE_STATE(mPathByUuid);
  nsString path;
  nsresult rv = NS_OK;
  {
    SharedAutoReadWriteLock lock(mLock);
    rv = mPathByUuid->GetPropertyAsAString(NS_ConvertUTF8toUTF16(aId), path);
  }
  NS_ENSURE_SUCCESS(rv, NS_ERROR_FILE_NOT_FOUND);
  aPath.Assign(path);
  return NS_OK;
}

nsresult nsProviderUUIDManager::assignLocked(const nsAString& aPath, const nsAString& aId) {
  nsString displaced;
  if (NS_SUCCEEDED(mUuidByPath->GetPropertyAsAString(aPath, displaced)) && !displaced.Equals(aId)) {
    // The identifier that aPath loses must not keep naming it.
    nsString owner;
    if (NS_SUCCEEDED(mPathByUuid->GetPropertyAsAString(displaced, owner)) && owner.Equals(aPath)) {
      nsresult rv = mPathByUuidW->DeleteProperty(displaced);
      NS_ENSURE_SUCCESS(rv, rv);
    }
  }
  nsresult rv = mUuidByPath->SetPropertyAsACString(aPath, NS_ConvertUTF16toUTF8(aId));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = mPathByUuid->SetPropertyAsAString(aId, aPath);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult nsProviderUUIDManager::moveLocked(const nsAString& aFrom, const nsAString& aTo, const nsAString& aId) {
  nsresult rv = mUuidByPathW->DeleteProperty(aFrom);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = assignLocked(aTo, aId);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

bool nsProviderUUIDManager::takeRemovedLocked(uint64_t aKey, nsCString& aId) {
  if (aKey == 0) return false;
  auto it = mRemovedKeys.find(aKey);
  if (it == mRemovedKeys.end()) return false;
  aId = it->second;
  mRemovedKeys.erase(it);
  return true;
}

nsresult nsProviderUUIDManager::pathCreated(const nsAString& aPath, uint64_t aKey) {
  if (!mUuidByPath) return NS_OK;
  (void)talvo::threads::InvokeLater<talvo::threads::kHoldStrong>(
      mEventTarget, kRecreateDelayMs, this, &nsProviderUUIDManager::pathCreatedInner, aPath, aKey);
  ExclusiveAutoReadWriteLock lock(mLock);
  (void)planClearRemovedLocked();
  return NS_OK;
}

nsresult nsProviderUUIDManager::pathCreatedInner(const nsAString& aPath, uint64_t aKey) {
  ExclusiveAutoReadWriteLock lock(mLock);
  nsCString id;
  if (!takeRemovedLocked(aKey, id)) return NS_OK;
  nsresult rv = assignLocked(aPath, NS_ConvertUTF8toUTF16(id));
  NS_ENSURE_SUCCESS(rv, rv);
  (void)planSerializeLocked();
  return NS_OK;
}

nsresult nsProviderUUIDManager::pathDeleted(const nsAString& aPath, uint64_t aKey) {
  if (!mUuidByPath) return NS_OK;
  ExclusiveAutoReadWriteLock lock(mLock);
  nsString id;
  if (NS_FAILED(mUuidByPath->GetPropertyAsAString(aPath, id))) return NS_OK;
  nsresult rv = mUuidByPathW->DeleteProperty(aPath);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = mPathByUuidW->DeleteProperty(id);
  NS_ENSURE_SUCCESS(rv, rv);
  if (aKey != 0) {
    mRemovedKeys.emplace(aKey, NS_ConvertUTF16toUTF8(id));
    (void)planClearRemovedLocked();
  }
  (void)planSerializeLocked();
  return NS_OK;
}

nsresult nsProviderUUIDManager::pathMoved(const nsAString& aFrom, const nsAString& aTo, uint64_t aKey) {
  if (!mUuidByPath) return NS_OK;
  ExclusiveAutoReadWriteLock lock(mLock);
  if (aFrom.Equals(aTo)) return NS_OK;
  bool changed = false;
  nsString id;
  nsresult rv = NS_OK;
  if (NS_SUCCEEDED(mUuidByPath->GetPropertyAsAString(aFrom, id))) {
    rv = moveLocked(aFrom, aTo, id);
    NS_ENSURE_SUCCESS(rv, rv);
    changed = true;
  } else {
    nsCString removed;
    if (takeRemovedLocked(aKey, removed)) {
      rv = assignLocked(aTo, NS_ConvertUTF8toUTF16(removed));
      NS_ENSURE_SUCCESS(rv, rv);
      changed = true;
    }
  }

  // A folder takes everything below it along; the children's own reports then find nothing.
  const bool folder = !aFrom.IsEmpty() && aFrom.Last() == u'/' && !aTo.IsEmpty() && aTo.Last() == u'/';
  if (folder) {
    std::vector<std::pair<nsString, nsCOMPtr<nsIVariant>>> entries;
    rv = ReadEntries(mUuidByPath, entries);
    NS_ENSURE_SUCCESS(rv, rv);
    for (const auto& [path, value] : entries) {
      if (path.Length() <= aFrom.Length() || !StringBeginsWith(path, aFrom)) continue;
      nsString childId;
      if (!value || NS_FAILED(value->GetAsAString(childId))) continue;
      nsString target(aTo);
      target.Append(Substring(path, aFrom.Length()));
      rv = moveLocked(path, target, childId);
      NS_ENSURE_SUCCESS(rv, rv);
      changed = true;
    }
  }
  if (changed) (void)planSerializeLocked();
  return NS_OK;
}

nsresult nsProviderUUIDManager::planSerializeLocked() {
  if (mSavePending || mClosed) return NS_OK;
  mSavePending = true;
  nsresult rv = talvo::threads::InvokeLater<talvo::threads::kHoldStrong>(mEventTarget, kSaveDelayMs, this,
                                                                          &nsProviderUUIDManager::serialize);
  if (NS_FAILED(rv)) {
    // Without a timer the next change must be able to try again.
    mSavePending = false;
    NS_ENSURE_SUCCESS(rv, rv);
  }
  return NS_OK;
}

nsresult nsProviderUUIDManager::planClearRemovedLocked() {
  if (mRemovedKeys.empty()) return NS_OK;
  nsresult rv = NS_OK;
  if (mClearTimer) {
    (void)mClearTimer->Cancel();
  } else {
    nsCOMPtr<nsITimer> timer = do_CreateInstance("@talvo/timer;1", &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = timer->SetTarget(mEventTarget);
    NS_ENSURE_SUCCESS(rv, rv);
    mClearTimer = timer;
    mClearCallback = new nsProviderUUIDManagerRemoveCallback(this);
  }
  rv = mClearTimer->InitWithCallback(mClearCallback, kClearRemovedDelayMs, TYPE_ONE_SHOT);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult nsProviderUUIDManager::clearRemoved() {
  ExclusiveAutoReadWriteLock lock(mLock);
  mRemovedKeys.clear();
  return NS_OK;
}

nsresult nsProviderUUIDManager::checkAllExists() {
  if (!mUuidByPath) return NS_OK;
  std::vector<std::pair<nsString, nsCOMPtr<nsIVariant>>> entries;
  nsresult rv = NS_OK;
  {
    SharedAutoReadWriteLock lock(mLock);
    if (mClosed) return NS_OK;
    rv = ReadEntries(mUuidByPath, entries);
  }
  NS_ENSURE_SUCCESS(rv, rv);

  // Existence is asked with no lock held, so lookups go on meanwhile; a failure changes nothing.
  std::vector<std::pair<nsString, nsString>> vanished;
  for (const auto& [path, value] : entries) {
    bool exists = false;
    if (!isExcludedPath(path)) {
      rv = entryExists(path, &exists);
      NS_ENSURE_SUCCESS(rv, rv);
    }
    if (exists) continue;
    nsString id;
    if (value) (void)value->GetAsAString(id);
    vanished.emplace_back(path, std::move(id));
  }
  if (vanished.empty()) return NS_OK;

  // Removed in batches, each entry from both bags at once, so that lookups get the lock between
  // batches however many entries vanished.
  bool changed = false;
  for (size_t first = 0; first < vanished.size(); first += kCheckBatch) {
    ExclusiveAutoReadWriteLock lock(mLock);
    const size_t end = std::min(vanished.size(), first + kCheckBatch);
    for (size_t i = first; i < end; ++i) {
      const nsString& path = vanished[i].first;
      const nsString& id = vanished[i].second;
      // A path given another identifier since the walk was re-created meanwhile: it stays.
      nsString current;
      if (NS_FAILED(mUuidByPath->GetPropertyAsAString(path, current)) || !current.Equals(id)) continue;
      rv = mUuidByPathW->DeleteProperty(path);
      NS_ENSURE_SUCCESS(rv, rv);
      nsString owner;
      if (NS_SUCCEEDED(mPathByUuid->GetPropertyAsAString(id, owner)) && owner.Equals(path)) {
        rv = mPathByUuidW->DeleteProperty(id);
        NS_ENSURE_SUCCESS(rv, rv);
      }
      changed = true;
    }
    if (changed && end == vanished.size()) (void)planSerializeLocked();
  }
  return NS_OK;
}

nsresult nsProviderUUIDManager::serialize() {
  std::lock_guard<std::mutex> save(mSaveMutex);
  return serializeSaving();
}

nsresult nsProviderUUIDManager::serializeSaving() {
  {
    ExclusiveAutoReadWriteLock lock(mLock);
    if (!mSavePending) return NS_OK;
    mSavePending = false;
  }
  nsCString text;
  nsresult rv = NS_OK;
  {
    SharedAutoReadWriteLock lock(mLock);
    rv = JsonUtils::serializeToJSON(mUuidByPath, text);
  }
  NS_ENSURE_SUCCESS(rv, rv);
  rv = writeFile(text);
  if (NS_FAILED(rv)) {
    NS_CLASS_LOG_WARN(Logger(), "saving %s failed (%s); the next change saves again", nativePathOf(kUuidsLeaf).get(),
                      NS_ErrorName(rv));
    return rv;
  }
  return NS_OK;
}

nsresult nsProviderUUIDManager::writeFile(const nsACString& aText) {
  nsCOMPtr<nsIFile> file;
  nsresult rv = mFolder->Clone(getter_AddRefs(file));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = file->AppendNative(nsDependentCString(kUuidsLeaf));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFileOutputStream> output = do_CreateInstance(NS_SAFELOCALFILEOUTPUTSTREAM_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = output->Init(file, kWriteCreateTruncate, -1, 0);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsISafeOutputStream> safe = do_QueryInterface(output, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  uint32_t written = 0;
  rv = output->Write(aText.BeginReading(), aText.Length(), &written);
  if (NS_SUCCEEDED(rv) && written != aText.Length()) {
    NS_LOG_FAILURE_LINE("NS_ENSURE_TRUE(written == str.Length()) failed");
    rv = NS_ERROR_FAILURE;
  }
  if (NS_FAILED(rv)) {
    // Closing without Finish removes the temporary file and leaves ".uuids" as it was.
    (void)output->Close();
    NS_ENSURE_SUCCESS(rv, rv);
  }
  rv = safe->Finish();
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

void nsProviderUUIDManager::close() {
  // A save in flight finishes first: whoever reads the file after the close reads the last one.
  std::lock_guard<std::mutex> save(mSaveMutex);
  bool pending = false;
  {
    // Closed first: a change from a timer still in flight can no longer schedule a save.
    ExclusiveAutoReadWriteLock lock(mLock);
    if (mClosed) return;
    mClosed = true;
    if (mClearTimer) (void)mClearTimer->Cancel();
    pending = mSavePending;
  }
  // The pending save is written now; a save timer still armed finds nothing pending afterwards.
  if (pending) (void)serializeSaving();
}
