// The slide show: reading the edit chain and its records, and writing them back.
#include "nsHSLFSlideShow.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "RefPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsHSLFCurrentUserAtom.h"
#include "nsHSLFRecord.h"
#include "nsIInputStream.h"
#include "nsIQOZDocumentInputStream.h"
#include "nsIQOZDocumentOutputStream.h"
#include "nsISeekableStream.h"
#include "nsMemory.h"
#include "nsQOZCID.h"
#include "nsStreamUtils.h"

namespace {

constexpr int32_t kUserEditType = 4085;
constexpr int32_t kPersistDirectoryType = 6001;
constexpr int32_t kPersistDirectoryType2 = 6002;

// What a failed Write puts back: each record's offset and the bytes of the records whose offsets
// the remapping rewrites.
struct RecordState {
  nsCOMPtr<nsIHSLFPositionDependentRecord> mPositioned;
  int32_t mOffset = -1;
  bool mHasBody = false;
  nsCString mBody;
};

}  // namespace

NS_IMPL_ISUPPORTS(nsHSLFSlideShow, nsIHSLFSlideShow, nsIQOZDocument)

nsHSLFSlideShow::nsHSLFSlideShow() = default;
nsHSLFSlideShow::~nsHSLFSlideShow() = default;

// The file system is asked for its interface: an object of another kind is refused rather than
// called through the wrong table.
NS_IMETHODIMP nsHSLFSlideShow::Init(nsISupports* aFileSystem) {
  nsCOMPtr<nsIQOZFileSystem> fileSystem = do_QueryInterface(aFileSystem);
  NS_ENSURE_TRUE(fileSystem, NS_ERROR_INVALID_ARG);
  mFileSystem = fileSystem;
  mInited = true;
  return Read();
}

