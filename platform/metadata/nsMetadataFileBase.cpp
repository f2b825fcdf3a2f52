// The shared part of the handlers.
#include "nsCOMPtr.h"
#include "nsMetadataFileBase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "nsArray.h"
#include "nsLogSink.h"
#include "nsMetadataBlob.h"
#include "nsSupportsPrimitives.h"

// Carries the calls that metadata-file handlers have in common and leaves the format work to
// virtual methods. Open checks the mode and path and calls DoOpen; after that GetXmp and GetBlobs
// answer the pending state when there is some and otherwise ask ReadXmp or ReadBlobs. SetXmp and
// SetBlobs only keep copies in memory, and the file changes when Save hands them to DoSave. The
// free functions give handlers a read with a size limit, a replacement through a temporary file,
// and a logged failure that returns its code, so it fits in a return statement.
nsresult NS_MetadataFail(const std::string& aText, nsresult aRv, const char* aFunction, int aLine) {
  NS_LogWrite(nsLogLevel::Warn, "metadata", aText + ": " + NS_ErrorName(aRv), __FILE__, aFunction, aLine);
  return aRv;
}

// Opens first and then asks fstat about the descriptor, so the checks and the reading concern the
// same file even if the path is replaced meanwhile. *aBytes is assigned only when NS_OK is
// returned.
nsresult NS_MetadataReadFile(const std::string& aPath, size_t aLimit, std::string* aBytes) {
  int fd = ::open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? NS_ERROR_FILE_NOT_FOUND : NS_ERROR_FILE_ACCESS_DENIED;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return NS_ERROR_FILE_NOT_FOUND;
  }
  // A file of exactly aLimit bytes still passes. The check stands before the resize, so an
  // oversized file costs no memory.
  if (uint64_t(info.st_size) > aLimit) {
    ::close(fd);
    return NS_ERROR_FILE_TOO_BIG;
  }
  std::string bytes;
  bytes.resize(size_t(info.st_size));
  size_t done = 0;
  // read may deliver less than was asked, so each turn goes on at done; a call interrupted by a
  // signal is repeated.
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  bytes.resize(done);
  *aBytes = std::move(bytes);
  return NS_OK;
}

nsresult NS_MetadataReplaceFile(const std::string& aPath, const std::string& aBytes) {
  struct stat info {};
  // The mask keeps the permission bits and drops the file type: 0100640 becomes 0640. A path that
  // does not exist yet gets 0644.
  mode_t mode = ::stat(aPath.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
  // A name in the same directory keeps both files on one file system, which rename needs. mkstemp
  // writes over the six X characters in place, so the string must be writable.
  std::string temp = aPath + ".qmtmp-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return METADATA_FAIL("cannot make a temporary file beside " + aPath, NS_ERROR_FILE_ACCESS_DENIED);
  // mkstemp makes the file accessible to its owner only, so the wanted mode has to be set before
  // the rename.
  bool ok = ::fchmod(fd, mode) == 0;
  size_t done = 0;
  while (ok && done < aBytes.size()) {
    ssize_t n = ::write(fd, aBytes.data() + done, aBytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += size_t(n);
  }
  // Flushed before the rename, so that after a crash the final name does not stand for bytes that
  // never reached the disk.
  ok = ok && ::fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released even when ok is already
  // false.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), aPath.c_str()) != 0) {
    bool full = errno == ENOSPC;
    ::unlink(temp.c_str());
    return METADATA_FAIL("cannot write " + aPath, full ? NS_ERROR_FILE_DISK_FULL : NS_ERROR_FILE_ACCESS_DENIED);
  }
  return NS_OK;
}

// The interface map is written out because one entry depends on the object: a handler built with
// mAnswersFile2 false refuses nsIMetadataFile2, although the class inherits it.
NS_IMPL_ADDREF(nsMetadataFileBase)
NS_IMPL_RELEASE(nsMetadataFileBase)
NS_INTERFACE_MAP_BEGIN(nsMetadataFileBase)
  NS_INTERFACE_MAP_ENTRY(nsIMetadataFile)
  NS_INTERFACE_MAP_ENTRY_CONDITIONAL(nsIMetadataFile2, mAnswersFile2)
  NS_INTERFACE_MAP_ENTRY(nsIMetadataFileBlobs)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIMetadataFile)
NS_INTERFACE_MAP_END

nsMetadataFileBase::~nsMetadataFileBase() {
  if (mPendingXmp) xmp_free(mPendingXmp);
}

NS_IMETHODIMP nsMetadataFileBase::GetMimeType(nsACString& aMimeType) {
  aMimeType.Assign(mMimeType.data(), uint32_t(mMimeType.size()));
  return NS_OK;
}

