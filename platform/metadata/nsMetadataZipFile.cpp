// Zip kinds through libzip.
#include "nsMetadataZipFile.h"

#include <zip.h>

#include <list>
#include <memory>
#include <set>

namespace {

// The largest entry read into memory.
constexpr zip_uint64_t kMaxEntryBytes = zip_uint64_t(1) << 30;

struct ZipCloser {
  // Discarding drops pending changes, so an early return from a save leaves the archive on disk as
  // it was.
  void operator()(zip_t* aZip) const { zip_discard(aZip); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// Works byte by byte, so a UTF-8 character becomes several escapes. '%' is itself escaped, which
// keeps the encoding reversible: "a/b" gives "a%2Fb" and "a%2Fb" gives "a%252Fb".
std::string EncodeId(const std::string& aId) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: byte 0x89 must index kHex with 8 and 9, while a negative char would
  // index outside it.
  for (unsigned char c : aId) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                 c == '-';
    if (plain) {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool DecodeId(const std::string& aName, std::string* aId) {
  std::string out;
  for (size_t i = 0; i < aName.size(); ++i) {
    if (aName[i] != '%') {
      out.push_back(aName[i]);
      continue;
    }
    // Both digits must lie within the name and be hex, so stoi below cannot throw. "%2" fails
    // because index 0 + 2 reaches the size 2.
    if (i + 2 >= aName.size() || !isxdigit(static_cast<unsigned char>(aName[i + 1])) ||
        !isxdigit(static_cast<unsigned char>(aName[i + 2])))
      return false;
    out.push_back(char(std::stoi(aName.substr(i + 1, 2), nullptr, 16)));
    i += 2;
  }
  *aId = std::move(out);
  // An empty id counts as a failure, so callers skip such an entry.
  return !aId->empty();
}

nsresult ReadEntry(zip_t* aZip, zip_uint64_t aIndex, std::string* aBytes) {
  zip_stat_t stat;
  // The size must be known before reading, since it sets the buffer and is compared with the bytes
  // read.
  if (zip_stat_index(aZip, aIndex, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return NS_ERROR_FILE_CORRUPTED;
  if (stat.size > kMaxEntryBytes) return NS_ERROR_FILE_TOO_BIG;
  zip_file_t* file = zip_fopen_index(aZip, aIndex, 0);
  if (!file) return NS_ERROR_FILE_CORRUPTED;
  std::string bytes(size_t(stat.size), '\0');
  zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
  zip_fclose(file);
  if (read < 0 || zip_uint64_t(read) != stat.size) return NS_ERROR_FILE_CORRUPTED;
  *aBytes = std::move(bytes);
  return NS_OK;
}

ZipHandle OpenZip(const std::string& aPath, int aFlags, nsresult* aRv) {
  int error = 0;
  zip_t* zip = zip_open(aPath.c_str(), aFlags, &error);
  *aRv = zip ? NS_OK : (error == ZIP_ER_NOENT ? NS_ERROR_FILE_NOT_FOUND : NS_ERROR_FILE_CORRUPTED);
  // A null handle is fine here: unique_ptr does not call its deleter on null, and callers test the
  // handle before use.
  return ZipHandle(zip);
}

}  // namespace

nsMetadataZipFile::nsMetadataZipFile(std::string aMimeType)
    : nsMetadataFileBase(std::move(aMimeType), kZipIndexerVersion, false) {}

nsresult nsMetadataZipFile::DoOpen() {
  nsresult rv;
  ZipHandle zip = OpenZip(mPath, ZIP_RDONLY, &rv);
  if (!zip) return rv;
  // A negative index means there is no packet entry; the open still succeeds. The archive is
  // closed on return, and blob reads and saves open it again by path.
  zip_int64_t index = zip_name_locate(zip.get(), kZipPacketEntry, 0);
  if (index >= 0) return ReadEntry(zip.get(), zip_uint64_t(index), &mPacket);
  return NS_OK;
}

nsresult nsMetadataZipFile::ReadXmp(XmpPtr* aXmp) {
  *aXmp = nullptr;
  if (mPacket.empty()) return NS_OK;
  *aXmp = NS_MetadataParse(mPacket);
  // No packet gives NS_OK with null, while a packet that does not parse is an error.
  return *aXmp ? NS_OK : NS_ERROR_FILE_CORRUPTED;
}

nsresult nsMetadataZipFile::ReadBlobs(nsMetadataBlobList* aBlobs) {
  aBlobs->clear();
  nsresult rv;
  ZipHandle zip = OpenZip(mPath, ZIP_RDONLY, &rv);
  if (!zip) return rv;
  const std::string folder = kZipBlobFolder;
  zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip.get(), zip_uint64_t(i), 0);
    if (!name) continue;
    std::string entry(name);
    std::string id;
    // The size test skips an entry named just "blobs/", and names that do not decode are passed
    // over. A matching entry that cannot be read fails the whole call.
    if (entry.size() <= folder.size() || entry.compare(0, folder.size(), folder) != 0 ||
        !DecodeId(entry.substr(folder.size()), &id))
      continue;
    std::string bytes;
    rv = ReadEntry(zip.get(), zip_uint64_t(i), &bytes);
    if (NS_FAILED(rv)) return rv;
    aBlobs->emplace_back(std::move(id), std::move(bytes));
  }
  return NS_OK;
}

// A null aXmp or aBlobs leaves that part of the archive untouched. The packet is serialised before
// the archive is opened, so a refusal there costs nothing.
nsresult nsMetadataZipFile::DoSave(XmpPtr aXmp, const nsMetadataBlobList* aBlobs) {
  std::string packet;
  if (aXmp && !NS_MetadataSerialize(aXmp, kXmpSerialOmitPacketWrapper, 0, "", "", 0, &packet))
    return NS_ERROR_FAILURE;
  nsresult rv;
  ZipHandle zip = OpenZip(mPath, 0, &rv);
  if (!zip) return rv;
  // libzip reads the sources' bytes when the archive is closed; they live until then.
  std::list<std::string> keep;
  auto put = [&](const std::string& aName, const std::string& aBytes) -> bool {
    // A list keeps its strings in place as it grows; the sources hold pointers into them.
    keep.push_back(aBytes);
    zip_source_t* source = zip_source_buffer(zip.get(), keep.back().data(), keep.back().size(), 0);
    if (!source) return false;
    if (zip_file_add(zip.get(), aName.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      // The archive owns the source only once the add has succeeded; until then it must be freed
      // here.
      zip_source_free(source);
      return false;
    }
    return true;
  };
  if (aXmp && !put(kZipPacketEntry, packet)) return NS_ERROR_FAILURE;
  if (aBlobs) {
    std::set<std::string> wanted;
    for (const auto& blob : *aBlobs) wanted.insert(kZipBlobFolder + EncodeId(blob.first));
    const std::string folder = kZipBlobFolder;
    zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(zip.get(), zip_uint64_t(i), 0);
      // Names are compared in encoded form, so an entry "blobs/a b" is deleted and its blob
      // written again as "blobs/a%20b". Deleting does not shift the indices before the close.
      if (name && std::string(name).compare(0, folder.size(), folder) == 0 && !wanted.count(name))
        zip_delete(zip.get(), zip_uint64_t(i));
    }
    for (const auto& blob : *aBlobs)
      if (!put(kZipBlobFolder + EncodeId(blob.first), blob.second)) return NS_ERROR_FAILURE;
  }
  if (zip_close(zip.get()) != 0) return NS_ERROR_FAILURE;
  // A successful close has already freed the archive, so the handle must let go of it. After a
  // failed close the handle still discards it.
  zip.release();
  if (aXmp) mPacket = packet;
  return NS_OK;
}
