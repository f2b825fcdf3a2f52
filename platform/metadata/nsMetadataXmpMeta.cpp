// The XMP object, on exempi.
#include "nsCOMPtr.h"
#include "nsMetadataXmpMeta.h"

#include "nsMetadataCID.h"

namespace {

constexpr uint32_t kAllowedSerialOptions = kXmpSerialOmitPacketWrapper | kXmpSerialReadOnlyPacket |
                                           kXmpSerialUseCompactFormat | kXmpSerialOmitAllFormatting |
                                           kXmpSerialOmitXmpMetaElement;

// Copies by length, because the buffer of an nsACString need not end in a null; the copy can then
// give exempi a C string.
std::string Str(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }

void Assign(nsACString& aOut, const std::string& aText) { aOut.Assign(aText.data(), uint32_t(aText.size())); }

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The toolkit wants every path step prefixed; callers may name a top-level property bare
// ("autoLoop"), which then takes the prefix its namespace is registered with.
std::string Qualified(const std::string& aNamespace, const std::string& aName) {
  // Only the first step decides. In "dc:title[1]" the colon at 2 comes before the bracket at 8, so
  // the name stays as it is; in "a/b:c" the slash at 1 comes before the colon at 3, so the first
  // step is bare and gets the prefix.
  size_t step = aName.find_first_of("/[");
  size_t colon = aName.find(':');
  if (aName.empty() || (colon != std::string::npos && (step == std::string::npos || colon < step))) return aName;
  nsXmpString prefix;
  // With a namespace that is not registered there is no prefix to add, and the name goes on
  // unchanged for exempi to judge.
  if (!xmp_namespace_prefix(aNamespace.c_str(), prefix.get())) return aName;
  return prefix.str() + aName;  // the registered prefix ends with ':'
}

std::string Path(const nsACString& aNamespace, const nsACString& aName) { return Qualified(Str(aNamespace), Str(aName)); }

}  // namespace

// Must run before a bare name in one of these namespaces is used, since Qualified finds its prefix
// in exempi's registry.
void NS_MetadataRegisterNamespaces() {
  nsXmpString registered;
  static const char* const kNamespaces[][2] = {
      {NS_METADATA_IM_NAMESPACE, "im"},
      {NS_METADATA_DCTERMS_NAMESPACE, "dcterms"},
      {"http://ns.adobe.com/xap/1.0/t/pg/", "xmpTPg"},
      {"http://ns.adobe.com/xap/1.0/sType/Font#", "stFnt"},
      {"http://iptc.org/std/Iptc4xmpExt/2008-02-29/", "Iptc4xmpExt"},
  };
  for (const auto& ns : kNamespaces) xmp_register_namespace(ns[0], ns[1], registered.get());
}

// Returns a new object that the caller must free or hand to an nsMetadataXmpMeta, or null when the
// text is no packet or does not parse.
XmpPtr NS_MetadataParse(const std::string& aPacket) {
  // exempi answers an empty object for text without RDF; that is no packet.
  if (aPacket.find("rdf:RDF") == std::string::npos && aPacket.find(":RDF") == std::string::npos) return nullptr;
  // exempi parses a bare rdf:RDF without complaint and reads nothing from it, so it gets the
  // x:xmpmeta element it expects around it.
  std::string wrapped;
  const std::string* text = &aPacket;
  if (aPacket.find("xmpmeta") == std::string::npos) {
    size_t start = 0;
    // An XML declaration may stand only at the very start of a document, so it is cut before the
    // wrapper goes in front. For <?xml version="1.0"?> the "?>" is found at 19 and the copy starts
    // at 21.
    if (aPacket.compare(0, 5, "<?xml") == 0) {
      size_t end = aPacket.find("?>");
      start = end == std::string::npos ? 0 : end + 2;
    }
    wrapped = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" + aPacket.substr(start) + "</x:xmpmeta>";
    text = &wrapped;
  }
  XmpPtr xmp = xmp_new_empty();
  if (!xmp) return nullptr;
  if (!xmp_parse(xmp, text->data(), text->size())) {
    xmp_free(xmp);
    return nullptr;
  }
  return xmp;
}