// Works once per object: after a success, a second call answers NS_ERROR_ALREADY_INITIALIZED.
NS_IMETHODIMP nsMetadataFileBase::Open(const nsACString& aPath, int32_t aMode) {
  if (mOpened) return NS_ERROR_ALREADY_INITIALIZED;
  if (aMode != kMetadataOpenRead && aMode != kMetadataOpenUpdate && aMode != kMetadataOpenXmpOnly)
    return METADATA_FAIL("Open with mode " + std::to_string(aMode), NS_ERROR_INVALID_ARG);
  std::string path(aPath.BeginReading(), aPath.Length());
  // The path goes to C calls that stop at the first zero byte, so one inside it would silently
  // name another file.
  if (path.empty() || path.find('\0') != std::string::npos) return NS_ERROR_INVALID_ARG;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return METADATA_FAIL("no file at " + path, NS_ERROR_FILE_NOT_FOUND);
  // Set before DoOpen, which takes its path from mPath.
  mPath = path;
  mMode = aMode;
  nsresult rv = DoOpen();
  if (NS_FAILED(rv)) return METADATA_FAIL("cannot read " + path + " as " + mMimeType, rv);
  // Set only after DoOpen succeeded; until then GetXmp, SetXmp and Save answer
  // NS_ERROR_NOT_INITIALIZED.
  mOpened = true;
  return NS_OK;
}

NS_IMETHODIMP nsMetadataFileBase::Prepare() { return NS_OK; }

NS_IMETHODIMP nsMetadataFileBase::GetIndexerVersion(int32_t* aVersion) {
  if (!aVersion) return NS_ERROR_NULL_POINTER;
  *aVersion = mIndexerVersion;
  return NS_OK;
}

NS_IMETHODIMP nsMetadataFileBase::GetXmp(nsIMetadataXmpMeta** aXmp) {
  if (!aXmp) return NS_ERROR_NULL_POINTER;
  if (!mOpened) return NS_ERROR_NOT_INITIALIZED;
  XmpPtr xmp = nullptr;
  // A packet given to SetXmp wins over the one in the file, even before Save. The caller gets a
  // copy, so its edits do not reach the pending packet.
  if (mPendingXmp) {
    xmp = xmp_copy(mPendingXmp);
  } else {
    nsresult rv = ReadXmp(&xmp);
    if (NS_FAILED(rv)) return METADATA_FAIL("the packet of " + mPath + " does not parse", rv);
  }
  *aXmp = nullptr;
  if (!xmp) return NS_OK;
  nsCOMPtr<nsIMetadataXmpMeta> object = new nsMetadataXmpMeta(xmp);
  object.forget(aXmp);
  return NS_OK;
}

