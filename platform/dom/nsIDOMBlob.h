// DOM blobs: immutable bytes that script holds, backed by a file or by memory.
#ifndef nsIDOMBlob_h
#define nsIDOMBlob_h

#include <cstdint>

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIFile;

// {aaf75d12-d111-4c40-8d30-740160b7cd93}
#define NS_IDOMBLOB_IID \
  {0xaaf75d12, 0xd111, 0x4c40, {0x8d, 0x30, 0x74, 0x01, 0x60, 0xb7, 0xcd, 0x93}}

// A blob as script sees it. Three kinds exist: a file blob (a File backed by a file on disk),
// a memory file (a File whose bytes script made, with a name) and a plain memory blob. Only a
// file blob has a native path. Immutable after it is made, so any thread may ask.
class nsIDOMBlob : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOMBLOB_IID)

  // Whether the blob is a File (a file blob or a memory file).
  NS_IMETHOD GetIsFile(bool* aIsFile) = 0;
  // Whether the blob's bytes live in memory (a memory file or a plain memory blob).
  NS_IMETHOD GetIsMemoryFile(bool* aIsMemory) = 0;
  // The full native path of a file blob; NS_ERROR_NOT_AVAILABLE for the memory kinds.
  NS_IMETHOD GetFullPath(nsAString& aPath) = 0;
  // The byte count: the file's size now, or the bytes held.
  NS_IMETHOD GetSize(uint64_t* aSize) = 0;
};

#define NS_DECL_NSIDOMBLOB                                  \
  NS_IMETHOD GetIsFile(bool* aIsFile) override;             \
  NS_IMETHOD GetIsMemoryFile(bool* aIsMemory) override;     \
  NS_IMETHOD GetFullPath(nsAString& aPath) override;        \
  NS_IMETHOD GetSize(uint64_t* aSize) override;

// A file blob over aFile (cloned: later changes to aFile do not reach the blob).
nsresult NS_NewFileBlob(nsIFile* aFile, nsIDOMBlob** aResult);
// A memory blob of a copy of aData; with a name, a memory file (a File), else a plain blob.
nsresult NS_NewMemoryBlob(const void* aData, uint32_t aLength, const nsAString* aName, nsIDOMBlob** aResult);

#endif