bool NS_MetadataSerialize(XmpPtr aXmp, uint32_t aOptions, uint32_t aPadding, const std::string& aNewline,
                          const std::string& aIndent, int32_t aBaseIndent, std::string* aText) {
  // The bit for leaving out x:xmpmeta is handled here, not by exempi: it is cleared from the
  // options, the packet wrapper is turned off, and the element's tags are cut from the finished
  // text below.
  bool omitMeta = aOptions & kXmpSerialOmitXmpMetaElement;
  uint32_t options = aOptions & ~uint32_t(kXmpSerialOmitXmpMetaElement);
  if (omitMeta) options |= kXmpSerialOmitPacketWrapper;
  nsXmpString buffer;
  if (!xmp_serialize_and_format(aXmp, buffer.get(), options, aPadding, aNewline.c_str(), aIndent.c_str(),
                                aBaseIndent))
    return false;
  std::string text = buffer.str();
  if (omitMeta) {
    size_t open = text.find("<x:xmpmeta");
    size_t openEnd = open == std::string::npos ? open : text.find('>', open);
    // The search for the closing tag runs from the end, so the cut spans the whole element. If
    // either tag is missing, the text is returned uncut.
    size_t close = text.rfind("</x:xmpmeta>");
    if (openEnd != std::string::npos && close != std::string::npos && close > openEnd) {
      size_t begin = openEnd + 1, end = close;
      while (begin < end && IsWhite(text[begin])) ++begin;
      while (end > begin && IsWhite(text[end - 1])) --end;
      text = text.substr(begin, end - begin);
    }
  }
  *aText = std::move(text);
  return true;
}

NS_IMPL_ISUPPORTS(nsMetadataXmpMeta, nsIMetadataXmpMeta)

nsMetadataXmpMeta::nsMetadataXmpMeta() : mXmp(xmp_new_empty()) {}
// Takes ownership of aXmp: the destructor or a later ParseFromBuffer frees it.
nsMetadataXmpMeta::nsMetadataXmpMeta(XmpPtr aXmp) : mXmp(aXmp) {}
nsMetadataXmpMeta::~nsMetadataXmpMeta() {
  if (mXmp) xmp_free(mXmp);
}

// Gives null for a null pointer and for any other implementation of the interface, so callers must
// check before they use Raw or Mutex.
nsMetadataXmpMeta* nsMetadataXmpMeta::From(nsIMetadataXmpMeta* aXmp) {
  return dynamic_cast<nsMetadataXmpMeta*>(aXmp);
}

// The caller owns the copy and can work on it without holding this object's lock.
XmpPtr nsMetadataXmpMeta::Copy() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mXmp ? xmp_copy(mXmp) : nullptr;
}

NS_IMETHODIMP nsMetadataXmpMeta::ParseFromBuffer(const nsACString& aPacket, uint32_t aOptions) {
  if (aOptions != 0) return NS_ERROR_INVALID_ARG;
  // Parsing comes before the lock and the swap, so a bad packet leaves the current properties as
  // they were and other threads wait only for the exchange of pointers.
  XmpPtr parsed = NS_MetadataParse(Str(aPacket));
  if (!parsed) return NS_ERROR_FILE_CORRUPTED;
  std::lock_guard<std::mutex> lock(mMutex);
  if (mXmp) xmp_free(mXmp);
  mXmp = parsed;
  return NS_OK;
}

// Nothing is left to finish, as ParseFromBuffer takes the whole packet in one call.
NS_IMETHODIMP nsMetadataXmpMeta::FinishParse(const nsACString&) { return NS_OK; }

