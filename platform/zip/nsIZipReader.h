// Reading zip archives: the reader "@talvo/libjar/zip-reader;1" and its entry records.
#ifndef nsIZipReader_h
#define nsIZipReader_h

#include "nsISimpleEnumerator.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIFile;
class nsIInputStream;

// {a9c23790-5c1b-4ad2-834a-8e11f3307a8e}
#define NS_IZIPENTRY_IID \
  {0xa9c23790, 0x5c1b, 0x4ad2, {0x83, 0x4a, 0x8e, 0x11, 0xf3, 0x30, 0x7a, 0x8e}}

// One entry of an archive as it was when the record was made (a snapshot: later changes of a
// writer do not show in it). Immutable; any thread.
class nsIZipEntry : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IZIPENTRY_IID)

  // Compression methods answered by GetCompression.
  enum : uint16_t { STORED = 0, DEFLATED = 8 };

  // The entry name as stored, in UTF-8 (names that are not UTF-8 are read as code page 437);
  // folders end in "/".
  NS_IMETHOD GetName(nsACString& aName) = 0;
  // The compression method (STORED, DEFLATED or another method number of the format).
  NS_IMETHOD GetCompression(uint16_t* aCompression) = 0;
  // The size of the stored (compressed) data in bytes; 0 for an entry added to a writer and
  // not yet written.
  NS_IMETHOD GetSize(uint64_t* aSize) = 0;
  // The size of the content in bytes.
  NS_IMETHOD GetRealSize(uint64_t* aRealSize) = 0;
  // The CRC-32 of the content; 0 for an entry added to a writer and not yet written.
  NS_IMETHOD GetCRC32(uint32_t* aCRC32) = 0;
  // Whether the entry is a folder (its name ends in "/").
  NS_IMETHOD GetIsDirectory(bool* aIsDirectory) = 0;
  // The modification time in microseconds since 1970 (the archive keeps local DOS times, so
  // the value is a whole even number of seconds).
  NS_IMETHOD GetLastModifiedTime(PRTime* aLastModifiedTime) = 0;
};

#define NS_DECL_NSIZIPENTRY \
  NS_IMETHOD GetName(nsACString& aName) override; \
  NS_IMETHOD GetCompression(uint16_t* aCompression) override; \
  NS_IMETHOD GetSize(uint64_t* aSize) override; \
  NS_IMETHOD GetRealSize(uint64_t* aRealSize) override; \
  NS_IMETHOD GetCRC32(uint32_t* aCRC32) override; \
  NS_IMETHOD GetIsDirectory(bool* aIsDirectory) override; \
  NS_IMETHOD GetLastModifiedTime(PRTime* aLastModifiedTime) override;

// {0ef14510-fb88-421c-af76-9b30f0758e5c}
#define NS_IZIPREADER_IID \
  {0x0ef14510, 0xfb88, 0x421c, {0xaf, 0x76, 0x9b, 0x30, 0xf0, 0x75, 0x8e, 0x5c}}

// A read-only view of one zip file. Any thread: the calls of one reader are serialised, and
// its input streams share the archive with it, so they keep working after Close until they are
// closed themselves. Entry names are UTF-8.
//
// Missing entries answer NS_ERROR_FILE_TARGET_DOES_NOT_EXIST; damaged data (a bad CRC, a
// truncated or invalid compressed stream, content longer than its declared size) answers
// NS_ERROR_FILE_CORRUPTED; calls on a reader that is not open answer NS_ERROR_NOT_INITIALIZED.
//
// An entry whose stored name holds a NUL byte is refused on every route: FindEntries and a
// full Test leave it out, HasEntry answers false, and asking for it by the name it would show
// (the NUL as a space) answers NS_ERROR_FILE_UNRECOGNIZED_PATH. The other entries read as usual.
class nsIZipReader : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IZIPREADER_IID)

  // Opens aFile. NS_ERROR_FILE_NOT_FOUND when it does not exist, NS_ERROR_FILE_CORRUPTED when it
  // is not a zip archive, NS_ERROR_FAILURE when this reader is already open.
  NS_IMETHOD Open(nsIFile* aFile) = 0;
  // Closes the archive; NS_OK also when it was not open.
  NS_IMETHOD Close() = 0;
  // The file that was opened.
  NS_IMETHOD GetFile(nsIFile** aFile) = 0;
  // Reads the entry aEntryName whole and checks its CRC; an empty name checks every entry.
  NS_IMETHOD Test(const nsACString& aEntryName) = 0;
  // Writes the entry into aOutFile (a folder entry creates the folder). Names that could leave
  // a destination folder (absolute, with "..", a backslash or a NUL) are refused with
  // NS_ERROR_FILE_UNRECOGNIZED_PATH. The file is written beside aOutFile and renamed into place,
  // so a failure leaves no partial file.
  NS_IMETHOD Extract(const nsACString& aEntryName, nsIFile* aOutFile) = 0;
  // The record of an entry.
  NS_IMETHOD GetEntry(const nsACString& aEntryName, nsIZipEntry** aResult) = 0;
  // Whether the archive has an entry of that name.
  NS_IMETHOD HasEntry(const nsACString& aEntryName, bool* aResult) = 0;
  // The names of the entries that match aPattern, in archive order. Empty pattern: every entry.
  // Pattern syntax: "*" any run of characters ("/" included), "?" one character, "[abc]",
  // "[a-z]" and "[^a-z]" sets, "\" takes the next character literally; case-sensitive.
  // NS_ERROR_ILLEGAL_VALUE for a malformed pattern (an unclosed set, a trailing "\").
  NS_IMETHOD FindEntries(const nsACString& aPattern, nsIUTF8StringEnumerator** aResult) = 0;
  // A stream of the entry's content. It yields at most the declared size and answers
  // NS_ERROR_FILE_CORRUPTED when the data is damaged. Folders: NS_ERROR_FILE_IS_DIRECTORY.
  NS_IMETHOD GetInputStream(const nsACString& aEntryName, nsIInputStream** aResult) = 0;
};

#define NS_DECL_NSIZIPREADER \
  NS_IMETHOD Open(nsIFile* aFile) override; \
  NS_IMETHOD Close() override; \
  NS_IMETHOD GetFile(nsIFile** aFile) override; \
  NS_IMETHOD Test(const nsACString& aEntryName) override; \
  NS_IMETHOD Extract(const nsACString& aEntryName, nsIFile* aOutFile) override; \
  NS_IMETHOD GetEntry(const nsACString& aEntryName, nsIZipEntry** aResult) override; \
  NS_IMETHOD HasEntry(const nsACString& aEntryName, bool* aResult) override; \
  NS_IMETHOD FindEntries(const nsACString& aPattern, nsIUTF8StringEnumerator** aResult) override; \
  NS_IMETHOD GetInputStream(const nsACString& aEntryName, nsIInputStream** aResult) override;

#endif
