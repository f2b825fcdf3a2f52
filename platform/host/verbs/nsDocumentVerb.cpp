// `quillmark-host document FILE [--thumbnail OUT.png]`: a compound document's property sets and
// thumbnail.
#include "nsDocumentVerb.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "imgITools.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsError.h"
#include "nsIFile.h"
#include "nsIHPSFProperty.h"
#include "nsIHPSFPropertySet.h"
#include "nsIHPSFThumbnail.h"
#include "nsIQOZDocument.h"
#include "nsIQOZFileSystem.h"
#include "nsMemory.h"
#include "nsQOZCID.h"
#include "nsStreamUtils.h"

namespace {

// Reads a compound document, runs a sorted list of registered printing parts over it, and
// optionally writes its thumbnail as a PNG. Parts enter a shared registry through
// NS_RegisterDocumentPart; the verb copies and sorts that list, then hands each part the same
// source with the open document and the output streams. Property values pass through the text
// helpers, which call each other for nested vectors. The first part that returns a non-zero code
// ends the run, and the thumbnail is written only after all parts have succeeded.
constexpr char kVerb[] = "document";
constexpr char kThumbnailContractID[] = "@talvo/hpsfthumbnail;1";
constexpr char kImageToolsContractID[] = "@talvo/image/tools;1";
// Indexed by the same number that is passed to GetPropertySet, so 0 and 1 must keep this order.
const char* const kSetNames[] = {"SummaryInformation", "DocumentSummaryInformation"};

// A registry entry. The name is both the key that duplicates are checked against and the
// tie-breaker between equal orders. Only the pointer is kept, so the text must live as long as the
// registry; a string literal does.
struct Part {
  int mOrder;
  const char* mName;
  nsDocumentPartRun mRun;
};

std::vector<Part>& Parts() {
  // Built on first use, so a part registered during static initialization finds the list ready,
  // whichever file is initialized first.
  static std::vector<Part> sParts;
  return sParts;
}

// ---- Values as text ---------------------------------------------------------------------------

const char* VtName(uint16_t aType) {
  // Expects the base type with the vector and array bits already masked off. Null means the number
  // has no name here, and TypeWord then shows it in hex.
  switch (aType) {
    case 0: return "VT_EMPTY";
    case 1: return "VT_NULL";
    case 2: return "VT_I2";
    case 3: return "VT_I4";
    case 4: return "VT_R4";
    case 5: return "VT_R8";
    case 6: return "VT_CY";
    case 7: return "VT_DATE";
    case 8: return "VT_BSTR";
    case 10: return "VT_ERROR";
    case 11: return "VT_BOOL";
    case 12: return "VT_VARIANT";
    case 14: return "VT_DECIMAL";
    case 16: return "VT_I1";
    case 17: return "VT_UI1";
    case 18: return "VT_UI2";
    case 19: return "VT_UI4";
    case 20: return "VT_I8";
    case 21: return "VT_UI8";
    case 22: return "VT_INT";
    case 23: return "VT_UINT";
    case 30: return "VT_LPSTR";
    case 31: return "VT_LPWSTR";
    case 64: return "VT_FILETIME";
    case 65: return "VT_BLOB";
    case 66: return "VT_STREAM";
    case 67: return "VT_STORAGE";
    case 68: return "VT_STREAMED_OBJECT";
    case 69: return "VT_STORED_OBJECT";
    case 70: return "VT_BLOB_OBJECT";
    case 71: return "VT_CF";
    case 72: return "VT_CLSID";
    case 73: return "VT_VERSIONED_STREAM";
    default: return nullptr;
  }
}

// Splits the type into a flag prefix and a base name. For 0x101E the 0x1000 bit gives VT_VECTOR
// and the low twelve bits give 30, so the result is VT_VECTOR|VT_LPSTR. With an unnamed base the
// prefix is dropped, because the hex form shows all sixteen bits, flags included.
std::string TypeWord(uint32_t aType) {
  const uint16_t vt = uint16_t(aType & 0xFFFF);
  std::string prefix = (vt & 0x1000) ? "VT_VECTOR|" : (vt & 0x2000) ? "VT_ARRAY|" : "";
  const char* name = VtName(vt & 0x0FFF);
  if (!name) {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%04x", vt);
    return hex;
  }
  return prefix + name;
}

std::string Quoted(const std::string& aText) {
  std::string out = "\"";
  for (char c : aText) {
    if (c == '"' || c == '\\') out += '\\';
    // The result is later printed with %s, which would stop at a raw NUL, so an embedded one is
    // spelled out as a backslash and a zero.
    if (c == '\0') {
      out += "\\0";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Milliseconds since 1970 as an ISO-8601 UTC time.
std::string IsoDate(int64_t aMilliseconds) {
  int64_t seconds = aMilliseconds / 1000;
  int64_t millis = aMilliseconds % 1000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder. For -1 the
  // parts are 0 and -1; borrowing a second makes them -1 and 999, which prints as
  // 1969-12-31T23:59:59.999Z.
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  std::time_t t = std::time_t(seconds);
  std::tm tm{};
  // The conversion fails when the year does not fit in tm; the plain number is shown then.
  if (!gmtime_r(&t, &tm)) return std::to_string(aMilliseconds);
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(millis));
  return text;
}

std::string Utf8(nsIVariant* aValue) {
  nsCString text;
  if (NS_FAILED(aValue->GetAsAUTF8String(text))) return "?";
  // Built from pointer and length, so NULs inside the text survive for the callers to trim or
  // escape.
  return std::string(text.BeginReading(), text.Length());
}

// Declared ahead because ElementText and ValueText call each other: a vector's elements may be
// vectors themselves.
std::string ValueText(nsIVariant* aValue, uint16_t aVtType);

// A value by its data type alone, as vector elements are.
std::string ElementText(nsIVariant* aValue) {
  uint16_t type = 0;
  aValue->GetDataType(&type);
  switch (type) {
    case nsIDataType::VTYPE_UTF8STRING:
    case nsIDataType::VTYPE_ASTRING:
      // ValueText tests its type argument only for 64, the file time. The values passed here and
      // for arrays merely have to differ from that in their low twelve bits; the variant's own
      // data type picks the format. A 64-bit number inside a vector therefore prints as a number,
      // not as a date.
      return ValueText(aValue, 30);
    case nsIDataType::VTYPE_ARRAY:
      return ValueText(aValue, 0x1000);
    case nsIDataType::VTYPE_EMPTY:
      return "empty";
    default:
      return Utf8(aValue);
  }
}

// Turns one property value into printable text. The tests run from special to general: missing,
// empty, array, file time, string, and then whatever the variant itself converts to. The declared
// type matters only for file times, which arrive as plain 64-bit integers and could not otherwise
// be told from ordinary numbers.
std::string ValueText(nsIVariant* aValue, uint16_t aVtType) {
  if (!aValue) return "(no value)";
  uint16_t type = 0;
  aValue->GetDataType(&type);
  if (type == nsIDataType::VTYPE_EMPTY) return "empty";
  if (type == nsIDataType::VTYPE_ARRAY) {
    uint16_t elementType = 0;
    nsIID iid;
    uint32_t count = 0;
    void* data = nullptr;
    if (NS_FAILED(aValue->GetAsArray(&elementType, &iid, &count, &data))) return "?";
    std::string text;
    // Arrays of interfaces are listed element by element, as in [1, 2]. Other arrays are treated
    // as raw data and only their count is shown, so a 16-element one prints as (16 bytes).
    if (elementType == nsIDataType::VTYPE_INTERFACE || elementType == nsIDataType::VTYPE_INTERFACE_IS) {
      text = "[";
      for (uint32_t i = 0; i < count; ++i) {
        nsISupports* element = static_cast<nsISupports**>(data)[i];
        nsCOMPtr<nsIVariant> variant = do_QueryInterface(element);
        if (i) text += ", ";
        text += variant ? ElementText(variant) : "?";
        // GetAsArray hands over a reference with each element as well as the buffer, so the
        // elements are released here and the buffer is freed after the branch.
        if (element) element->Release();
      }
      text += "]";
    } else {
      text = "(" + std::to_string(count) + " bytes)";
    }
    NS_Free(data);
    return text;
  }
  // The mask removes the vector and array flags. If the value cannot be read as an integer,
  // control falls through to the general conversions.
  if ((aVtType & 0x0FFF) == 64) {
    int64_t ms = 0;
    if (NS_SUCCEEDED(aValue->GetAsInt64(&ms))) return IsoDate(ms);
  }
  if (type == nsIDataType::VTYPE_UTF8STRING || type == nsIDataType::VTYPE_ASTRING) {
    std::string text = Utf8(aValue);
    // Wide strings keep their stored terminator; it is no part of what a reader sees.
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return Quoted(text);
  }
  return Utf8(aValue);
}

// Prints sixteen bytes in the order they are stored, with no swapping, so aId must point to at
// least that many. The text takes 38 characters plus the terminator and fits the buffer.
std::string FormatIdText(const uint8_t* aId) {
  char text[40];
  std::snprintf(text, sizeof(text), "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", aId[0],
                aId[1], aId[2], aId[3], aId[4], aId[5], aId[6], aId[7], aId[8], aId[9], aId[10], aId[11], aId[12],
                aId[13], aId[14], aId[15]);
  return text;
}

// ---- Parts -----------------------------------------------------------------------------------

nsCOMPtr<nsIHPSFPropertySet> PropertySet(const nsDocumentSource& aSource, int16_t aIndex) {
  nsCOMPtr<nsIHPSFPropertySet> set;
  // Failure becomes a null set, which the callers treat as absence: SingleText answers an empty
  // string and WriteThumbnail reports that there is no thumbnail.
  if (NS_FAILED(aSource.mDocument->GetPropertySet(aIndex, getter_AddRefs(set)))) set = nullptr;
  return set;
}

// Reads one property of a set's first section as text without trailing NULs. A missing set,
// section or property gives an empty string, which PrintSummary takes as nothing to print.
std::string SingleText(nsIHPSFPropertySet* aSet, int32_t aId) {
  nsCOMPtr<nsIHPSFVariant> value;
  if (!aSet) return "";
  // A set of two sections answers no single property; the first section holds these.
  nsCOMPtr<nsIHPSFSection> section;
  uint32_t count = 0;
  nsIHPSFSection** sections = nullptr;
  if (NS_FAILED(aSet->GetSections(&count, &sections))) return "";
  // The smart pointer takes its own reference here, before the loop gives back those held by the
  // array; without it the section could be gone by the time it is asked.
  if (count) section = sections[0];
  for (uint32_t i = 0; i < count; ++i) sections[i]->Release();
  NS_Free(sections);
  if (!section || NS_FAILED(section->GetProperty(aId, getter_AddRefs(value))) || !value) return "";
  std::string text = Utf8(value);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

int PrintSummary(const nsDocumentSource& aSource) {
  nsCOMPtr<nsIHPSFPropertySet> summary = PropertySet(aSource, 0);
  nsCOMPtr<nsIHPSFPropertySet> document = PropertySet(aSource, 1);
  std::fprintf(aSource.mOut, "document: %s\n", aSource.mPath.c_str());
  // The table holds bare pointers, kept alive by the two smart pointers above. Either may be null,
  // since SingleText accepts that.
  const struct {
    const char* mLabel;
    nsIHPSFPropertySet* mSet;
    int32_t mId;
  } facts[] = {{"title", summary, 2}, {"author", summary, 4}, {"format", document, 3}};
  for (const auto& fact : facts) {
    std::string text = SingleText(fact.mSet, fact.mId);
    if (!text.empty()) std::fprintf(aSource.mOut, "%s: %s\n", fact.mLabel, text.c_str());
  }
  return 0;
}

void PrintSection(FILE* aOut, nsIHPSFSection* aSection) {
  uint8_t id[16];
  int32_t codepage = -1;
  aSection->GetFormatID(id);
  aSection->GetCodepage(&codepage);
  std::fprintf(aOut, "  section %s, code page %d\n", FormatIdText(id).c_str(), codepage);
  // The list is borrowed from the section: it is walked in place, not freed, and must not be used
  // after the section is released.
  const nsHPSFPropertyArray* properties = nullptr;
  if (NS_FAILED(aSection->GetProperties(&properties))) return;
  for (const auto& property : *properties) {
    int32_t pid = 0;
    uint32_t type = 0;
    property->GetId(&pid);
    property->GetType(&type);
    nsCString name;
    if (NS_FAILED(aSection->GetPIDString(pid, name))) name.Assign("-");
    std::string value;
    // Two identifiers are special in a section: 1 is its code page and 0 its name dictionary. Both
    // are taken from the section's own getters, and the dictionary is shown by its size only, for
    // example "3 names".
    if (pid == 1) {
      value = std::to_string(codepage);
    } else if (pid == 0) {
      const PidDictionary* dictionary = nullptr;
      aSection->GetDictionary(&dictionary);
      value = dictionary ? std::to_string(dictionary->size()) + " names" : "(no value)";
    } else {
      nsCOMPtr<nsIHPSFVariant> v;
      property->GetValue(getter_AddRefs(v));
      value = ValueText(v, uint16_t(type & 0xFFFF));
    }
    std::fprintf(aOut, "    %d %s %s %s\n", pid, name.get(), pid == 0 ? "dictionary" : TypeWord(type).c_str(),
                 value.c_str());
  }
}

int PrintPropertySets(const nsDocumentSource& aSource) {
  // A set that cannot be read is noted with its error name and skipped, so a document lacking one
  // still shows the other. The part returns 0 in either case and does not stop those after it.
  for (int16_t index : {int16_t(0), int16_t(1)}) {
    nsCOMPtr<nsIHPSFPropertySet> set;
    nsresult rv = aSource.mDocument->GetPropertySet(index, getter_AddRefs(set));
    if (NS_FAILED(rv)) {
      std::fprintf(aSource.mOut, "%s: none (%s)\n", kSetNames[index], NS_ErrorName(rv));
      continue;
    }
    uint32_t count = 0;
    nsIHPSFSection** sections = nullptr;
    if (NS_FAILED(set->GetSections(&count, &sections))) continue;
    std::fprintf(aSource.mOut, "%s: %u section%s\n", kSetNames[index], count, count == 1 ? "" : "s");
    for (uint32_t i = 0; i < count; ++i) {
      PrintSection(aSource.mOut, sections[i]);
      // The array's references are given back one by one after printing; the array itself is freed
      // after the loop.
      sections[i]->Release();
    }
    NS_Free(sections);
  }
  return 0;
}

// Lower numbers run first, so the summary precedes the full listing. A part registered with 150
// would print between them.
NS_DOCUMENT_PART(100, "summary", PrintSummary);
NS_DOCUMENT_PART(200, "property-sets", PrintPropertySets);

// ---- The thumbnail -----------------------------------------------------------------------------

// Writes the bytes beside the target and renames them over it, so that a failure never leaves a
// half-written picture where the old one was.
bool WriteWhole(const std::string& aPath, const std::string& aBytes, std::string* aError) {
  // The partial file sits in the same folder as the target, which keeps the rename within one file
  // system.
  const std::string partial = aPath + ".part";
  FILE* file = std::fopen(partial.c_str(), "wb");
  if (!file) {
    *aError = std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(aBytes.data(), 1, aBytes.size(), file) == aBytes.size();
  // The call stands to the left of && so that flushing and closing happen even after a failed
  // write; the other way round, a short write would leave the file open.
  ok = (std::fflush(file) == 0) && ok;
  ok = (std::fclose(file) == 0) && ok;
  if (ok && std::rename(partial.c_str(), aPath.c_str()) != 0) ok = false;
  if (!ok) {
    *aError = std::strerror(errno);
    std::remove(partial.c_str());
  }
  return ok;
}

// Follows the thumbnail from its property through the reader and the PNG encoder to the target
// file. Any failure prints one line on the error stream and returns 1 through the helper below,
// before the target is replaced.
int WriteThumbnail(const nsDocumentSource& aSource, const std::string& aTarget) {
  auto fail = [&](const std::string& aWhat) {
    std::fprintf(aSource.mErr, "quillmark-host %s: %s: %s\n", kVerb, aSource.mPath.c_str(), aWhat.c_str());
    return 1;
  };
  nsCOMPtr<nsIHPSFPropertySet> summary = PropertySet(aSource, 0);
  nsCOMPtr<nsIHPSFVariant> value;
  // A missing set, a failed lookup and a null value all end in the same message.
  if (!summary || NS_FAILED(summary->GetProperty(17, getter_AddRefs(value))) || !value)
    return fail("no thumbnail in its summary information");
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHPSFThumbnail> thumbnail = do_CreateInstance(kThumbnailContractID, &rv);
  if (!thumbnail) return fail(std::string("no thumbnail reader (") + NS_ErrorName(rv) + ")");
  rv = thumbnail->Init(value);
  // Tag and format are asked first, so that a thumbnail of another kind is this verb's one line
  // rather than the reader's failure lines.
  int32_t tag = 0, format = 0;
  // Each step runs only while rv is a success. If Init fails, the tag and format tests are skipped
  // as well, so their initial zeros are not reported as a wrong kind, and the failure surfaces in
  // the "cannot be drawn" message.
  if (NS_SUCCEEDED(rv)) rv = thumbnail->GetClipboardFormatTag(&tag);
  if (NS_SUCCEEDED(rv) && tag != -1) return fail("its thumbnail has clipboard tag " + std::to_string(tag) + ", not -1");
  if (NS_SUCCEEDED(rv)) rv = thumbnail->GetClipboardFormat(&format);
  if (NS_SUCCEEDED(rv) && format != 3)
    return fail("its thumbnail is clipboard format " + std::to_string(format) + ", not a metafile");
  nsCOMPtr<imgIContainer> image;
  if (NS_SUCCEEDED(rv)) rv = thumbnail->GetThumbnailImage(getter_AddRefs(image));
  if (NS_FAILED(rv)) return fail(std::string("its thumbnail cannot be drawn (") + NS_ErrorName(rv) + ")");
  nsCOMPtr<imgITools> tools = do_CreateInstance(kImageToolsContractID, &rv);
  nsCOMPtr<nsIInputStream> png;
  if (tools) rv = tools->EncodeImage(image, NS_LITERAL_CSTRING("image/png"), getter_AddRefs(png));
  nsCString bytes;
  // The read is capped at 1 << 26, that is 67,108,864 bytes.
  if (NS_SUCCEEDED(rv) && png) rv = NS_ConsumeStream(png, 1u << 26, bytes);
  if (!tools || NS_FAILED(rv)) return fail(std::string("the thumbnail cannot be encoded (") + NS_ErrorName(rv) + ")");
  std::string error;
  // PNG data contains zero bytes, so the string is made with an explicit length.
  if (!WriteWhole(aTarget, std::string(bytes.BeginReading(), bytes.Length()), &error))
    return fail("cannot write " + aTarget + ": " + error);
  int32_t width = 0, height = 0;
  image->GetWidth(&width);
  image->GetHeight(&height);
  std::fprintf(aSource.mOut, "thumbnail: %d x %d PNG written to %s\n", width, height, aTarget.c_str());
  return 0;
}

// Returns 2 for wrong usage, 1 when the library, the document or the thumbnail fails, and
// otherwise the first non-zero code of a part, or 0.
int RunDocument(const nsHostVerbContext& aContext) {
  std::string path, thumbnail;
  bool bad = false;
  for (size_t i = 0; i < aContext.mArgs.size(); ++i) {
    const std::string& arg = aContext.mArgs[i];
    // The option needs a following argument, so a trailing --thumbnail falls through to the usage
    // error. Giving it twice does too, because the target must still be empty.
    if (arg == "--thumbnail" && i + 1 < aContext.mArgs.size() && thumbnail.empty()) {
      thumbnail = aContext.mArgs[++i];
    } else if (arg.rfind("--thumbnail=", 0) == 0 && arg.size() > 12 && thumbnail.empty()) {
      // The prefix "--thumbnail=" is 12 characters long, so "--thumbnail=a.png" yields "a.png";
      // the length test above refuses an empty name.
      thumbnail = arg.substr(12);
    } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
      path = arg;
    } else {
      bad = true;
    }
  }
  // A target spelled like the input is refused, since the picture would replace the document.
  if (bad || path.empty() || (!thumbnail.empty() && thumbnail == path)) {
    std::fprintf(aContext.mErr, "quillmark-host %s: usage: document FILE [--thumbnail OUT.png]\n", kVerb);
    return 2;
  }
  // Local files are made from absolute paths; the user gives one relative to where they are.
  std::error_code error;
  const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
  nsCOMPtr<nsIFile> file;
  nsresult rv = NS_NewNativeLocalFile(nsDependentCString(absolute.c_str()), false, getter_AddRefs(file));
  nsCOMPtr<nsIQOZFileSystem> fileSystem = do_CreateInstance(NS_QOZFILESYSTEM_CONTRACTID);
  nsCOMPtr<nsIQOZDocument> document = do_CreateInstance(NS_QOZDOCUMENT_CONTRACTID);
  if (!fileSystem || !document) {
    std::fprintf(aContext.mErr, "quillmark-host %s: the compound-document library is not loaded\n", kVerb);
    return 1;
  }
  // The document is read through the file system object, so that one has to be initialized first.
  // rv still carries the result of making the file, which skips both steps if it failed.
  if (NS_SUCCEEDED(rv)) rv = fileSystem->InitFromFile(file);
  if (NS_SUCCEEDED(rv)) rv = document->Init(fileSystem);
  if (NS_FAILED(rv)) {
    std::fprintf(aContext.mErr, "quillmark-host %s: %s: %s\n", kVerb, path.c_str(),
                 rv == NS_ERROR_FILE_NOT_FOUND ? "no such file" : "not a compound document");
    return 1;
  }
  nsDocumentSource source;
  source.mPath = path;
  source.mFileSystem = fileSystem;
  source.mDocument = document;
  source.mOut = aContext.mOut;
  source.mErr = aContext.mErr;
  // Sorting works on a copy and leaves the registry in registration order. Equal orders are
  // settled by name, so the output does not depend on which part was registered first.
  std::vector<Part> parts = Parts();
  std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
    return a.mOrder != b.mOrder ? a.mOrder < b.mOrder : std::strcmp(a.mName, b.mName) < 0;
  });
  for (const Part& part : parts) {
    // A non-zero code ends the run at once, which also skips the remaining parts and the
    // thumbnail.
    if (int code = part.mRun(source)) return code;
  }
  return thumbnail.empty() ? 0 : WriteThumbnail(source, thumbnail);
}

}  // namespace

bool NS_RegisterDocumentPart(int aOrder, const char* aName, nsDocumentPartRun aRun) {
  // Names are compared by content, not by pointer. A second part with a known name is refused with
  // false, and the first one stays in place.
  for (const Part& part : Parts()) {
    if (std::strcmp(part.mName, aName) == 0) return false;
  }
  Parts().push_back(Part{aOrder, aName, aRun});
  return true;
}

NS_HOST_VERB("document", "document FILE [--thumbnail OUT.png]",
             "prints a compound document's property sets; writes its thumbnail as PNG", RunDocument);