NS_IMETHODIMP nsMetadataXmpMeta::SerializeToBuffer(uint32_t aOptions, uint32_t aPadding, const nsACString& aNewline,
                                                   const nsACString& aIndent, int32_t aBaseIndent,
                                                   nsACString& aResult) {
  if (aOptions & ~kAllowedSerialOptions) return NS_ERROR_INVALID_ARG;
  std::string text;
  {
    // The lock ends with this block; the result is assigned from the local text afterwards.
    std::lock_guard<std::mutex> lock(mMutex);
    // The pointer is null when exempi could not create the empty object in the constructor, hence
    // the out of memory answer.
    if (!mXmp) return NS_ERROR_OUT_OF_MEMORY;
    if (!NS_MetadataSerialize(mXmp, aOptions, aPadding, Str(aNewline), Str(aIndent), aBaseIndent, &text))
      return NS_ERROR_FAILURE;
  }
  Assign(aResult, text);
  return NS_OK;
}

NS_IMETHODIMP nsMetadataXmpMeta::GetProperty(const nsACString& aNamespace, const nsACString& aName,
                                             nsACString& aValue, uint32_t* aOptions, bool* aFound) {
  if (!aFound) return NS_ERROR_NULL_POINTER;
  nsXmpString value;
  uint32_t options = 0;
  bool found;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // The name may be bare or prefixed, as Path completes it. A missing property is no error: the
    // call succeeds with aFound false and leaves aValue and aOptions alone.
    found = mXmp && xmp_get_property(mXmp, Str(aNamespace).c_str(), Path(aNamespace, aName).c_str(), value.get(), &options);
  }
  *aFound = found;
  if (found) {
    Assign(aValue, value.str());
    if (aOptions) *aOptions = options;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMetadataXmpMeta::SetProperty(const nsACString& aNamespace, const nsACString& aName,
                                             const nsACString& aValue, uint32_t aOptions) {
  // A struct or array node has no text of its own, so a value given along with a composite flag is
  // refused before anything changes.
  bool composite = aOptions & kXmpPropCompositeMask;
  if (composite && !aValue.IsEmpty()) return NS_ERROR_INVALID_ARG;
  std::string value = Str(aValue);
  std::lock_guard<std::mutex> lock(mMutex);
  if (!mXmp) return NS_ERROR_OUT_OF_MEMORY;
  bool done = xmp_set_property(mXmp, Str(aNamespace).c_str(), Path(aNamespace, aName).c_str(), composite ? "" : value.c_str(),
                               aOptions);
  // A refusal by exempi, such as for a malformed path, is reported as a bad argument.
  return done ? NS_OK : NS_ERROR_INVALID_ARG;
}

NS_IMETHODIMP nsMetadataXmpMeta::SetPropertyBool(const nsACString& aNamespace, const nsACString& aName, bool aValue,
                                                 uint32_t aOptions) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (!mXmp) return NS_ERROR_OUT_OF_MEMORY;
  bool done = xmp_set_property_bool(mXmp, Str(aNamespace).c_str(), Path(aNamespace, aName).c_str(), aValue, aOptions);
  return done ? NS_OK : NS_ERROR_INVALID_ARG;
}

NS_IMETHODIMP nsMetadataXmpMeta::DeleteProperty(const nsACString& aNamespace, const nsACString& aName) {
  std::lock_guard<std::mutex> lock(mMutex);
  // The result is not looked at, so deleting a property that is not there also succeeds.
  if (mXmp) xmp_delete_property(mXmp, Str(aNamespace).c_str(), Path(aNamespace, aName).c_str());
  return NS_OK;
}

NS_IMETHODIMP nsMetadataXmpMeta::DoesPropertyExist(const nsACString& aNamespace, const nsACString& aPath,
                                                   bool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(mMutex);
  *aResult = mXmp && xmp_has_property(mXmp, Str(aNamespace).c_str(), Path(aNamespace, aPath).c_str());
  return NS_OK;
}
