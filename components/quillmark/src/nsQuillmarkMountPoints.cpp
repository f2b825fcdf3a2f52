// The application service's mount points: the records of open workspaces and archives and the
// fixed ones of the profile.
#include "nsQuillmarkMountPoints.h"

#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsIArray.h"
#include "nsIMutableArray.h"
#include "nsIWritablePropertyBag2.h"
#include "nsPlatform.h"
#include "nsQuillmarkService.h"
#include "nsVFSCID.h"
#include "nsIpc.h"

nsresult NS_AppendMountPointRecord(nsIMutableArray* aArray, const nsMountPointRecord& aRecord) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIWritablePropertyBag2> bag = do_CreateInstance("@talvo/hash-property-bag;1", &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsAString(NS_LITERAL_STRING(NS_IO_RECORD_MOUNT_POINT), aRecord.mMountPoint);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsACString(NS_LITERAL_STRING(NS_IO_RECORD_CONTRACT_ID), aRecord.mContractId);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsAUTF8String(NS_LITERAL_STRING(NS_IO_RECORD_BASE_URI), aRecord.mBaseUri);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsAUTF8String(NS_LITERAL_STRING(NS_IO_RECORD_TEMPORARY_DIRECTORY),
                                     aRecord.mTemporaryDirectory);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsInt32(NS_LITERAL_STRING(NS_IO_RECORD_PRIORITY), aRecord.mPriority);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsBool(NS_LITERAL_STRING(NS_IO_RECORD_CAN_READ), aRecord.mCanRead);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsBool(NS_LITERAL_STRING(NS_IO_RECORD_CAN_WRITE), aRecord.mCanWrite);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsBool(NS_LITERAL_STRING(NS_IO_RECORD_LAST), aRecord.mLast);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsBool(NS_LITERAL_STRING(NS_IO_RECORD_HAS_VARIANTS), false);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsBool(NS_LITERAL_STRING(NS_IO_RECORD_WATCHING), aRecord.mWatching);
  NS_ENSURE_SUCCESS(rv, rv);
  if (aRecord.mWithDatabase) {
    rv = bag->SetPropertyAsACString(NS_LITERAL_STRING(NS_IO_RECORD_METADATA_DB), NS_LITERAL_CSTRING("metadatadb"));
    NS_ENSURE_SUCCESS(rv, rv);
  }
  rv = aArray->AppendElement(bag, false);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult nsQuillmarkService::addFixedMountPoints(nsIMutableArray* aArray, const nsACString& aTempSpec) {
  const nsCString fileProvider(NS_FILEIOPROVIDER_CONTRACTID);
  nsresult rv = NS_OK;
  if (NS_GetProcessType() == kIpcParentProcessType) {
    rv = NS_AppendMountPointRecord(aArray, {.mMountPoint = NS_LITERAL_STRING("/kitlets/"),
                                            .mContractId = fileProvider,
                                            .mBaseUri = mKitletsSpec,
                                            .mTemporaryDirectory = nsCString(aTempSpec),
                                            .mCanRead = true,
                                            .mCanWrite = true,
                                            .mLast = true});
    NS_ENSURE_SUCCESS(rv, rv);
    rv = NS_AppendMountPointRecord(aArray, {.mMountPoint = NS_LITERAL_STRING("/middlewares/"),
                                            .mContractId = fileProvider,
                                            .mBaseUri = mMiddlewaresSpec,
                                            .mTemporaryDirectory = nsCString(aTempSpec),
                                            .mCanRead = true,
                                            .mCanWrite = true,
                                            .mLast = true});
    NS_ENSURE_SUCCESS(rv, rv);
    rv = NS_AppendMountPointRecord(aArray, {.mMountPoint = NS_LITERAL_STRING("/resources/"),
                                            .mContractId = fileProvider,
                                            .mBaseUri = mResourcesSpec,
                                            .mTemporaryDirectory = nsCString(aTempSpec),
                                            .mCanRead = true,
                                            .mLast = true});
    NS_ENSURE_SUCCESS(rv, rv);
  }
  if (!mFontsSpec.IsEmpty()) {
    rv = NS_AppendMountPointRecord(aArray, {.mMountPoint = NS_LITERAL_STRING("/system/.fonts/"),
                                            .mContractId = fileProvider,
                                            .mBaseUri = mFontsSpec,
                                            .mTemporaryDirectory = nsCString(aTempSpec),
                                            .mCanRead = true,
                                            .mLast = true,
                                            .mWatching = true});
    NS_ENSURE_SUCCESS(rv, rv);
  }
  rv = NS_AppendMountPointRecord(aArray, {.mMountPoint = NS_LITERAL_STRING("/system/"),
                                          .mContractId = fileProvider,
                                          .mBaseUri = mSystemSpec,
                                          .mTemporaryDirectory = nsCString(aTempSpec),
                                          .mWithDatabase = true});
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkService::GetMountPoints(nsIArray** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsresult rv = NS_OK;
  nsCOMPtr<nsIMutableArray> array = do_CreateInstance("@talvo/array;1", &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString tempSpec;
  rv = GetDirectorySpec(mTempDir, tempSpec);
  NS_ENSURE_SUCCESS(rv, rv);

  const bool parent = NS_GetProcessType() == kIpcParentProcessType;
  nsQuillmarkRegistry::nsEntries workspaces;
  nsQuillmarkRegistry::nsEntries archives;
  nsQuillmarkRegistry::nsListenerList openListeners;
  mRegistry.TakeSnapshot(parent, &workspaces, &archives, &openListeners);

  // The records are built from the copies, with the registry free for other threads.
  auto failRegistry = [&](nsresult aRv) {
    NS_LOG_FAILURE_LINE("NS_ENSURE_SUCCESS(rv, rv) failed");
    nsQuillmarkRegistry::nsListenerList closeListeners = mRegistry.TakeCloseListeners();
    nsQuillmarkRegistry::NotifyListeners(openListeners, aRv);
    nsQuillmarkRegistry::NotifyListeners(closeListeners, aRv);
    return aRv;
  };
  for (const auto& workspace : workspaces) {
    nsString mountPoint(NS_LITERAL_STRING("/workspaces/"));
    mountPoint.Append(workspace.first);
    mountPoint.Append(u'/');
    nsCString temporary(workspace.second);
    temporary.AppendLiteral(".tmp/");
    rv = NS_AppendMountPointRecord(array, {.mMountPoint = mountPoint,
                                           .mContractId = NS_LITERAL_CSTRING(NS_FILEIOPROVIDER_CONTRACTID),
                                           .mBaseUri = workspace.second,
                                           .mTemporaryDirectory = temporary,
                                           .mCanRead = true,
                                           .mCanWrite = true,
                                           .mLast = true,
                                           .mWatching = true,
                                           .mWithDatabase = true});
    if (NS_FAILED(rv)) return failRegistry(rv);
  }
  for (const auto& archive : archives) {
    nsString mountPoint(NS_LITERAL_STRING("/archives/"));
    mountPoint.Append(archive.first);
    mountPoint.Append(u'/');
    rv = NS_AppendMountPointRecord(array, {.mMountPoint = mountPoint,
                                           .mContractId = NS_LITERAL_CSTRING(NS_FILEARCHIVEIOPROVIDER_CONTRACTID),
                                           .mBaseUri = archive.second,
                                           .mTemporaryDirectory = tempSpec,
                                           .mCanRead = true,
                                           .mLast = true});
    if (NS_FAILED(rv)) return failRegistry(rv);
  }

  rv = addFixedMountPoints(array, tempSpec);
  if (NS_FAILED(rv)) {
    NS_LOG_FAILURE_LINE("NS_ENSURE_SUCCESS(rv, rv) failed");
    nsQuillmarkRegistry::NotifyListeners(openListeners, rv);
    return rv;
  }
  nsCOMPtr<nsIArray> result = do_QueryInterface(array, &rv);
  if (NS_FAILED(rv)) {
    NS_LOG_FAILURE_LINE("NS_ENSURE_SUCCESS(rv, rv) failed");
    nsQuillmarkRegistry::NotifyListeners(openListeners, rv);
    return rv;
  }
  result.forget(aResult);
  nsQuillmarkRegistry::NotifyListeners(openListeners, NS_OK);
  return NS_OK;
}
