// The zip area's shared pieces: the archive handle that a reader and its streams share, entry
// records, the string enumerator of entry names and the entry input stream.
#ifndef nsZipArchive_h
#define nsZipArchive_h

#include <zip.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIInputStream.h"
#include "nsISimpleEnumerator.h"
#include "nsIZipReader.h"
#include "nsZipUtils.h"

// A libzip archive opened read-only, with the lock that serialises every libzip call on it
// (libzip objects are not thread-safe). Held by the reader and by each of its open streams, so
// the archive stays open until the last of them lets go. Any thread.
class nsZipArchiveHandle final : public nsZipRefCounted<nsZipArchiveHandle> {
 public:
  // Opens aPath; NS_ERROR_FILE_NOT_FOUND, NS_ERROR_FILE_CORRUPTED (not a zip) or the system
  // error otherwise.
  static nsresult Open(const std::string& aPath, RefPtr<nsZipArchiveHandle>* aResult);

  std::mutex& Lock() { return mLock; }
  // The archive; only with Lock() held.
  zip_t* Zip() const { return mZip; }
  const std::string& Path() const { return mPath; }
  // Whether the entry's stored name holds a NUL byte. libzip shows such a name with a space
  // in its place, a name the archive does not say, so the reader refuses the entry like any
  // other unsafe name. No lock needed.
  bool NameHoldsNul(zip_int64_t aIndex) const {
    return aIndex >= 0 && size_t(aIndex) < mNulNames.size() && mNulNames[size_t(aIndex)];
  }

 private:
  friend class nsZipRefCounted<nsZipArchiveHandle>;
  nsZipArchiveHandle(zip_t* aZip, std::string aPath, std::vector<bool> aNulNames)
      : mZip(aZip), mPath(std::move(aPath)), mNulNames(std::move(aNulNames)) {}
  ~nsZipArchiveHandle();

  std::mutex mLock;
  zip_t* const mZip;
  const std::string mPath;
  const std::vector<bool> mNulNames;  // by index; empty when no name holds a NUL
};

// An immutable entry record made from libzip's stat of an entry. Any thread.
class nsZipEntryRecord final : public nsIZipEntry {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIZIPENTRY

  // From a stat; fields libzip did not fill are 0.
  explicit nsZipEntryRecord(const zip_stat_t& aStat);

 private:
  ~nsZipEntryRecord() = default;

  nsCString mName;
  uint16_t mCompression = 0;
  uint64_t mSize = 0;
  uint64_t mRealSize = 0;
  uint32_t mCRC = 0;
  PRTime mModTime = 0;
};

// The entry at aIndex as a record; the caller holds the archive's lock.
nsresult NS_ZipStatEntry(zip_t* aZip, zip_int64_t aIndex, zip_stat_t* aStat);

// Hands out a fixed list of UTF-8 strings. Any thread; calls are serialised.
class nsZipStringEnumerator final : public nsIUTF8StringEnumerator {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIUTF8STRINGENUMERATOR

  explicit nsZipStringEnumerator(std::vector<std::string> aNames) : mNames(std::move(aNames)) {}

 private:
  ~nsZipStringEnumerator() = default;

  std::mutex mLock;
  const std::vector<std::string> mNames;
  size_t mNext = 0;
};

// The content of one entry as a stream. Yields at most the declared size; longer data, shorter
// data or a bad CRC answer NS_ERROR_FILE_CORRUPTED. One thread at a time; it shares the
// archive handle (and its lock) with the reader that made it.
class nsZipEntryInputStream final : public nsIInputStream {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIINPUTSTREAM

  // Opens the entry at aIndex; the caller holds no lock.
  static nsresult Create(nsZipArchiveHandle* aHandle, zip_int64_t aIndex, nsIInputStream** aResult);

 private:
  nsZipEntryInputStream(nsZipArchiveHandle* aHandle, zip_file_t* aFile, uint64_t aSize)
      : mHandle(aHandle), mFile(aFile), mRemaining(aSize) {}
  ~nsZipEntryInputStream() override;
  // Closes the libzip file; the caller holds the handle's lock.
  void CloseLocked();

  RefPtr<nsZipArchiveHandle> mHandle;
  zip_file_t* mFile;
  uint64_t mRemaining;   // declared bytes not read yet
  bool mAtEnd = false;   // the whole declared size was read and checked
  nsresult mError = NS_OK;
};

// Reads the entry at aIndex to its end in chunks, calling aSink for each (a failing sink stops
// the read with its code), with the same size and CRC checks as the stream. The caller holds no
// lock; the archive's lock is taken for each chunk, not for the whole entry.
nsresult NS_ZipReadEntry(nsZipArchiveHandle* aHandle, zip_int64_t aIndex,
                         const std::function<nsresult(const char* aData, uint32_t aLength)>& aSink);

#endif
