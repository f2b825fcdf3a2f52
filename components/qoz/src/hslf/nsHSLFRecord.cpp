// Records: the header, the factory, the child search and the writers of the base classes.
#include "nsHSLFRecord.h"

#include "RefPtr.h"
#include "nsFailureLog.h"
#include "nsHSLFAtoms.h"
#include "nsHSLFContainers.h"
#include "nsHSLFPersistPtrHolder.h"
#include "nsHSLFUserEditAtom.h"
#include "nsIOutputStream.h"

namespace hslf {

uint16_t U16(const uint8_t* aData) { return uint16_t(aData[0] | (aData[1] << 8)); }
uint32_t U32(const uint8_t* aData) {
  return uint32_t(aData[0]) | (uint32_t(aData[1]) << 8) | (uint32_t(aData[2]) << 16) | (uint32_t(aData[3]) << 24);
}

namespace {
uint32_t FieldBytes(const std::string& aBytes, size_t aPos, unsigned aWidth) {
  uint32_t value = 0;
  for (unsigned i = 0; i < aWidth; ++i) {
    if (aPos + i < aBytes.size()) value |= uint32_t(uint8_t(aBytes[aPos + i])) << (8 * i);
  }
  return value;
}
}  // namespace

uint32_t FieldU32(const std::string& aBytes, size_t aPos) { return FieldBytes(aBytes, aPos, 4); }
uint16_t FieldU16(const std::string& aBytes, size_t aPos) { return uint16_t(FieldBytes(aBytes, aPos, 2)); }
uint8_t FieldU8(const std::string& aBytes, size_t aPos) { return uint8_t(FieldBytes(aBytes, aPos, 1)); }

void PatchField(std::string& aBytes, size_t aPos, uint32_t aValue, unsigned aWidth) {
  if (aBytes.size() < aPos + aWidth) aBytes.resize(aPos + aWidth, '\0');
  for (unsigned i = 0; i < aWidth; ++i) aBytes[aPos + i] = char((aValue >> (8 * i)) & 0xFF);
}

std::string Header(uint8_t aOptions0, uint8_t aOptions1, uint16_t aType, uint32_t aLength) {
  std::string header(8, '\0');
  header[0] = char(aOptions0);
  header[1] = char(aOptions1);
  PatchField(header, 2, aType, 2);
  PatchField(header, 4, aLength, 4);
  return header;
}

nsresult WriteAll(nsIOutputStream* aOut, const char* aBytes, uint32_t aLength) {
  NS_ENSURE_ARG_POINTER(aOut);
  while (aLength) {
    uint32_t written = 0;
    nsresult rv = aOut->Write(aBytes, aLength, &written);
    NS_ENSURE_SUCCESS(rv, rv);
    NS_ENSURE_TRUE(written > 0 && written <= aLength, NS_ERROR_FAILURE);
    aBytes += written;
    aLength -= written;
  }
  return NS_OK;
}

NS_IMPL_ISUPPORTS(MemoryOutputStream, nsIOutputStream)

NS_IMETHODIMP MemoryOutputStream::Close() { return NS_OK; }
NS_IMETHODIMP MemoryOutputStream::Flush() { return NS_OK; }
NS_IMETHODIMP MemoryOutputStream::Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) {
  NS_ENSURE_ARG_POINTER(aWritten);
  NS_ENSURE_TRUE(aBuf || !aCount, NS_ERROR_INVALID_ARG);
  // The stream's lengths are 32-bit: a record tree that writes more cannot be put back.
  NS_ENSURE_TRUE(uint64_t(mBytes.size()) + aCount <= UINT32_MAX, NS_ERROR_FILE_TOO_BIG);
  mBytes.append(aBuf, aCount);
  *aWritten = aCount;
  return NS_OK;
}
NS_IMETHODIMP MemoryOutputStream::WriteFrom(nsIInputStream*, uint32_t, uint32_t*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP MemoryOutputStream::WriteSegments(nsReadSegmentFun, void*, uint32_t, uint32_t*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP MemoryOutputStream::IsNonBlocking(bool* aNonBlocking) {
  NS_ENSURE_ARG_POINTER(aNonBlocking);
  *aNonBlocking = false;
  return NS_OK;
}

already_AddRefed<MemoryOutputStream> NewMemoryOutputStream() {
  RefPtr<MemoryOutputStream> stream = new MemoryOutputStream();
  return stream.forget();
}

const std::string& MemoryBytes(MemoryOutputStream* aStream) { return aStream->mBytes; }

}  // namespace hslf

namespace {

// Containers nest through the factory; the depth of the search in progress on this thread
// bounds it, so a crafted stream of nested headers cannot exhaust the stack.
constexpr int kMaxNesting = 64;
thread_local int sNesting = 0;

struct NestingScope {
  NestingScope() { ++sNesting; }
  ~NestingScope() { --sNesting; }
};

// Whether the aLength bytes at aStart lie inside aDataLength bytes (64-bit, so no sum wraps).
bool InsideData(uint32_t aDataLength, int64_t aStart, int64_t aLength) {
  return aStart >= 0 && aLength >= 0 && aStart + aLength <= int64_t(aDataLength);
}

}  // namespace

// ---- nsHSLFRecord -----------------------------------------------------------------------------

NS_IMPL_ISUPPORTS(nsHSLFRecord, nsIHSLFRecord)

nsHSLFRecord::nsHSLFRecord(int32_t aType) : mType(aType) {}
nsHSLFRecord::~nsHSLFRecord() = default;

const nsClassLogger& nsHSLFRecord::Logger() {
  if (!mLogger) mLogger.emplace("qoz.hslf.record");
  return *mLogger;
}

void nsHSLFRecord::ReadHeader(const uint8_t* aData, int32_t aStart, int32_t aLength) {
  mRecordOffset = aStart;
  mLength = aLength;
  mHeader.assign(reinterpret_cast<const char*>(aData) + aStart, 8);
}

NS_IMETHODIMP nsHSLFRecord::GetIsAtom(bool* aIsAtom) {
  NS_ENSURE_ARG_POINTER(aIsAtom);
  *aIsAtom = mIsAtom;
  return NS_OK;
}

NS_IMETHODIMP nsHSLFRecord::GetRecordType(int32_t* aType) {
  NS_ENSURE_ARG_POINTER(aType);
  *aType = mType;
  return NS_OK;
}

NS_IMETHODIMP nsHSLFRecord::GetChildRecords(nsHSLFRecordArray** aChildren) {
  NS_ENSURE_ARG_POINTER(aChildren);
  *aChildren = mChildren.empty() ? nullptr : new nsHSLFRecordArray(mChildren);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFRecord::GetRawData(nsACString& aData) {
  aData.Assign(mData.data(), uint32_t(mData.size()));
  return NS_OK;
}

// The bytes go out as they are, so a header that disagrees with them would shift every record
// after this one out of step with the offsets that name them.
NS_IMETHODIMP nsHSLFRecord::SetRawData(const nsACString& aData) {
  const uint32_t size = aData.Length();
  const auto* bytes = reinterpret_cast<const uint8_t*>(aData.BeginReading());
  NS_ENSURE_TRUE(size >= 8 && uint64_t(hslf::U32(bytes + 4)) + 8 == size, NS_ERROR_INVALID_ARG);
  mData.assign(aData.BeginReading(), size);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFRecord::GetRecordSize(int32_t* aSize) {
  NS_ENSURE_ARG_POINTER(aSize);
  *aSize = mLength;
  return NS_OK;
}

NS_IMETHODIMP nsHSLFRecord::WriteOut(nsIOutputStream* aOut) {
  nsresult rv = hslf::WriteAll(aOut, mData.data(), uint32_t(mData.size()));
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFRecord::Read(const uint8_t* aData, uint32_t aDataLength, int32_t aStart, int32_t aLength) {
  NS_ENSURE_TRUE(aData && aLength >= 8 && InsideData(aDataLength, aStart, aLength), NS_ERROR_FAILURE);
  ReadHeader(aData, aStart, aLength);
  mData.assign(reinterpret_cast<const char*>(aData) + aStart, size_t(aLength));
  return NS_OK;
}

NS_IMETHODIMP nsHSLFRecord::CreateRecordForType(int32_t aType, const uint8_t* aData, uint32_t aDataLength,
                                                int32_t aStart, int32_t aLength, nsIHSLFRecord** aRecord) {
  return createRecordForType(aType, aData, aDataLength, aStart, aLength, aRecord);
}

nsresult nsHSLFRecord::createRecordForType(int32_t aType, const uint8_t* aData, uint32_t aDataLength, int32_t aStart,
                                           int32_t aLength, nsIHSLFRecord** aRecord) {
  NS_ENSURE_ARG_POINTER(aRecord);
  NS_ENSURE_TRUE(aData && aLength >= 8 && InsideData(aDataLength, aStart, aLength), NS_ERROR_FAILURE);
  RefPtr<nsHSLFRecord> record;
  switch (aType) {
    case 1000: record = new nsHSLFDocument(); break;
    case 1001: record = new nsHSLFDocumentAtom(); break;
    case 1006: record = new nsHSLFSlide(); break;
    case 1007: record = new nsHSLFSlideAtom(); break;
    case 1008: record = new nsHSLFNotes(); break;
    case 1009: record = new nsHSLFNotesAtom(); break;
    case 1010: record = new nsHSLFEnvironment(); break;
    case 1016: record = new nsHSLFMainMaster(); break;
    case 1017: record = new nsHSLFSSSlideInfoAtom(); break;
    case 2005: record = new nsHSLFFontCollection(); break;
    case 4023: record = new nsHSLFFontEntityAtom(); break;
    case 4041:
    case 5000:
    case 5002: record = new nsHSLFDummyPositionSensitiveRecordWithChildren(aType); break;
    case 4080: record = new nsHSLFSlideListWithText(); break;
    case 4085: record = new nsHSLFUserEditAtom(); break;
    case 4113: record = new nsHSLFExOleObjStg(); break;
    case 5003: record = new nsHSLFBinaryTagDataBlob(); break;
    case 6001:
    case 6002: record = new nsHSLFPersistPtrHolder(aType); break;
    default: record = new nsHSLFRecord(aType); break;
  }
  nsresult rv = record->Read(aData, aDataLength, aStart, aLength);
  NS_ENSURE_SUCCESS(rv, rv);
  *aRecord = record.forget().take();
  return NS_OK;
}

nsresult nsHSLFRecord::buildRecordAtOffset(const uint8_t* aData, uint32_t aDataLength, int32_t aOffset,
                                           nsIHSLFRecord** aRecord) {
  NS_ENSURE_ARG_POINTER(aRecord);
  NS_ENSURE_TRUE(aData && InsideData(aDataLength, aOffset, 8), NS_ERROR_FAILURE);
  const uint8_t* header = aData + aOffset;
  const int32_t body = int32_t(hslf::U32(header + 4));
  const int64_t total = body < 0 ? 8 : int64_t(body) + 8;
  NS_ENSURE_TRUE(InsideData(aDataLength, aOffset, total), NS_ERROR_FAILURE);
  nsresult rv = createRecordForType(hslf::U16(header + 2), aData, aDataLength, aOffset, int32_t(total), aRecord);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult nsHSLFRecord::findChildRecords(const uint8_t* aData, uint32_t aDataLength, int32_t aStart, int32_t aLength,
                                        nsHSLFRecordArray* aRecords) {
  NS_ENSURE_TRUE(aRecords, NS_ERROR_INVALID_ARG);
  NS_ENSURE_TRUE(aData && InsideData(aDataLength, aStart, aLength), NS_ERROR_FAILURE);
  NestingScope nesting;
  NS_ENSURE_TRUE(sNesting <= kMaxNesting, NS_ERROR_FAILURE);
  nsHSLFRecordArray found;
  const int64_t end = int64_t(aStart) + aLength;
  int64_t pos = aStart;
  while (pos + 8 <= end) {
    const uint8_t* header = aData + pos;
    const uint16_t type = hslf::U16(header + 2);
    const int32_t body = int32_t(hslf::U32(header + 4));
    if (pos == 0 && type == 0 && body == 0xFFFF) {
      NS_CLASS_LOG_ERROR(nsClassLogger("qoz.hslf.record"),
                         "Corrupt document - starts with record of type 0000 and length 0xFFFF");
      return NS_ERROR_FAILURE;
    }
    const int64_t total = body < 0 ? 8 : int64_t(body) + 8;
    // A child must end inside its parent; its own children are checked against it in turn.
    NS_ENSURE_TRUE(pos + total <= end, NS_ERROR_FAILURE);
    nsCOMPtr<nsIHSLFRecord> record;
    nsresult rv = createRecordForType(type, aData, aDataLength, int32_t(pos), int32_t(total), getter_AddRefs(record));
    NS_ENSURE_SUCCESS(rv, rv);
    found.push_back(record);
    pos += total;
  }
  aRecords->insert(aRecords->end(), found.begin(), found.end());
  return NS_OK;
}

// ---- nsHSLFRecordAtom -------------------------------------------------------------------------

NS_IMPL_ISUPPORTS_INHERITED(nsHSLFRecordAtom, nsHSLFRecord, nsIHSLFRecordAtom)

nsHSLFRecordAtom::nsHSLFRecordAtom(int32_t aType) : nsHSLFRecord(aType) { mIsAtom = true; }
nsHSLFRecordAtom::~nsHSLFRecordAtom() = default;

NS_IMETHODIMP nsHSLFRecordAtom::GetIsAtom(bool* aIsAtom) {
  NS_ENSURE_ARG_POINTER(aIsAtom);
  *aIsAtom = true;
  return NS_OK;
}

NS_IMETHODIMP nsHSLFRecordAtom::GetChildRecords(nsHSLFRecordArray** aChildren) {
  NS_ENSURE_ARG_POINTER(aChildren);
  *aChildren = nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsHSLFRecordAtom::SetRawData(const nsACString& aData) {
  std::string previous = std::move(mData);
  mData.assign(aData.BeginReading(), aData.Length());
  nsresult rv = BodyChanged();
  if (NS_FAILED(rv)) {
    mData = std::move(previous);
    BodyChanged();
  }
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFRecordAtom::WriteOut(nsIOutputStream* aOut) {
  NS_ENSURE_TRUE(mHeader.size() == 8, NS_ERROR_NOT_INITIALIZED);
  const std::string header =
      hslf::Header(uint8_t(mHeader[0]), uint8_t(mHeader[1]), uint16_t(mType), uint32_t(mData.size()));
  nsresult rv = hslf::WriteAll(aOut, header.data(), 8);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = hslf::WriteAll(aOut, mData.data(), uint32_t(mData.size()));
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFRecordAtom::Read(const uint8_t* aData, uint32_t aDataLength, int32_t aStart, int32_t aLength) {
  NS_ENSURE_TRUE(aData && aLength >= 8 && InsideData(aDataLength, aStart, aLength), NS_ERROR_FAILURE);
  ReadHeader(aData, aStart, aLength);
  mData.assign(reinterpret_cast<const char*>(aData) + aStart + 8, size_t(aLength) - 8);
  nsresult rv = BodyChanged();
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

// ---- nsHSLFRecordContainer --------------------------------------------------------------------

NS_IMPL_ISUPPORTS_INHERITED(nsHSLFRecordContainer, nsHSLFRecord, nsIHSLFRecordContainer)

nsHSLFRecordContainer::nsHSLFRecordContainer(int32_t aType) : nsHSLFRecord(aType) {}
nsHSLFRecordContainer::~nsHSLFRecordContainer() = default;

NS_IMETHODIMP nsHSLFRecordContainer::GetIsAtom(bool* aIsAtom) {
  NS_ENSURE_ARG_POINTER(aIsAtom);
  *aIsAtom = false;
  return NS_OK;
}

// A container writes its children, never mData, so this only changes what GetRawData answers.
NS_IMETHODIMP nsHSLFRecordContainer::SetRawData(const nsACString& aData) {
  mData.assign(aData.BeginReading(), aData.Length());
  return NS_OK;
}

NS_IMETHODIMP nsHSLFRecordContainer::Read(const uint8_t* aData, uint32_t aDataLength, int32_t aStart,
                                          int32_t aLength) {
  NS_ENSURE_TRUE(aData && aLength >= 8 && InsideData(aDataLength, aStart, aLength), NS_ERROR_FAILURE);
  ReadHeader(aData, aStart, aLength);
  if (KeepsRawData()) mData.assign(reinterpret_cast<const char*>(aData) + aStart, size_t(aLength));
  nsHSLFRecordArray children;
  nsresult rv = findChildRecords(aData, aDataLength, aStart + 8, aLength - 8, &children);
  NS_ENSURE_SUCCESS(rv, rv);
  mChildren = std::move(children);
  rv = ChildrenRead();
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFRecordContainer::WriteOut(nsIOutputStream* aOut) {
  NS_ENSURE_TRUE(mHeader.size() == 8, NS_ERROR_NOT_INITIALIZED);
  return WriteOutWithChildren(uint8_t(mHeader[0]), uint8_t(mHeader[1]), mType, &mChildren, aOut);
}

NS_IMETHODIMP nsHSLFRecordContainer::FindChildOfType(int32_t aType, nsIHSLFRecord** aRecord) {
  NS_ENSURE_ARG_POINTER(aRecord);
  *aRecord = nullptr;
  for (const auto& child : mChildren) {
    int32_t type = 0;
    nsresult rv = child->GetRecordType(&type);
    NS_ENSURE_SUCCESS(rv, rv);
    if (type == aType) {
      NS_ADDREF(*aRecord = child);
      return NS_OK;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsHSLFRecordContainer::AddChildRecord(nsIHSLFRecord* aRecord) {
  NS_ENSURE_ARG_POINTER(aRecord);
  mChildren.push_back(aRecord);
  return NS_OK;
}

// The children are written to memory first, so the header goes out once with the length they
// really wrote: the writer needs no seeking and works on any output stream.
NS_IMETHODIMP nsHSLFRecordContainer::WriteOutWithChildren(uint8_t aOptions0, uint8_t aOptions1, int32_t aType,
                                                          const nsHSLFRecordArray* aChildren, nsIOutputStream* aOut) {
  NS_ENSURE_ARG_POINTER(aOut);
  RefPtr<hslf::MemoryOutputStream> body = hslf::NewMemoryOutputStream();
  if (aChildren) {
    for (const auto& child : *aChildren) {
      NS_ENSURE_TRUE(child, NS_ERROR_INVALID_ARG);
      nsresult rv = child->WriteOut(body.get());
      NS_ENSURE_SUCCESS(rv, rv);
    }
  }
  const std::string& bytes = hslf::MemoryBytes(body);
  NS_ENSURE_TRUE(bytes.size() <= UINT32_MAX - 8, NS_ERROR_FILE_TOO_BIG);
  const std::string header = hslf::Header(aOptions0, aOptions1, uint16_t(aType), uint32_t(bytes.size()));
  nsresult rv = hslf::WriteAll(aOut, header.data(), 8);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = hslf::WriteAll(aOut, bytes.data(), uint32_t(bytes.size()));
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

// ---- Position-dependent and sheet classes -----------------------------------------------------

NS_IMPL_ISUPPORTS_INHERITED(nsHSLFPositionDependentRecordAtom, nsHSLFRecordAtom, nsIHSLFPositionDependentRecord)
NS_IMPL_ISUPPORTS_INHERITED(nsHSLFPositionDependentRecordContainer, nsHSLFRecordContainer,
                            nsIHSLFPositionDependentRecord)
NS_IMPL_ISUPPORTS_INHERITED(nsHSLFSheetContainer, nsHSLFPositionDependentRecordContainer, nsIHSLFSheetContainer)

#define NS_HSLF_IMPL_POSITION_DEPENDENT(_class)                                             \
  NS_IMETHODIMP _class::GetRecordOffset(int32_t* aOffset) {                                 \
    NS_ENSURE_ARG_POINTER(aOffset);                                                         \
    *aOffset = mRecordOffset;                                                               \
    return NS_OK;                                                                           \
  }                                                                                         \
  NS_IMETHODIMP _class::SetRecordOffset(int32_t aOffset) {                                  \
    mRecordOffset = aOffset;                                                                \
    return NS_OK;                                                                           \
  }                                                                                         \
  NS_IMETHODIMP _class::RemapRecordOffsets(const nsHSLFOffsetMap&) { return NS_OK; }

NS_HSLF_IMPL_POSITION_DEPENDENT(nsHSLFPositionDependentRecordAtom)
NS_HSLF_IMPL_POSITION_DEPENDENT(nsHSLFPositionDependentRecordContainer)