NS_IMETHODIMP nsHSLFSlideShow::GetPropertySet(int16_t aIndex, nsIHPSFPropertySet** aSet) {
  NS_ENSURE_ARG_POINTER(aSet);
  NS_ENSURE_TRUE(mFileSystem, NS_ERROR_UNEXPECTED);
  nsresult rv = NS_OK;
  if (!mQOZDocument) {
    nsCOMPtr<nsIQOZDocument> document = do_CreateInstance(NS_QOZDOCUMENT_CONTRACTID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = document->Init(mFileSystem);
    NS_ENSURE_SUCCESS(rv, rv);
    mQOZDocument = document;
  }
  return mQOZDocument->GetPropertySet(aIndex, aSet);
}

nsresult nsHSLFSlideShow::Prologue() {
  NS_ENSURE_TRUE(mInited, NS_ERROR_FAILURE);
  nsresult rv = Read();
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult nsHSLFSlideShow::Read() {
  NS_ENSURE_TRUE(mInited, NS_ERROR_FAILURE);
  if (mRead) return mReadStatus;
  mRead = true;
  RefPtr<nsHSLFCurrentUserAtom> currentUser = new nsHSLFCurrentUserAtom();
  mCurrentUserAtom = currentUser;
  mReadStatus = currentUser->Init(mFileSystem);
  NS_ENSURE_SUCCESS(mReadStatus, mReadStatus);
  mReadStatus = ReadStream();
  NS_ENSURE_SUCCESS(mReadStatus, mReadStatus);
  mReadStatus = BuildRecords();
  NS_ENSURE_SUCCESS(mReadStatus, mReadStatus);
  return NS_OK;
}

nsresult nsHSLFSlideShow::ReadStream() {
  nsCOMPtr<nsIQOZDocumentInputStream> documentStream;
  nsresult rv = mFileSystem->CreateDocumentInputStream(NS_LITERAL_CSTRING("PowerPoint Document"),
                                                       getter_AddRefs(documentStream));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIInputStream> stream = do_QueryInterface(documentStream, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  uint64_t size = 0;
  rv = stream->Available(&size);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(size <= UINT32_MAX, NS_ERROR_FILE_TOO_BIG);
  mStreamData.clear();
  if (!size) return NS_OK;
  void* buffer = nullptr;
  rv = NS_ReadInputStreamToBuffer(stream, &buffer, uint32_t(size));
  NS_ENSURE_SUCCESS(rv, rv);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  mStreamData.assign(bytes, bytes + size);
  NS_Free(buffer);
  return NS_OK;
}

nsresult nsHSLFSlideShow::BuildRecords() {
  const uint8_t* data = mStreamData.data();
  const uint32_t length = uint32_t(mStreamData.size());
  int32_t offset = 0;
  nsresult rv = mCurrentUserAtom->GetCurrentEditOffset(&offset);
  NS_ENSURE_SUCCESS(rv, rv);

  // Walking from the newest save back, the first entry seen for a persist identifier is its
  // newest: those name the live slides and document. Every offset any directory names is read,
  // so superseded records survive a write too. A chain that comes back to a user edit it has
  // visited fails instead of running forever.
  std::set<int32_t> visited;
  std::set<int32_t> offsets;
  std::map<uint32_t, uint32_t> newest;
  while (offset != 0) {
    if (!visited.insert(offset).second) {
      NS_CLASS_LOG_ERROR(mLogger, "The edit chain comes back to the user edit at %d", offset);
      return NS_ERROR_FAILURE;
    }
    nsCOMPtr<nsIHSLFRecord> record;
    rv = nsHSLFRecord::buildRecordAtOffset(data, length, offset, getter_AddRefs(record));
    NS_ENSURE_SUCCESS(rv, rv);
    offsets.insert(offset);
    nsCOMPtr<nsIHSLFUserEditAtom> userEdit = do_QueryInterface(record, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    int32_t directoryOffset = 0;
    rv = userEdit->GetOffsetPersistDirectory(&directoryOffset);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = nsHSLFRecord::buildRecordAtOffset(data, length, directoryOffset, getter_AddRefs(record));
    NS_ENSURE_SUCCESS(rv, rv);
    offsets.insert(directoryOffset);
    nsCOMPtr<nsIHSLFPersistPtrHolder> directory = do_QueryInterface(record, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    nsHSLFPersistOffsetTable* table = nullptr;
    rv = directory->GetPersistOffsetTable(&table);
    NS_ENSURE_SUCCESS(rv, rv);
    std::unique_ptr<nsHSLFPersistOffsetTable> owned(table);
    for (const auto& [id, objectOffset] : *owned) {
      offsets.insert(int32_t(objectOffset));
      newest.emplace(id, objectOffset);
    }
    rv = userEdit->GetOffsetLastEdit(&offset);
    NS_ENSURE_SUCCESS(rv, rv);
  }

  std::set<uint32_t> live;
  for (const auto& entry : newest) live.insert(entry.second);
  // One record per stream position: two directory entries naming one offset name one record,
  // and writing it twice would shift everything after it.
  for (int32_t recordOffset : offsets) {
    nsCOMPtr<nsIHSLFRecord> record;
    rv = nsHSLFRecord::buildRecordAtOffset(data, length, recordOffset, getter_AddRefs(record));
    NS_ENSURE_SUCCESS(rv, rv);
    mRecords.push_back(record);
    mRecordOffsets.push_back(uint32_t(recordOffset));
    if (!live.count(uint32_t(recordOffset))) continue;
    nsCOMPtr<nsIHSLFDocument> document = do_QueryInterface(record);
    if (document) mDocument = document;
    nsCOMPtr<nsIHSLFSlide> slide = do_QueryInterface(record);
    if (slide) mSlides.push_back(record);
  }
  return NS_OK;
}

NS_IMETHODIMP nsHSLFSlideShow::GetRecords(nsHSLFRecordArray** aRecords) {
  NS_ENSURE_ARG_POINTER(aRecords);
  nsresult rv = Prologue();
  NS_ENSURE_SUCCESS(rv, rv);
  *aRecords = mRecords.empty() ? nullptr : new nsHSLFRecordArray(mRecords);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFSlideShow::GetCurrentUserAtom(nsIHSLFCurrentUserAtom** aAtom) {
  NS_ENSURE_ARG_POINTER(aAtom);
  nsresult rv = Prologue();
  NS_ENSURE_SUCCESS(rv, rv);
  *aAtom = mCurrentUserAtom;
  NS_IF_ADDREF(*aAtom);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFSlideShow::GetDocument(nsIHSLFDocument** aDocument) {
  NS_ENSURE_ARG_POINTER(aDocument);
  nsresult rv = Prologue();
  NS_ENSURE_SUCCESS(rv, rv);
  *aDocument = mDocument;
  NS_IF_ADDREF(*aDocument);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFSlideShow::Reserved(nsISupports*) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsHSLFSlideShow::GetSlidesArray(nsHSLFRecordArray** aSlides) {
  NS_ENSURE_ARG_POINTER(aSlides);
  nsresult rv = Prologue();
  NS_ENSURE_SUCCESS(rv, rv);
  *aSlides = mSlides.empty() ? nullptr : new nsHSLFRecordArray(mSlides);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFSlideShow::GetPageSize(int32_t* aWidth, int32_t* aHeight) {
  NS_ENSURE_ARG_POINTER(aWidth);
  NS_ENSURE_ARG_POINTER(aHeight);
  nsresult rv = Prologue();
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(mDocument, NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIHSLFDocumentAtom> docatom;
  rv = mDocument->GetDocumentAtom(getter_AddRefs(docatom));
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(docatom, NS_ERROR_UNEXPECTED);
  int32_t x = 0, y = 0;
  rv = docatom->GetSlideSizeX(&x);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = docatom->GetSlideSizeY(&y);
  NS_ENSURE_SUCCESS(rv, rv);
  // 576 master units to the inch, 72 points; in 64 bits, so no size overflows on the way.
  *aWidth = int32_t(int64_t(x) * 72 / 576);
  *aHeight = int32_t(int64_t(y) * 72 / 576);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFSlideShow::Write() {
  NS_ENSURE_TRUE(mFileSystem && mCurrentUserAtom, NS_ERROR_FAILURE);
  // Records of a presentation that was not read whole would write back only part of it.
  NS_ENSURE_SUCCESS(mReadStatus, mReadStatus);

  std::vector<RecordState> saved(mRecords.size());
  for (size_t i = 0; i < mRecords.size(); ++i) {
    RecordState& state = saved[i];
    state.mPositioned = do_QueryInterface(mRecords[i]);
    if (state.mPositioned) state.mPositioned->GetRecordOffset(&state.mOffset);
    nsCOMPtr<nsIHSLFUserEditAtom> userEdit = do_QueryInterface(mRecords[i]);
    nsCOMPtr<nsIHSLFPersistPtrHolder> directory = do_QueryInterface(mRecords[i]);
    if (userEdit || directory) {
      state.mHasBody = true;
      mRecords[i]->GetRawData(state.mBody);
    }
  }
  const std::vector<uint32_t> savedOffsets = mRecordOffsets;
  int32_t savedEditOffset = 0;
  mCurrentUserAtom->GetCurrentEditOffset(&savedEditOffset);
  auto restore = [&]() {
    for (size_t i = 0; i < mRecords.size(); ++i) {
      if (saved[i].mPositioned) saved[i].mPositioned->SetRecordOffset(saved[i].mOffset);
      if (saved[i].mHasBody) mRecords[i]->SetRawData(saved[i].mBody);
    }
    mRecordOffsets = savedOffsets;
    mCurrentUserAtom->SetCurrentEditOffset(savedEditOffset);
  };

  nsCOMPtr<nsIQOZDocumentOutputStream> out;
  nsresult rv = mFileSystem->CreateDocumentOutputStream(NS_LITERAL_CSTRING("PowerPoint Document"),
                                                        getter_AddRefs(out));
  NS_ENSURE_SUCCESS(rv, rv);
  int32_t newEditOffset = 0;
  rv = updateAndWriteDependantRecords(out, &newEditOffset);
  if (NS_FAILED(rv)) restore();
  NS_ENSURE_SUCCESS(rv, rv);

  nsCOMPtr<nsIQOZDocumentOutputStream> currentUserOut;
  rv = mFileSystem->CreateDocumentOutputStream(NS_LITERAL_CSTRING("Current User"), getter_AddRefs(currentUserOut));
  if (NS_SUCCEEDED(rv)) rv = mCurrentUserAtom->SetCurrentEditOffset(newEditOffset);
  if (NS_SUCCEEDED(rv)) rv = mCurrentUserAtom->WriteOut(currentUserOut);
  if (NS_SUCCEEDED(rv)) rv = currentUserOut->Flush();
  if (NS_FAILED(rv)) restore();
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult nsHSLFSlideShow::updateAndWriteDependantRecords(nsIQOZDocumentOutputStream* aOut, int32_t* aNewEditOffset) {
  // First pass: where each record lands, and its bytes. Every top-level record gets a map entry, whatever its
  // kind, so an offset naming any of them moves with it.
  nsHSLFOffsetMap map;
  std::vector<uint32_t> newOffsets(mRecords.size());
  RefPtr<hslf::MemoryOutputStream> first = hslf::NewMemoryOutputStream();
  nsresult rv = NS_OK;
  for (size_t i = 0; i < mRecords.size(); ++i) {
    const uint32_t position = uint32_t(hslf::MemoryBytes(first).size());
    newOffsets[i] = position;
    map[mRecordOffsets[i]] = position;
    nsCOMPtr<nsIHSLFPositionDependentRecord> positioned = do_QueryInterface(mRecords[i]);
    if (positioned) {
      rv = positioned->SetRecordOffset(int32_t(position));
      NS_ENSURE_SUCCESS(rv, rv);
    }
    rv = mRecords[i]->WriteOut(first.get());
    NS_ENSURE_SUCCESS(rv, rv);
  }

  // Second pass: the offsets the records hold move through the map; the last user edit in stream
  // order is the newest. Only the edit chain records hold stream offsets, so only they are laid
  // out again, over their own bytes of the first pass (a remapped record keeps its length); the
  // rest of the first pass stands as it is.
  nsCOMPtr<nsIHSLFUserEditAtom> lastEdit;
  std::string& bytes = first->mBytes;
  for (size_t i = 0; i < mRecords.size(); ++i) {
    nsCOMPtr<nsIHSLFPositionDependentRecord> positioned = do_QueryInterface(mRecords[i]);
    if (!positioned) continue;
    rv = positioned->RemapRecordOffsets(map);
    NS_ENSURE_SUCCESS(rv, rv);
    int32_t type = 0;
    rv = mRecords[i]->GetRecordType(&type);
    NS_ENSURE_SUCCESS(rv, rv);
    if (type == kUserEditType) lastEdit = do_QueryInterface(mRecords[i]);
    if (type != kUserEditType && type != kPersistDirectoryType && type != kPersistDirectoryType2) continue;
    RefPtr<hslf::MemoryOutputStream> again = hslf::NewMemoryOutputStream();
    rv = mRecords[i]->WriteOut(again.get());
    NS_ENSURE_SUCCESS(rv, rv);
    const size_t end = i + 1 < mRecords.size() ? newOffsets[i + 1] : bytes.size();
    const std::string& record = hslf::MemoryBytes(again);
    NS_ENSURE_TRUE(record.size() == end - newOffsets[i], NS_ERROR_UNEXPECTED);
    bytes.replace(newOffsets[i], record.size(), record);
  }

  int32_t oldEdit = 0;
  rv = mCurrentUserAtom->GetCurrentEditOffset(&oldEdit);
  NS_ENSURE_SUCCESS(rv, rv);
  auto found = map.find(uint32_t(oldEdit));
  int32_t lastEditOffset = -1;
  nsCOMPtr<nsIHSLFPositionDependentRecord> lastPositioned = do_QueryInterface(lastEdit);
  if (lastPositioned) lastPositioned->GetRecordOffset(&lastEditOffset);
  if (found == map.end() || !lastEdit || int64_t(lastEditOffset) != int64_t(found->second)) {
    NS_CLASS_LOG_ERROR(mLogger, "Couldn't find the new location of the last UserEditAtom that used to be at %i",
                       oldEdit);
    return NS_ERROR_FAILURE;
  }

  // Only now does the file change: one write of the whole stream, cut where it ends so no tail
  // of an earlier, longer layout survives, then the flush that makes the new length stick.
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(aOut, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = seekable->Seek(nsISeekableStream::NS_SEEK_SET, 0);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = hslf::WriteAll(aOut, bytes.data(), uint32_t(bytes.size()));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = seekable->SetEOF();
  NS_ENSURE_SUCCESS(rv, rv);
  rv = aOut->Flush();
  NS_ENSURE_SUCCESS(rv, rv);
  mRecordOffsets = std::move(newOffsets);
  *aNewEditOffset = lastEditOffset;
  return NS_OK;
}
