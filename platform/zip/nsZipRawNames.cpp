// Stored entry names through minizip, read from the open file libzip read.
#include "nsZipRawNames.h"

#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace {

// minizip's file functions over an open file descriptor: pread through a read-ahead buffer,
// since minizip asks for a central-directory record a few bytes at a time.
struct FdSource {
  int mFd = -1;
  uint64_t mSize = 0;
  uint64_t mPos = 0;
  std::vector<char> mBuffer = std::vector<char>(64 * 1024);
  uint64_t mBufferStart = 0;
  size_t mBufferLength = 0;
  bool mError = false;
};

voidpf ZCALLBACK SourceOpen(voidpf aOpaque, const void*, int aMode) {
  // Reading is all minizip may do here.
  if ((aMode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return aOpaque;
}

uLong ZCALLBACK SourceRead(voidpf, voidpf aStream, void* aBuf, uLong aSize) {
  auto* source = static_cast<FdSource*>(aStream);
  char* out = static_cast<char*>(aBuf);
  uLong done = 0;
  while (done < aSize && source->mPos < source->mSize) {
    if (source->mPos < source->mBufferStart || source->mPos >= source->mBufferStart + source->mBufferLength) {
      ssize_t n;
      do {
        n = ::pread(source->mFd, source->mBuffer.data(), source->mBuffer.size(), off_t(source->mPos));
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        source->mError = n < 0;
        break;
      }
      source->mBufferStart = source->mPos;
      source->mBufferLength = size_t(n);
    }
    size_t offset = size_t(source->mPos - source->mBufferStart);
    size_t take = std::min<uint64_t>(aSize - done, source->mBufferLength - offset);
    std::memcpy(out + done, source->mBuffer.data() + offset, take);
    done += take;
    source->mPos += take;
  }
  return done;
}

uLong ZCALLBACK SourceWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK SourceTell(voidpf, voidpf aStream) { return static_cast<FdSource*>(aStream)->mPos; }

long ZCALLBACK SourceSeek(voidpf, voidpf aStream, ZPOS64_T aOffset, int aOrigin) {
  auto* source = static_cast<FdSource*>(aStream);
  uint64_t base = 0;
  switch (aOrigin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = source->mPos;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = source->mSize;
      break;
    default:
      return -1;
  }
  if (aOffset > UINT64_MAX - base) return -1;
  source->mPos = base + aOffset;
  return 0;
}

int ZCALLBACK SourceClose(voidpf, voidpf) { return 0; }

int ZCALLBACK SourceError(voidpf, voidpf aStream) { return static_cast<FdSource*>(aStream)->mError ? 1 : 0; }

struct StoredName {
  std::string mSpaced;  // as libzip shows it: every NUL a space
  bool mHoldsNul = false;
};

// Walks minizip's reading of the central directory, at most aLimit entries. False with
// *aProblem set when minizip cannot open the archive or stops on an error.
bool ReadStoredNames(int aFd, uint64_t aLimit, std::vector<StoredName>* aNames, std::string* aProblem) {
  FdSource source;
  source.mFd = aFd;
  struct stat st;
  if (::fstat(aFd, &st) != 0) {
    *aProblem = std::string("cannot stat it: ") + std::strerror(errno);
    return false;
  }
  source.mSize = uint64_t(st.st_size);
  zlib_filefunc64_def functions = {SourceOpen, SourceRead, SourceWrite, SourceTell,
                                   SourceSeek, SourceClose, SourceError, &source};
  unzFile unz = unzOpen2_64("", &functions);
  if (!unz) {
    *aProblem = "minizip cannot open it";
    return false;
  }
  // A stored name is at most 65535 bytes; one more keeps minizip's final NUL inside.
  std::vector<char> name(65536 + 1);
  int rv = unzGoToFirstFile(unz);
  while (rv == UNZ_OK && aNames->size() < aLimit) {
    unz_file_info64 info;
    rv = unzGetCurrentFileInfo64(unz, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0);
    if (rv != UNZ_OK) break;
    size_t length = std::min<size_t>(info.size_filename, name.size() - 1);
    StoredName stored;
    stored.mSpaced.assign(name.data(), length);
    stored.mHoldsNul = ::strnlen(name.data(), length) < length;
    for (char& c : stored.mSpaced) {
      if (c == '\0') c = ' ';
    }
    aNames->push_back(std::move(stored));
    rv = unzGoToNextFile(unz);
  }
  unzClose(unz);
  if (rv != UNZ_OK && rv != UNZ_END_OF_LIST_OF_FILE) {
    *aProblem = "minizip stops reading its central directory (error " + std::to_string(rv) + ")";
    return false;
  }
  return true;
}

}  // namespace

void NS_ZipFindNulNames(int aFd, zip_t* aZip, nsZipNulNames* aResult) {
  *aResult = nsZipNulNames();
  zip_int64_t count = zip_get_num_entries(aZip, 0);
  if (count <= 0) return;
  // Raw names as libzip keeps them: a NUL shows as a space, and a name taken from the UTF-8
  // name field shows that field's name instead.
  std::vector<std::string> shown;
  shown.reserve(size_t(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(aZip, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    shown.emplace_back(name ? name : "");
  }

  std::vector<StoredName> stored;
  bool complete = ReadStoredNames(aFd, uint64_t(count) + 1, &stored, &aResult->mProblem);
  bool oneToOne = complete && stored.size() == shown.size();
  for (size_t i = 0; oneToOne && i < stored.size(); ++i) oneToOne = stored[i].mSpaced == shown[i];
  if (!oneToOne && aResult->mProblem.empty()) {
    aResult->mProblem = "minizip reads " + std::to_string(stored.size()) + " entries where libzip reads " +
                        std::to_string(count) + ", or other names";
  }

  // Both walk the central directory in order, so a stored name belongs to the entry at its
  // place. Where the two readings differ, an entry showing the name of a stored name with a
  // NUL is taken for it as well: in doubt an entry is refused, never let through.
  std::unordered_set<std::string> withNul;
  for (const StoredName& name : stored) {
    if (name.mHoldsNul) withNul.insert(name.mSpaced);
  }
  std::vector<bool> flags(size_t(count), false);
  for (size_t i = 0; i < flags.size(); ++i) {
    flags[i] = (i < stored.size() && stored[i].mHoldsNul) || (!oneToOne && withNul.count(shown[i]) > 0);
    aResult->mCount += flags[i] ? 1 : 0;
  }
  if (aResult->mCount) aResult->mFlags = std::move(flags);
}
