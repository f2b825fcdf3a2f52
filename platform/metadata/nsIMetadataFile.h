// A metadata-file handler: one file's embedded XMP packet, read and written by the file's kind.
#ifndef nsIMetadataFile_h
#define nsIMetadataFile_h

#include "nsIMetadataXmpMeta.h"

#define NS_IMETADATAFILE_IID \
  {0xecccd5c5, 0xb32b, 0x4aa0, {0x91, 0xcf, 0x44, 0xd3, 0x48, 0xed, 0xcc, 0xcf}}

// Open modes.
enum : int32_t {
  // Read the file: its packet and whatever else the kind extracts (blobs, font faces).
  kMetadataOpenRead = 1,
  // Read and write: SetXmp, SetBlobs and Save may change the file.
  kMetadataOpenUpdate = 2,
  // Read the packet only; the cheapest read.
  kMetadataOpenXmpOnly = 5,
};

// Made by the factory (nsIMetadataFileFactory) for one file kind, then opened on one native
// path. One thread at a time per handler (callers make one per use); handlers of different
// files, or of the same file, may work on several threads at once. A handler owns what it read
// and releases the file when it dies; nothing reaches the file before Save.
class nsIMetadataFile : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMETADATAFILE_IID)

  // The MIME type of the kind, known before Open ("image/jpeg", "text/html").
  NS_IMETHOD GetMimeType(nsACString& aMimeType) = 0;
  // Opens the file at the UTF-8 native path aPath in aMode (kMetadataOpen*). A handler opens
  // once: a second Open is NS_ERROR_ALREADY_INITIALIZED. NS_ERROR_FILE_NOT_FOUND for a missing
  // file, NS_ERROR_INVALID_ARG for another mode, NS_ERROR_FILE_CORRUPTED for a file the kind
  // cannot read at all (a text kind that does not parse; a font FreeType refuses).
  NS_IMETHOD Open(const nsACString& aPath, int32_t aMode) = 0;
  // Reads what Open left for later (nothing in these handlers: Open reads it all); NS_OK.
  NS_IMETHOD Prepare() = 0;
  // The version of what this kind extracts, raised whenever extraction changes, so that the
  // indexer renews the descriptions it wrote with an earlier one. Known before Open.
  NS_IMETHOD GetIndexerVersion(int32_t* aVersion) = 0;
  // A new XMP object of the file's packet (the caller owns it), or null with NS_OK when the
  // file has none. NS_ERROR_FILE_CORRUPTED for a packet that does not parse;
  // NS_ERROR_NOT_INITIALIZED before Open. After SetXmp, the object set.
  NS_IMETHOD GetXmp(nsIMetadataXmpMeta** aXmp) = 0;
  // Keeps a copy of aXmp (later changes to the object do not count) for Save.
  // NS_ERROR_FILE_READ_ONLY unless opened with kMetadataOpenUpdate; NS_ERROR_NOT_IMPLEMENTED
  // where the kind, or this file, can hold no packet (a font; a file exempi cannot write).
  NS_IMETHOD SetXmp(nsIMetadataXmpMeta* aXmp) = 0;
  // Writes what was set into the file (aOptions: null). The packet goes where it was read from
  // (or, absent, where the kind keeps one) and every other byte stays; the file is replaced
  // whole by rename, so a failure leaves it as it was. NS_OK with nothing set.
  NS_IMETHOD Save(nsISupports* aOptions) = 0;
};

#define NS_DECL_NSIMETADATAFILE                                         \
  NS_IMETHOD GetMimeType(nsACString& aMimeType) override;               \
  NS_IMETHOD Open(const nsACString& aPath, int32_t aMode) override;     \
  NS_IMETHOD Prepare() override;                                        \
  NS_IMETHOD GetIndexerVersion(int32_t* aVersion) override;             \
  NS_IMETHOD GetXmp(nsIMetadataXmpMeta** aXmp) override;                \
  NS_IMETHOD SetXmp(nsIMetadataXmpMeta* aXmp) override;                 \
  NS_IMETHOD Save(nsISupports* aOptions) override;

#endif
