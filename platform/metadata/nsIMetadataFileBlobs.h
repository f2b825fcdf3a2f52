// The blob face of a handler: the named payloads a file keeps beside its packet.
#ifndef nsIMetadataFileBlobs_h
#define nsIMetadataFileBlobs_h

#include "nsIArray.h"
#include "nsISupports.h"

#define NS_IMETADATAFILEBLOBS_IID \
  {0x66e130ee, 0x4947, 0x4158, {0x9c, 0xf0, 0x9b, 0x6b, 0x0d, 0x16, 0xde, 0xf4}}

// Every handler answers it. Zip kinds keep each blob as an entry of the archive under
// "blobs/" and its id; text kinds keep them in a blob list of their own inside the packet
// (never given out by GetXmp); binary and font kinds keep none. Same threads as
// nsIMetadataFile.
class nsIMetadataFileBlobs : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMETADATAFILEBLOBS_IID)

  // Whether the kind keeps blobs.
  NS_IMETHOD GetBlobsSupported(bool* aSupported) = 0;
  // The file's blobs (nsIMetadataBlob), new objects in the file's order; an empty array for
  // none. NS_ERROR_NOT_IMPLEMENTED where the kind keeps none; NS_ERROR_NOT_INITIALIZED before
  // Open.
  NS_IMETHOD GetBlobs(nsIArray** aBlobs) = 0;
  // Their ids (nsISupportsString), in the same order.
  NS_IMETHOD GetBlobIdArray(nsIArray** aIds) = 0;
  // The blobs Save writes: exactly those of aBlobs (nsIMetadataBlob, copied now). Two with one
  // id, or an empty id, are NS_ERROR_INVALID_ARG. NS_ERROR_FILE_READ_ONLY unless opened for
  // update.
  NS_IMETHOD SetBlobs(nsIArray* aBlobs) = 0;
};

#define NS_DECL_NSIMETADATAFILEBLOBS                        \
  NS_IMETHOD GetBlobsSupported(bool* aSupported) override;  \
  NS_IMETHOD GetBlobs(nsIArray** aBlobs) override;          \
  NS_IMETHOD GetBlobIdArray(nsIArray** aIds) override;      \
  NS_IMETHOD SetBlobs(nsIArray* aBlobs) override;

#endif
