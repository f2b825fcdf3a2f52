// One edition of a workspace media file: the state shared with its pool jobs and the object
// script holds.
#ifndef nsQuillmarkFilesEdition_h
#define nsQuillmarkFilesEdition_h

#include <map>
#include <memory>
#include <set>
#include <string>

#include "Mutex.h"
#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIFile.h"
#include "nsIIOEntry.h"
#include "nsIIOManager.h"
#include "nsIIOTransaction.h"
#include "nsIMetadataBlob.h"
#include "nsIMetadataFileFactory.h"
#include "nsIMetadataXmpUtil.h"
#include "nsIQuillmarkFilesEdition.h"
#include "nsThreadSafeSupportsWeakReference.h"

// The kind of text an edition can edit, by the media's MIME type.
enum ContentKind : int32_t {
  kContentXml = 0,
  kContentZvf = 1,
  kContentPlayfolder = 2,
  kContentPlaylist = 3,
  kContentUri = 4,
  kContentSmil = 5,
  kContentSvg = 6,
  kContentHtml = 7,
  kContentNone = 8,
};

ContentKind ContentKindOf(const nsACString& aMimeType);
// Whether a handler of this MIME type may be used by an edition at all.
bool IsEditionMimeType(const nsACString& aMimeType);

// The state of one edition, shared by the edition and the jobs it hands to the pool. Every
// field below mLock is guarded by it once the edition is handed out; before that Init fills it
// alone. The lock is not re-entrant: nothing that runs under it calls back into the edition.
class nsQuillmarkFilesEditionData {
 public:
  nsQuillmarkFilesEditionData(nsIMetadataFileFactory* aFileFactory, nsIMetadataXmpUtil* aXmpUtil,
                              nsIIOManager* aIOManager, nsIIOTransactionService* aTransactionService,
                              nsIFile* aTempDir, const nsAString& aModelPath, const nsAString& aMediaPath);

  // The entry of a workspace path (its target entries followed) or of a "file:" URL (through a
  // provider mounting the file's folder); with a transaction, as seen inside it.
  nsresult OpenEntry(const nsAString& aPath, nsIIOTransaction* aTransaction, uint16_t aMode,
                     nsIIOFileEntry** aResult);
  // The metadata handler of a path or "file:" URL, opened to read (mode 0) or write; null with
  // NS_OK when the path names nothing.
  nsresult OpenFile(const nsAString& aPath, uint16_t aMode, nsIMetadataFile** aResult);
  nsresult OpenFileWithEntry(const nsAString& aPath, nsIIOFileEntry* aEntry, uint16_t aMode,
                             nsIMetadataFile** aResult);

  // Whether blob operations may run: the media's kind keeps blobs of its own, or there is a
  // model to take them from.
  bool BlobsAllowed() const { return !mNeedModelForBlob || !mModelPath.IsEmpty(); }
  // Inserts a blob; an id already present keeps its blob and answers
  // NS_ERROR_FILE_ALREADY_EXISTS.
  nsresult InsertBlob(const nsAString& aId, nsIMetadataBlob* aBlob);

  Mutex mLock{"nsQuillmarkFilesEditionData.mLock"};
  bool mNeedModelForBlob = true;
  nsString mModelPath;
  nsString mMediaPath;
  nsCOMPtr<nsIMetadataXmpMeta> mXmp;
  bool mXmpChanged = false;
  nsCString mContent;
  bool mContentChanged = false;
  nsCString mMimeType;
  int32_t mContentKind = kContentNone;
  nsCOMPtr<nsIArray> mModelBlobIds;
  std::set<std::u16string> mModelBlobIdSet;
  std::map<std::u16string, nsCOMPtr<nsIMetadataBlob>> mBlobs;
  nsCOMPtr<nsIMetadataFileFactory> mFileFactory;
  nsCOMPtr<nsIMetadataXmpUtil> mXmpUtil;
  nsCOMPtr<nsIIOManager> mIOManager;
  nsCOMPtr<nsIIOTransactionService> mTransactionService;
  nsCOMPtr<nsIFile> mTempDir;
};

class nsAsyncUtilsBase;

class nsQuillmarkFilesEdition final : public nsIQuillmarkFilesEdition, public nsThreadSafeSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIQUILLMARKFILESEDITION

  nsQuillmarkFilesEdition(nsIMetadataFileFactory* aFileFactory, nsIMetadataXmpUtil* aXmpUtil, nsIIOManager* aIOManager,
                          nsIIOTransactionService* aTransactionService, nsIFile* aTempDir,
                          const nsAString& aModelPath, const nsAString& aMediaPath);

  // Fills the record from the model and the media, on a pool thread, before the edition is
  // handed out.
  nsresult Init();
  // Reads the media's (else the model's) text and takes its packet out; on the main thread
  // (called elsewhere, it runs there and waits).
  nsresult InitContent();

 private:
  ~nsQuillmarkFilesEdition() override;

  // The record, or null once the edition was committed or rolled back.
  std::shared_ptr<nsQuillmarkFilesEditionData> Record();
  // Takes the record away from the edition (commit, rollback).
  std::shared_ptr<nsQuillmarkFilesEditionData> Detach();

  nsresult LoadBlobs(nsISupports* aModelFile, nsISupports* aMediaFile);
  nsresult AsyncCommitImpl();
  nsresult AddBlobImpl(nsQuillmarkFilesEditionData* aData, const nsAString& aId, const char* aBytes,
                       uint32_t aLength);
  nsresult AddBlobByPathImpl(const nsAString& aId, const nsAString& aPath);
  // Queues aWork on the pool; its result reaches aDelivery, posted to the main thread.
  nsresult QueueJob(std::function<nsresult()> aWork, RefPtr<nsAsyncUtilsBase> aDelivery);

  Mutex mRecordLock{"nsQuillmarkFilesEdition.mRecordLock"};
  std::shared_ptr<nsQuillmarkFilesEditionData> mData;
};

// Posts a delivery object to the main thread so that it, and the script callback it holds, is
// released there. When the post fails it is kept alive for good, with a log line, rather than
// released on this thread.
nsresult NS_PostDeliveryToMainThread(RefPtr<nsAsyncUtilsBase> aDelivery);

#endif
