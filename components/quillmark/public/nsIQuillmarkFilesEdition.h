// An edition of one workspace media file and the callbacks through which it reports.
#ifndef nsIQuillmarkFilesEdition_h
#define nsIQuillmarkFilesEdition_h

#include "jsapi.h"
#include "nsIArray.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

// {ff22020d-c070-4c2c-89fc-4324b8b5ff0a}
#define NS_IQUILLMARKFILESEDITIONCB_IID \
  {0xff22020d, 0xc070, 0x4c2c, {0x89, 0xfc, 0x43, 0x24, 0xb8, 0xb5, 0xff, 0x0a}}

// Told once when a commit, rollback or blob addition ended; on the main thread, with no lock of
// the edition held (it may call the edition again).
class nsIQuillmarkFilesEditionCB : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IQUILLMARKFILESEDITIONCB_IID)
  NS_IMETHOD OnComplete(nsresult aStatus) = 0;
};
#define NS_DECL_NSIQUILLMARKFILESEDITIONCB NS_IMETHOD OnComplete(nsresult aStatus) override;

// {01eeab25-f4f4-4e0a-b428-21332abb76ad}
#define NS_IQUILLMARKFILESEDITIONARRAYBUFFERCB_IID \
  {0x01eeab25, 0xf4f4, 0x4e0a, {0xb4, 0x28, 0x21, 0x33, 0x2a, 0xbb, 0x76, 0xad}}

// Receives a blob as a new ArrayBuffer (on failure the buffer may be empty or undefined).
class nsIQuillmarkFilesEditionArrayBufferCB : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IQUILLMARKFILESEDITIONARRAYBUFFERCB_IID)
  NS_IMETHOD OnComplete(nsresult aStatus, JS::Handle<JS::Value> aBuffer) = 0;
};
#define NS_DECL_NSIQUILLMARKFILESEDITIONARRAYBUFFERCB \
  NS_IMETHOD OnComplete(nsresult aStatus, JS::Handle<JS::Value> aBuffer) override;

#define NS_IQUILLMARKFILESEDITION_IID \
  {0x0c4164dc, 0x2cb1, 0x4997, {0x84, 0x36, 0x16, 0x9e, 0x85, 0xed, 0xd0, 0x5d}}

// One media file opened for editing with the model it was made from: its text without the XMP
// packet, its XMP and its own blobs, written back together by Commit inside one IO
// transaction. After Commit or Rollback every operation answers NS_ERROR_FILE_NOT_FOUND.
// Script calls it on the main thread; the reference count is thread-safe.
class nsIQuillmarkFilesEdition : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IQUILLMARKFILESEDITION_IID)
  NS_IMETHOD GetContent(nsACString& aContent) = 0;
  NS_IMETHOD SetContent(const nsACString& aContent) = 0;
  NS_IMETHOD GetXmp(nsACString& aPacket) = 0;
  NS_IMETHOD SetXmp(const nsACString& aPacket) = 0;
  NS_IMETHOD AddProperties(const nsACString& aPacket) = 0;
  NS_IMETHOD RemoveProperties(const nsACString& aPacket) = 0;
  NS_IMETHOD GetExistingBlobIds(nsIArray** aIds) = 0;
  // aIds: aCount strings allocated with NS_Alloc (each and the array), null when aCount is 0.
  NS_IMETHOD GetBlobIds(uint32_t* aCount, char16_t*** aIds) = 0;
  // aData: aLength bytes allocated with NS_Alloc, null when aLength is 0.
  NS_IMETHOD GetNativeBlob(const nsAString& aId, uint32_t* aLength, uint8_t** aData) = 0;
  NS_IMETHOD GetBlob(const nsAString& aId, nsIQuillmarkFilesEditionArrayBufferCB* aCallback, JSContext* aCx) = 0;
  NS_IMETHOD RemoveBlob(const nsAString& aId) = 0;
  NS_IMETHOD RemoveAllBlobs() = 0;
  NS_IMETHOD AddNativeBlob(const nsAString& aId, const uint8_t* aData, uint32_t aLength) = 0;
  NS_IMETHOD AddBlob(const nsAString& aId, JS::Handle<JS::Value> aBuffer, nsIQuillmarkFilesEditionCB* aCallback,
                     JSContext* aCx) = 0;
  NS_IMETHOD AddBlobByPath(const nsAString& aId, const nsAString& aPath, nsIQuillmarkFilesEditionCB* aCallback) = 0;
  NS_IMETHOD Rollback(nsIQuillmarkFilesEditionCB* aCallback) = 0;
  NS_IMETHOD Commit(nsIQuillmarkFilesEditionCB* aCallback) = 0;
};

#define NS_DECL_NSIQUILLMARKFILESEDITION                                                                       \
  NS_IMETHOD GetContent(nsACString& aContent) override;                                                        \
  NS_IMETHOD SetContent(const nsACString& aContent) override;                                                  \
  NS_IMETHOD GetXmp(nsACString& aPacket) override;                                                             \
  NS_IMETHOD SetXmp(const nsACString& aPacket) override;                                                       \
  NS_IMETHOD AddProperties(const nsACString& aPacket) override;                                                \
  NS_IMETHOD RemoveProperties(const nsACString& aPacket) override;                                             \
  NS_IMETHOD GetExistingBlobIds(nsIArray** aIds) override;                                                     \
  NS_IMETHOD GetBlobIds(uint32_t* aCount, char16_t*** aIds) override;                                          \
  NS_IMETHOD GetNativeBlob(const nsAString& aId, uint32_t* aLength, uint8_t** aData) override;                 \
  NS_IMETHOD GetBlob(const nsAString& aId, nsIQuillmarkFilesEditionArrayBufferCB* aCallback, JSContext* aCx)    \
      override;                                                                                                \
  NS_IMETHOD RemoveBlob(const nsAString& aId) override;                                                        \
  NS_IMETHOD RemoveAllBlobs() override;                                                                        \
  NS_IMETHOD AddNativeBlob(const nsAString& aId, const uint8_t* aData, uint32_t aLength) override;             \
  NS_IMETHOD AddBlob(const nsAString& aId, JS::Handle<JS::Value> aBuffer, nsIQuillmarkFilesEditionCB* aCallback, \
                     JSContext* aCx) override;                                                                 \
  NS_IMETHOD AddBlobByPath(const nsAString& aId, const nsAString& aPath, nsIQuillmarkFilesEditionCB* aCallback)  \
      override;                                                                                                \
  NS_IMETHOD Rollback(nsIQuillmarkFilesEditionCB* aCallback) override;                                         \
  NS_IMETHOD Commit(nsIQuillmarkFilesEditionCB* aCallback) override;

#endif
