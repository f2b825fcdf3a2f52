// Binary media through exempi.
#include "nsMetadataBinaryFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// exempi's file handle, closed and freed when it dies.
class XmpFile {
 public:
  XmpFile(const std::string& aPath, uint32_t aOptions) : mFile(xmp_files_open_new(aPath.c_str(), XmpOpenFileOptions(aOptions))) {}
  ~XmpFile() {
    if (mFile) {
      xmp_files_close(mFile, XMP_CLOSE_NOOPTION);
      xmp_files_free(mFile);
    }
  }
  XmpFile(const XmpFile&) = delete;
  XmpFile& operator=(const XmpFile&) = delete;
  XmpFilePtr get() const { return mFile; }
  // Writes and closes; false when exempi fails.
  bool Close(uint32_t aOptions) {
    bool done = xmp_files_close(mFile, XmpCloseFileOptions(aOptions));
    xmp_files_free(mFile);
    mFile = nullptr;
    return done;
  }

 private:
  XmpFilePtr mFile;
};

uint32_t BigEndian(const std::string& aBytes, size_t aAt) {
  return (uint32_t(uint8_t(aBytes[aAt])) << 24) | (uint32_t(uint8_t(aBytes[aAt + 1])) << 16) |
         (uint32_t(uint8_t(aBytes[aAt + 2])) << 8) | uint32_t(uint8_t(aBytes[aAt + 3]));
}

// aPng without its XMP chunks (iTXt with the keyword "XML:com.adobe.xmp"); every other byte
// kept. False for bytes that are no PNG chunk sequence.
bool WithoutXmpChunks(const std::string& aPng, std::string* aOut) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  static const char kKeyword[] = "XML:com.adobe.xmp";
  if (aPng.size() < 8 || aPng.compare(0, 8, kSignature, 8) != 0) return false;
  std::string out = aPng.substr(0, 8);
  size_t at = 8;
  while (at < aPng.size()) {
    if (aPng.size() - at < 12) return false;
    uint32_t length = BigEndian(aPng, at);
    if (length > aPng.size() - at - 12) return false;
    size_t chunkSize = 12 + size_t(length);
    bool xmp = aPng.compare(at + 4, 4, "iTXt") == 0 && length >= sizeof(kKeyword) &&
               aPng.compare(at + 8, sizeof(kKeyword), kKeyword, sizeof(kKeyword)) == 0;
    if (!xmp) out.append(aPng, at, chunkSize);
    at += chunkSize;
  }
  *aOut = std::move(out);
  return true;
}

}  // namespace

nsMetadataBinaryFile::nsMetadataBinaryFile(std::string aMimeType, bool aPng)
    : nsMetadataFileBase(std::move(aMimeType), kBinaryIndexerVersion, true), mPng(aPng) {}

nsresult nsMetadataBinaryFile::DoOpen() { return NS_OK; }

nsresult nsMetadataBinaryFile::ReadXmp(XmpPtr* aXmp) {
  *aXmp = nullptr;
  // A full read lets exempi's format handler reconcile the file's legacy fields (EXIF, IPTC)
  // into the XMP, as exempi's own reader does; the XMP-only mode takes the packet alone.
  uint32_t options = XMP_OPEN_READ | (mMode == kMetadataOpenXmpOnly ? XMP_OPEN_ONLYXMP : 0);
  XmpFile file(mPath, options);
  if (!file.get()) return NS_OK;  // nothing exempi can read: no packet
  XmpPtr xmp = xmp_files_get_new_xmp(file.get());
  if (xmp) {
    *aXmp = xmp;
    return NS_OK;
  }
  // No object: either no packet, or one exempi could not parse.
  nsXmpString packet;
  XmpPacketInfo info{};
  if (xmp_files_get_xmp_xmpstring(file.get(), packet.get(), &info) && xmp_string_len(packet.get()) > 0)
    return NS_ERROR_FILE_CORRUPTED;
  return NS_OK;
}

bool nsMetadataBinaryFile::CanHoldXmp(XmpPtr aXmp) {
  XmpFile file(mPath, XMP_OPEN_FORUPDATE);
  return file.get() && xmp_files_can_put_xmp(file.get(), aXmp);
}

nsresult nsMetadataBinaryFile::DoSave(XmpPtr aXmp, const nsMetadataBlobList*) {
  if (!aXmp) return NS_OK;
  if (mPng) return SavePng(aXmp);
  XmpFile file(mPath, XMP_OPEN_FORUPDATE);
  if (!file.get() || !xmp_files_put_xmp(file.get(), aXmp)) return NS_ERROR_NOT_IMPLEMENTED;
  // The safe update writes a temporary file and renames it over the original.
  return file.Close(XMP_CLOSE_SAFEUPDATE) ? NS_OK : NS_ERROR_FAILURE;
}

// exempi rewrites a PNG's packet in place when the new one is not longer, and a shorter one
// leaves the old chunk's length and stale bytes that no reader can parse. So the packet goes
// into a copy without its XMP chunk, where exempi writes a new chunk of the right length, and
// the copy replaces the file.
nsresult nsMetadataBinaryFile::SavePng(XmpPtr aXmp) {
  std::string bytes, stripped;
  nsresult rv = NS_MetadataReadFile(mPath, size_t(1) << 31, &bytes);
  if (NS_FAILED(rv)) return rv;
  if (!WithoutXmpChunks(bytes, &stripped)) return METADATA_FAIL(mPath + " is no PNG", NS_ERROR_FILE_CORRUPTED);
  std::string temp = mPath + ".qmtmp-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return NS_ERROR_FILE_ACCESS_DENIED;
  ::close(fd);
  rv = NS_MetadataReplaceFile(temp, stripped);
  if (NS_SUCCEEDED(rv)) {
    XmpFile file(temp, XMP_OPEN_FORUPDATE);
    bool done = file.get() && xmp_files_put_xmp(file.get(), aXmp) && file.Close(XMP_CLOSE_NOOPTION);
    rv = done ? NS_OK : NS_ERROR_FAILURE;
  }
  struct stat info {};
  if (NS_SUCCEEDED(rv) && ::stat(mPath.c_str(), &info) == 0) ::chmod(temp.c_str(), info.st_mode & 07777);
  if (NS_SUCCEEDED(rv) && ::rename(temp.c_str(), mPath.c_str()) != 0) rv = NS_ERROR_FILE_ACCESS_DENIED;
  if (NS_FAILED(rv)) ::unlink(temp.c_str());
  return rv;
}
