// Helpers of the slide-record tests.
#include "HSLFTestSupport.h"

#include <memory>

#include "CompoundFixture.h"
#include "QOZTestSupport.h"
#include "RefPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsHSLFRecord.h"
#include "nsQOZCID.h"

namespace hslftest {

// Turns numbers into little-endian bytes and builds records, whole presentation streams and
// compound files from them, then hands these to the record factory or a slide show. Rec puts an
// eight-byte header before a body, and Container and MiniDeck nest and join such records. The edit
// offset that MiniDeck reports belongs in CurrentUserStream; WritePresentation stores both streams
// in one file, which OpenShow then opens.
std::string U16(uint16_t aValue) { return std::string{char(aValue & 0xFF), char(aValue >> 8)}; }
std::string U32(uint32_t aValue) { return U16(uint16_t(aValue & 0xFFFF)) + U16(uint16_t(aValue >> 16)); }

std::string Rec(uint16_t aOptions, uint16_t aType, const std::string& aBody, int64_t aLength) {
  // A negative length stands for the body's real size. Any other value is written as given, so a
  // header can disagree with its body.
  return U16(aOptions) + U16(aType) + U32(uint32_t(aLength < 0 ? int64_t(aBody.size()) : aLength)) + aBody;
}

std::string Container(uint16_t aType, const std::string& aChildren, uint16_t aInstance) {
  // The instance sits above the four version bits: instance 1 gives 0x001F.
  return Rec(uint16_t(0x000F | (aInstance << 4)), aType, aChildren);
}

nsCOMPtr<nsIHSLFRecord> Build(const std::string& aBytes, nsresult* aRv) {
  nsCOMPtr<nsIHSLFRecord> record;
  *aRv = nsHSLFRecord::buildRecordAtOffset(reinterpret_cast<const uint8_t*>(aBytes.data()), uint32_t(aBytes.size()),
                                           0, getter_AddRefs(record));
  return record;
}

std::string Written(nsIHSLFRecord* aRecord, nsresult* aRv) {
  RefPtr<hslf::MemoryOutputStream> out = hslf::NewMemoryOutputStream();
  nsresult rv = aRecord->WriteOut(out.get());
  // The bytes are returned even when the write failed, so a caller that cares must pass aRv.
  if (aRv) *aRv = rv;
  return hslf::MemoryBytes(out);
}

std::string MiniDeck(int32_t aSizeX, int32_t aSizeY, uint32_t* aEditOffset, const std::string& aDocumentExtra) {
  std::string atomBody = U32(uint32_t(aSizeX)) + U32(uint32_t(aSizeY)) + std::string(32, '\0');
  std::string document = Container(1000, Rec(0x0001, 1001, atomBody) + aDocumentExtra);
  std::string slide = Container(1006, Rec(0x0002, 1007, std::string(24, '\0')));
  // Each offset is the total size of the records before it, so the order joined in the return
  // statement must match.
  const uint32_t slideOffset = uint32_t(document.size());
  const uint32_t directoryOffset = slideOffset + uint32_t(slide.size());
  // The first word packs a count of 2 above bit 20 and the first id, 1, below it.
  std::string directory = Rec(0x0000, 6002, U32((2u << 20) | 1u) + U32(0) + U32(slideOffset));
  const uint32_t editOffset = directoryOffset + uint32_t(directory.size());
  std::string edit = Rec(0x0000, 4085,
                         U32(256) + U32(0x03000000) + U32(0) + U32(directoryOffset) + U32(1) + U32(2) + U16(1) +
                             U16(0));
  *aEditOffset = editOffset;
  return document + slide + directory + edit;
}

std::string CurrentUserStream(uint32_t aEditOffset, const std::string& aUser, bool aUtf16) {
  // The braces in std::string{3, 0} make two bytes, 3 and 0, not three zeros.
  std::string stream = U32(20) + U32(20) + U16(0) + U16(0) + U32(0xE391C05F) + U32(aEditOffset) +
                       U16(uint16_t(aUser.size())) + U16(0x03F4) + std::string{3, 0} + U16(0) + aUser + U32(8);
  if (aUtf16) {
    for (char c : aUser) stream += std::string{c, '\0'};
  }
  return stream;
}

bool WritePresentation(const std::string& aPath, const std::string& aDocument, const std::string& aCurrentUser) {
  std::vector<qoztest::FixtureEntry> entries(2);
  entries[0].name = u"PowerPoint Document";
  entries[0].data = aDocument;
  entries[1].name = u"Current User";
  entries[1].data = aCurrentUser;
  return qoztest::WriteCompoundFile(aPath, entries);
}

nsCOMPtr<nsIHSLFSlideShow> OpenShow(const std::string& aPath, bool aWritable, nsresult* aRv) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIQOZFileSystem> fileSystem = qoztest::OpenFileSystem(aPath, aWritable, &rv);
  nsCOMPtr<nsIHSLFSlideShow> show = do_CreateInstance(NS_HSLFSLIDESHOW_CONTRACTID);
  if (!fileSystem || NS_FAILED(rv) || !show) {
    *aRv = NS_FAILED(rv) ? rv : NS_ERROR_FACTORY_NOT_REGISTERED;
    return nullptr;
  }
  *aRv = show->Init(fileSystem);
  // The show comes back even when Init fails; check *aRv, not the pointer.
  return show;
}

std::vector<nsCOMPtr<nsIHSLFRecord>> Take(nsHSLFRecordArray* aArray) {
  std::unique_ptr<nsHSLFRecordArray> owned(aArray);
  // The copied vector holds its own references, so the records outlive the deleted array.
  return owned ? *owned : std::vector<nsCOMPtr<nsIHSLFRecord>>();
}

}  // namespace hslftest
