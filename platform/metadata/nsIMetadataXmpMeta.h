// An XMP object: one parsed XMP packet, its properties read and changed by path.
#ifndef nsIMetadataXmpMeta_h
#define nsIMetadataXmpMeta_h

#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IMETADATAXMPMETA_IID \
  {0x9d9e0c9a, 0x3c7d, 0x4a45, {0x8f, 0xf7, 0x24, 0x00, 0x2b, 0x12, 0xd0, 0x51}}

// Serialisation options of SerializeToBuffer, in the XMP toolkit's numbering. Bits not listed
// are refused with NS_ERROR_INVALID_ARG.
enum : uint32_t {
  // No <?xpacket?> wrapper around the x:xmpmeta element. Without it the packet is wrapped and,
  // unless kXmpSerialReadOnlyPacket is given, padded to be rewritten in place.
  kXmpSerialOmitPacketWrapper = 0x0010,
  // The wrapper's end marks the packet read-only ("r" instead of "w"); no padding is added.
  kXmpSerialReadOnlyPacket = 0x0020,
  // Simple properties as attributes of rdf:Description where XMP allows it: the shortest text.
  kXmpSerialUseCompactFormat = 0x0040,
  // No newlines or indents at all; the newline, indent and base-indent arguments are ignored.
  kXmpSerialOmitAllFormatting = 0x0800,
  // No x:xmpmeta element: the text begins with rdf:RDF. Implies no wrapper.
  kXmpSerialOmitXmpMetaElement = 0x1000,
};

// Property options (GetProperty's out value, SetProperty's argument), in the toolkit's numbering.
enum : uint32_t {
  kXmpPropValueIsURI = 0x0002,
  kXmpPropIsQualifier = 0x0020,
  kXmpPropValueIsStruct = 0x0100,
  kXmpPropValueIsArray = 0x0200,    // an unordered array (rdf:Bag)
  kXmpPropArrayIsOrdered = 0x0400,  // with kXmpPropValueIsArray: rdf:Seq
  kXmpPropArrayIsAlternate = 0x0800,
  kXmpPropArrayIsAltText = 0x1000,
  kXmpPropCompositeMask = 0x1F00,
};

// Made by "@talvo/metadataxmpmeta;1" (empty) or by a metadata-file handler (the file's packet).
// Every call may come from any thread; the object serialises its own calls, so one object may
// be shared, but a sequence of calls is not atomic. Namespace URIs and names are UTF-8; a
// property path is the toolkit's path ("dc:title[1]", "exif:Flash/exif:Fired",
// "dc:title[1]/?xml:lang"), its prefixes those the namespaces are registered with.
class nsIMetadataXmpMeta : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMETADATAXMPMETA_IID)

  // Replaces the object's properties with those of aPacket (an x:xmpmeta element, a bare
  // rdf:RDF, wrapped or not). aOptions must be 0. The parse is complete when this returns; the
  // namespaces the packet declares are registered with its prefixes (a prefix already taken by
  // another namespace gets the toolkit's "ns1_" form). NS_ERROR_FILE_CORRUPTED for text that
  // is not XMP, and the object keeps what it held.
  NS_IMETHOD ParseFromBuffer(const nsACString& aPacket, uint32_t aOptions) = 0;
  // Ends a parse begun by ParseFromBuffer. ParseFromBuffer parses the whole packet in one call,
  // so this does nothing and answers NS_OK; aRest is not read.
  NS_IMETHOD FinishParse(const nsACString& aRest) = 0;
  // The packet as text. aOptions: the kXmpSerial* bits above. aPadding: bytes of padding in a
  // wrapped, writable packet (0 for the toolkit's default of 2048). aNewline, aIndent: the
  // line break and one level of indent ("" for "\n" and a space); aBaseIndent: levels added
  // to every line. NS_ERROR_FAILURE when the toolkit refuses the options.
  NS_IMETHOD SerializeToBuffer(uint32_t aOptions, uint32_t aPadding, const nsACString& aNewline,
                               const nsACString& aIndent, int32_t aBaseIndent, nsACString& aResult) = 0;
  // The value and options of the property at aName (a path) of namespace aNamespace. A missing
  // property, or a namespace never registered, answers NS_OK with *aFound false and aValue and
  // *aOptions untouched. Composite properties answer an empty value. aOptions may be null.
  NS_IMETHOD GetProperty(const nsACString& aNamespace, const nsACString& aName, nsACString& aValue,
                         uint32_t* aOptions, bool* aFound) = 0;
  // Sets the property at aName to aValue with the kXmpProp* options aOptions (a composite
  // option makes an empty struct or array; its value must be empty). An array item may be
  // appended by the index one past the end. NS_ERROR_INVALID_ARG for a path the toolkit
  // refuses or a namespace never registered.
  NS_IMETHOD SetProperty(const nsACString& aNamespace, const nsACString& aName, const nsACString& aValue,
                         uint32_t aOptions) = 0;
  // Sets a simple property to the XMP boolean text "True" or "False".
  NS_IMETHOD SetPropertyBool(const nsACString& aNamespace, const nsACString& aName, bool aValue,
                             uint32_t aOptions) = 0;
  // Deletes the property with everything below it; a missing one is no error.
  NS_IMETHOD DeleteProperty(const nsACString& aNamespace, const nsACString& aName) = 0;
  // Whether the property at the path aPath exists. A namespace never registered answers false.
  NS_IMETHOD DoesPropertyExist(const nsACString& aNamespace, const nsACString& aPath, bool* aResult) = 0;
};

#define NS_DECL_NSIMETADATAXMPMETA                                                                         \
  NS_IMETHOD ParseFromBuffer(const nsACString& aPacket, uint32_t aOptions) override;                       \
  NS_IMETHOD FinishParse(const nsACString& aRest) override;                                                \
  NS_IMETHOD SerializeToBuffer(uint32_t aOptions, uint32_t aPadding, const nsACString& aNewline,           \
                               const nsACString& aIndent, int32_t aBaseIndent, nsACString& aResult) override; \
  NS_IMETHOD GetProperty(const nsACString& aNamespace, const nsACString& aName, nsACString& aValue,         \
                         uint32_t* aOptions, bool* aFound) override;                                       \
  NS_IMETHOD SetProperty(const nsACString& aNamespace, const nsACString& aName, const nsACString& aValue,   \
                         uint32_t aOptions) override;                                                      \
  NS_IMETHOD SetPropertyBool(const nsACString& aNamespace, const nsACString& aName, bool aValue,            \
                             uint32_t aOptions) override;                                                  \
  NS_IMETHOD DeleteProperty(const nsACString& aNamespace, const nsACString& aName) override;               \
  NS_IMETHOD DoesPropertyExist(const nsACString& aNamespace, const nsACString& aPath, bool* aResult) override;

#endif
