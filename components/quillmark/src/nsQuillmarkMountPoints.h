// Mount-point records: what the application service tells the IO manager about one mount point.
#ifndef nsQuillmarkMountPoints_h
#define nsQuillmarkMountPoints_h

#include <cstdint>

#include "nsStringAPI.h"

class nsIMutableArray;

// The priority of every record the service publishes.
constexpr int32_t kQuillmarkMountPriority = 1000;

// One record, written with designated initializers so that each flag is named where it is set:
//   NS_AppendMountPointRecord(array, {.mMountPoint = ..., .mCanRead = true, ...});
// Flags left out are false.
struct nsMountPointRecord {
  nsString mMountPoint;          // "/workspaces/<name>/", ending in "/"
  nsCString mContractId;         // the provider that serves it
  nsCString mBaseUri;            // the folder or archive URL it maps to
  nsCString mTemporaryDirectory; // the URL of the folder for staging copies
  int32_t mPriority = kQuillmarkMountPriority;
  bool mCanRead = false;
  bool mCanWrite = false;
  bool mLast = false;            // a path missing here is not looked up in a shorter mount
  bool mWatching = false;        // the file watcher follows it
  bool mWithDatabase = false;    // it has a metadata database ("metadatadb")
};

// Appends aRecord to aArray as a property bag with the IO manager's record keys (nsVFSCID.h).
// Any thread.
nsresult NS_AppendMountPointRecord(nsIMutableArray* aArray, const nsMountPointRecord& aRecord);

#endif