NS_IMETHODIMP nsMetadataFileBase::SetXmp(nsIMetadataXmpMeta* aXmp) {
  nsMetadataXmpMeta* xmp = nsMetadataXmpMeta::From(aXmp);
  if (!xmp) return NS_ERROR_INVALID_ARG;
  if (!mOpened) return NS_ERROR_NOT_INITIALIZED;
  if (mMode != kMetadataOpenUpdate)
    return METADATA_FAIL("SetXmp on " + mPath + " opened for reading", NS_ERROR_FILE_READ_ONLY);
  // Copied at the time of the call: later changes to the caller's object are not saved unless
  // SetXmp is called again.
  XmpPtr copy = xmp->Copy();
  if (!copy) return NS_ERROR_OUT_OF_MEMORY;
  // Asked before the old pending packet is freed, so a refusal leaves the earlier one in place.
  if (!CanHoldXmp(copy)) {
    xmp_free(copy);
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  if (mPendingXmp) xmp_free(mPendingXmp);
  mPendingXmp = copy;
  return NS_OK;
}

NS_IMETHODIMP nsMetadataFileBase::Save(nsISupports*) {
  if (!mOpened) return NS_ERROR_NOT_INITIALIZED;
  // With nothing pending the file is not touched, so Save also succeeds on a handler opened for
  // reading.
  if (!mPendingXmp && !mPendingBlobs) return NS_OK;
  if (mMode != kMetadataOpenUpdate) return NS_ERROR_FILE_READ_ONLY;
  // A null argument tells DoSave that this part is unchanged. An empty but present blob list is
  // different: it stands for no blobs at all. Both pending values stay set after a successful
  // save.
  nsresult rv = DoSave(mPendingXmp, mPendingBlobs ? &*mPendingBlobs : nullptr);
  if (NS_FAILED(rv)) return METADATA_FAIL("cannot save " + mPath, rv);
  return NS_OK;
}

NS_IMETHODIMP nsMetadataFileBase::Setup(nsISupports*, nsISupports*, nsISupports*) { return NS_OK; }

NS_IMETHODIMP nsMetadataFileBase::GetAdditionalXmp(nsIMetadataXmpMeta** aXmp) {
  if (!aXmp) return NS_ERROR_NULL_POINTER;
  if (!mOpened) return NS_ERROR_NOT_INITIALIZED;
  XmpPtr xmp = nullptr;
  nsresult rv = ReadAdditionalXmp(&xmp);
  if (NS_FAILED(rv)) return rv;
  *aXmp = nullptr;
  if (!xmp) return NS_OK;
  nsCOMPtr<nsIMetadataXmpMeta> object = new nsMetadataXmpMeta(xmp);
  object.forget(aXmp);
  return NS_OK;
}

NS_IMETHODIMP nsMetadataFileBase::GetBlobsSupported(bool* aSupported) {
  if (!aSupported) return NS_ERROR_NULL_POINTER;
  *aSupported = BlobsSupported();
  return NS_OK;
}

NS_IMETHODIMP nsMetadataFileBase::GetBlobs(nsIArray** aBlobs) {
  if (!aBlobs) return NS_ERROR_NULL_POINTER;
  if (!BlobsSupported()) return NS_ERROR_NOT_IMPLEMENTED;
  if (!mOpened) return NS_ERROR_NOT_INITIALIZED;
  nsMetadataBlobList list;
  if (mPendingBlobs) {
    list = *mPendingBlobs;
  } else {
    nsresult rv = ReadBlobs(&list);
    if (NS_FAILED(rv)) return rv;
  }
  nsCOMPtr<nsIMutableArray> array = new nsArray();
  for (auto& entry : list) {
    // list is a local copy, so moving the bytes out of it leaves mPendingBlobs whole.
    nsCOMPtr<nsIMetadataBlob> blob = new nsMetadataBlob(entry.first, std::move(entry.second));
    nsresult rv = array->AppendElement(blob, false);
    if (NS_FAILED(rv)) return rv;
  }
  array.forget(aBlobs);
  return NS_OK;
}

NS_IMETHODIMP nsMetadataFileBase::GetBlobIdArray(nsIArray** aIds) {
  if (!aIds) return NS_ERROR_NULL_POINTER;
  if (!BlobsSupported()) return NS_ERROR_NOT_IMPLEMENTED;
  if (!mOpened) return NS_ERROR_NOT_INITIALIZED;
  nsMetadataBlobList list;
  if (mPendingBlobs) {
    list = *mPendingBlobs;
  } else {
    nsresult rv = ReadBlobs(&list);
    if (NS_FAILED(rv)) return rv;
  }
  nsCOMPtr<nsIMutableArray> array = new nsArray();
  for (const auto& entry : list) {
    NS_ConvertUTF8toUTF16 wide(entry.first.data(), uint32_t(entry.first.size()));
    nsCOMPtr<nsISupportsString> id = NS_NewSupportsString(wide);
    nsresult rv = array->AppendElement(id, false);
    if (NS_FAILED(rv)) return rv;
  }
  array.forget(aIds);
  return NS_OK;
}

// Collects into a local list and replaces mPendingBlobs only at the end, so an array with a bad
// element leaves the earlier pending list as it was.
NS_IMETHODIMP nsMetadataFileBase::SetBlobs(nsIArray* aBlobs) {
  if (!aBlobs) return NS_ERROR_INVALID_ARG;
  if (!BlobsSupported()) return NS_ERROR_NOT_IMPLEMENTED;
  if (!mOpened) return NS_ERROR_NOT_INITIALIZED;
  if (mMode != kMetadataOpenUpdate) return NS_ERROR_FILE_READ_ONLY;
  uint32_t length = 0;
  nsresult rv = aBlobs->GetLength(&length);
  if (NS_FAILED(rv)) return rv;
  nsMetadataBlobList list;
  std::vector<std::string> ids;
  for (uint32_t i = 0; i < length; ++i) {
    nsCOMPtr<nsIMetadataBlob> blob;
    rv = aBlobs->QueryElementAt(i, NS_GET_IID(nsIMetadataBlob), getter_AddRefs(blob));
    if (NS_FAILED(rv)) return rv;
    nsString id;
    nsCString data;
    blob->GetId(id);
    blob->GetData(data);
    NS_ConvertUTF16toUTF8 narrow(id);
    std::string key(narrow.get(), narrow.Length());
    if (key.empty()) return METADATA_FAIL("a blob without an id", NS_ERROR_INVALID_ARG);
    // Ids are compared in UTF-8, the form in which the list keeps them. Each new id is checked
    // against all earlier ones, so the cost grows with the square of the count.
    for (const auto& entry : list)
      if (entry.first == key) return METADATA_FAIL("two blobs with the id " + key, NS_ERROR_INVALID_ARG);
    list.emplace_back(key, std::string(data.get(), data.Length()));
  }
  mPendingBlobs = std::move(list);
  return NS_OK;
}
