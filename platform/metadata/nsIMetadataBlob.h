// A blob "@talvo/metadata/metadataBlob;1": a named payload of bytes kept with a file's metadata.
#ifndef nsIMetadataBlob_h
#define nsIMetadataBlob_h

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIInputStream;

#define NS_IMETADATABLOB_IID \
  {0xb8816458, 0xa56f, 0x408c, {0x82, 0x68, 0xc8, 0xd0, 0xc5, 0xa0, 0x5d, 0xbd}}

// Made empty (empty id, no data) or by a handler's GetBlobs. Any thread; the object guards its
// own fields.
class nsIMetadataBlob : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMETADATABLOB_IID)

  NS_IMETHOD GetId(nsAString& aId) = 0;
  NS_IMETHOD SetId(const nsAString& aId) = 0;
  // A copy of the bytes.
  NS_IMETHOD GetData(nsACString& aData) = 0;
  NS_IMETHOD SetData(const nsACString& aData) = 0;
  // The number of bytes.
  NS_IMETHOD GetSize(uint64_t* aSize) = 0;
  // Reads exactly aSize bytes from aStream, across short reads, and makes them the data. An end
  // of stream before aSize bytes answers NS_ERROR_UNEXPECTED and a read failure its code; either
  // way the blob keeps its earlier data. A size above 2 GiB is NS_ERROR_OUT_OF_MEMORY.
  NS_IMETHOD SetDataFromStream(nsIInputStream* aStream, uint64_t aSize) = 0;
};

#define NS_DECL_NSIMETADATABLOB                                   \
  NS_IMETHOD GetId(nsAString& aId) override;                      \
  NS_IMETHOD SetId(const nsAString& aId) override;                \
  NS_IMETHOD GetData(nsACString& aData) override;                 \
  NS_IMETHOD SetData(const nsACString& aData) override;           \
  NS_IMETHOD GetSize(uint64_t* aSize) override;                   \
  NS_IMETHOD SetDataFromStream(nsIInputStream* aStream, uint64_t aSize) override;

#endif
