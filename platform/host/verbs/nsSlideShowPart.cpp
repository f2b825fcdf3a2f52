// The document verb's slide-show part: for a presentation, who saved it last, its page size and
// its slides with their titles, read through the slide show as a script would.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsDocumentVerb.h"
#include "nsError.h"
#include "nsIHSLFCurrentUserAtom.h"
#include "nsIHSLFRecords.h"
#include "nsIHSLFSlideShow.h"
#include "nsIInputStream.h"
#include "nsIOutputStream.h"
#include "nsIQOZDocumentInputStream.h"
#include "nsIQOZFileSystem.h"
#include "nsQOZCID.h"

namespace {

constexpr int32_t kSlidePersistAtom = 1011;
constexpr int32_t kTextHeaderAtom = 3999;
constexpr int32_t kTextCharsAtom = 4000;
constexpr int32_t kTextBytesAtom = 4008;
constexpr int32_t kPPDrawing = 1036;
// Text types of a text header that make a title: the title and the centred title.
constexpr uint32_t kTitleText = 0;
constexpr uint32_t kCenterTitleText = 6;
constexpr int kMaxDepth = 64;

// Collects what a record writes, for reading its header and body as bytes.
class Sink final : public nsIOutputStream {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Close() override { return NS_OK; }
  NS_IMETHOD Flush() override { return NS_OK; }
  NS_IMETHOD Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) override {
    mBytes.append(aBuf, aCount);
    *aWritten = aCount;
    return NS_OK;
  }
  NS_IMETHOD WriteFrom(nsIInputStream*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD WriteSegments(nsReadSegmentFun, void*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD IsNonBlocking(bool* aNonBlocking) override {
    *aNonBlocking = false;
    return NS_OK;
  }
  std::string mBytes;

 private:
  ~Sink() = default;
};

NS_IMPL_ISUPPORTS(Sink, nsIOutputStream)

uint32_t U32(const std::string& aBytes, size_t aPos) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | uint8_t(aBytes[aPos + size_t(i)]);
  return value;
}
uint16_t U16(const std::string& aBytes, size_t aPos) {
  return uint16_t(uint8_t(aBytes[aPos]) | (uint8_t(aBytes[aPos + 1]) << 8));
}

// The text of a text atom's body as UTF-8: UTF-16 for 4000, one Latin-1 byte a character for 4008.
std::string TextOf(int32_t aType, const std::string& aBytes, size_t aPos, size_t aLength) {
  std::string text;
  if (aType == kTextCharsAtom) {
    std::u16string units;
    for (size_t i = 0; i + 1 < aLength; i += 2) units.push_back(char16_t(U16(aBytes, aPos + i)));
    NS_ConvertUTF16toUTF8 utf8(units.data(), uint32_t(units.size()));
    text.assign(utf8.BeginReading(), utf8.Length());
  } else {
    for (size_t i = 0; i < aLength; ++i) {
      const uint8_t c = uint8_t(aBytes[aPos + i]);
      if (c < 0x80) {
        text += char(c);
      } else {
        text += char(0xC0 | (c >> 6));
        text += char(0x80 | (c & 0x3F));
      }
    }
  }
  // Paragraphs end in carriage returns; a title is shown on one line.
  for (char& c : text) {
    if (c == '\r' || c == '\n' || c == '\x0B') c = ' ';
  }
  return text;
}

// What a walk over text records found: the first title-typed text, and the first text of all.
struct TextFinds {
  int64_t mPendingType = -1;
  std::string mTitle;
  std::string mFirst;
  bool mHasTitle = false;
  bool mHasFirst = false;
};

// Walks the records in [aBegin, aEnd) of aBytes, into containers (version 0xF) too.
void Walk(const std::string& aBytes, size_t aBegin, size_t aEnd, int aDepth, TextFinds* aFinds) {
  if (aDepth > kMaxDepth) return;
  size_t pos = aBegin;
  while (pos + 8 <= aEnd) {
    const uint16_t options = U16(aBytes, pos);
    const int32_t type = U16(aBytes, pos + 2);
    const uint64_t length = U32(aBytes, pos + 4);
    if (length > aEnd - pos - 8) return;
    const size_t body = pos + 8;
    if ((options & 0xF) == 0xF) {
      Walk(aBytes, body, body + length, aDepth + 1, aFinds);
    } else if (type == kTextHeaderAtom && length >= 4) {
      aFinds->mPendingType = U32(aBytes, body);
    } else if (type == kTextCharsAtom || type == kTextBytesAtom) {
      std::string text = TextOf(type, aBytes, body, length);
      if (!aFinds->mHasFirst) {
        aFinds->mFirst = text;
        aFinds->mHasFirst = true;
      }
      if (!aFinds->mHasTitle && (aFinds->mPendingType == kTitleText || aFinds->mPendingType == kCenterTitleText)) {
        aFinds->mTitle = text;
        aFinds->mHasTitle = true;
      }
      aFinds->mPendingType = -1;
    }
    pos = body + length;
  }
}

std::string BytesOf(nsIHSLFRecord* aRecord) {
  RefPtr<Sink> sink = new Sink();
  if (NS_FAILED(aRecord->WriteOut(sink))) return "";
  return sink->mBytes;
}

// The newest stream offset of every persist identifier, walking the edit chain from the newest save.
std::map<uint32_t, uint32_t> PersistOffsets(nsIHSLFSlideShow* aShow, const nsHSLFRecordArray& aRecords) {
  std::map<int32_t, nsIHSLFRecord*> byOffset;
  for (const auto& record : aRecords) {
    nsCOMPtr<nsIHSLFPositionDependentRecord> positioned = do_QueryInterface(record);
    int32_t offset = -1;
    if (positioned && NS_SUCCEEDED(positioned->GetRecordOffset(&offset))) byOffset.emplace(offset, record.get());
  }
  std::map<uint32_t, uint32_t> newest;
  nsCOMPtr<nsIHSLFCurrentUserAtom> currentUser;
  int32_t edit = 0;
  if (NS_FAILED(aShow->GetCurrentUserAtom(getter_AddRefs(currentUser))) || !currentUser ||
      NS_FAILED(currentUser->GetCurrentEditOffset(&edit)))
    return newest;
  for (size_t steps = 0; edit != 0 && steps < aRecords.size(); ++steps) {
    auto found = byOffset.find(edit);
    nsCOMPtr<nsIHSLFUserEditAtom> userEdit;
    if (found != byOffset.end()) userEdit = do_QueryInterface(found->second);
    int32_t directoryOffset = 0;
    if (!userEdit || NS_FAILED(userEdit->GetOffsetPersistDirectory(&directoryOffset))) break;
    auto directoryRecord = byOffset.find(directoryOffset);
    nsCOMPtr<nsIHSLFPersistPtrHolder> directory;
    if (directoryRecord != byOffset.end()) directory = do_QueryInterface(directoryRecord->second);
    nsHSLFPersistOffsetTable* table = nullptr;
    if (directory && NS_SUCCEEDED(directory->GetPersistOffsetTable(&table)) && table) {
      std::unique_ptr<nsHSLFPersistOffsetTable> owned(table);
      for (const auto& entry : *owned) newest.emplace(entry.first, entry.second);
    }
    if (NS_FAILED(userEdit->GetOffsetLastEdit(&edit))) break;
  }
  return newest;
}

bool IsPresentation(nsIQOZFileSystem* aFileSystem) {
  nsCOMPtr<nsIQOZDocumentInputStream> stream;
  uint64_t size = 0;
  return NS_SUCCEEDED(aFileSystem->CreateDocumentInputStream(NS_LITERAL_CSTRING("PowerPoint Document"),
                                                             getter_AddRefs(stream))) &&
         NS_SUCCEEDED(stream->Available(&size)) && size > 0;
}

int PrintSlideShow(const nsDocumentSource& aSource) {
  if (!IsPresentation(aSource.mFileSystem)) return 0;
  FILE* out = aSource.mOut;
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHSLFSlideShow> show = do_CreateInstance(NS_HSLFSLIDESHOW_CONTRACTID, &rv);
  if (show) rv = show->Init(aSource.mFileSystem);
  if (!show || NS_FAILED(rv)) {
    std::fprintf(out, "slide show: unreadable (%s)\n", NS_ErrorName(rv));
    return 0;
  }
  nsCOMPtr<nsIHSLFCurrentUserAtom> currentUser;
  if (NS_SUCCEEDED(show->GetCurrentUserAtom(getter_AddRefs(currentUser))) && currentUser) {
    nsString user;
    currentUser->GetLastEditUser(user);
    std::fprintf(out, "last edit user: %s\n", NS_ConvertUTF16toUTF8(user).get());
  }
  int32_t width = 0, height = 0;
  if (NS_SUCCEEDED(show->GetPageSize(&width, &height))) std::fprintf(out, "page size: %d x %d points\n", width, height);

  nsHSLFRecordArray* rawSlides = nullptr;
  nsHSLFRecordArray* rawRecords = nullptr;
  show->GetSlidesArray(&rawSlides);
  show->GetRecords(&rawRecords);
  std::unique_ptr<nsHSLFRecordArray> slides(rawSlides), records(rawRecords);
  std::fprintf(out, "slides: %zu\n", slides ? slides->size() : size_t(0));
  if (!slides || !records) return 0;

  // The slides in the order of the document's slide list (instance 0), each named by a slide
  // persist atom whose persist identifier the edit chain resolves to the slide's offset.
  nsCOMPtr<nsIHSLFDocument> document;
  show->GetDocument(getter_AddRefs(document));
  nsCOMPtr<nsIHSLFRecord> documentRecord = do_QueryInterface(document);
  nsHSLFRecordArray* rawChildren = nullptr;
  if (documentRecord) documentRecord->GetChildRecords(&rawChildren);
  std::unique_ptr<nsHSLFRecordArray> children(rawChildren);
  std::string list;
  for (size_t i = 0; children && i < children->size(); ++i) {
    nsCOMPtr<nsIHSLFSlideListWithText> slideList = do_QueryInterface((*children)[i]);
    if (!slideList) continue;
    std::string bytes = BytesOf((*children)[i]);
    if (bytes.size() >= 8 && (U16(bytes, 0) >> 4) == 0) {
      list = std::move(bytes);
      break;
    }
  }
  const std::map<uint32_t, uint32_t> persist = PersistOffsets(show, *records);
  std::map<int32_t, nsIHSLFRecord*> slideAt;
  for (const auto& slide : *slides) {
    nsCOMPtr<nsIHSLFPositionDependentRecord> positioned = do_QueryInterface(slide);
    int32_t offset = -1;
    if (positioned && NS_SUCCEEDED(positioned->GetRecordOffset(&offset))) slideAt.emplace(offset, slide.get());
  }

  // Each slide persist atom and the records after it, up to the next one.
  size_t pos = 8, number = 0;
  while (pos + 8 <= list.size()) {
    const int32_t type = U16(list, pos + 2);
    const uint64_t length = U32(list, pos + 4);
    if (length > list.size() - pos - 8) break;
    size_t next = pos + 8 + size_t(length);
    if (type != kSlidePersistAtom || length < 4) {
      pos = next;
      continue;
    }
    const uint32_t persistId = U32(list, pos + 8);
    size_t end = next;
    while (end + 8 <= list.size() && U16(list, end + 2) != kSlidePersistAtom) {
      const uint64_t skip = U32(list, end + 4);
      if (skip > list.size() - end - 8) break;
      end += 8 + size_t(skip);
    }
    end = std::min(end, list.size());
    TextFinds listTexts;
    Walk(list, next, end, 0, &listTexts);
    std::string title = listTexts.mTitle;
    bool hasTitle = listTexts.mHasTitle;
    auto offset = persist.find(persistId);
    auto slide = offset == persist.end() ? slideAt.end() : slideAt.find(int32_t(offset->second));
    if (slide != slideAt.end()) {
      ++number;
      if (!hasTitle) {
        nsCOMPtr<nsIHSLFRecordContainer> container = do_QueryInterface(slide->second);
        nsCOMPtr<nsIHSLFRecord> drawing;
        if (container) container->FindChildOfType(kPPDrawing, getter_AddRefs(drawing));
        nsCString raw;
        if (drawing) drawing->GetRawData(raw);
        const std::string drawingBytes(raw.BeginReading(), raw.Length());
        TextFinds drawingTexts;
        if (drawingBytes.size() >= 8) Walk(drawingBytes, 8, drawingBytes.size(), 0, &drawingTexts);
        if (drawingTexts.mHasTitle) {
          title = drawingTexts.mTitle;
        } else if (drawingTexts.mHasFirst) {
          title = drawingTexts.mFirst;
        } else {
          title = listTexts.mFirst;
        }
      }
      std::fprintf(out, "  slide %zu: %s\n", number, title.c_str());
    }
    pos = end;
  }
  return 0;
}

}  // namespace

NS_DOCUMENT_PART(150, "slide-show", PrintSlideShow);
