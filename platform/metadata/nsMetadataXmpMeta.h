// The XMP object "@talvo/metadataxmpmeta;1" and the exempi helpers the area's classes share.
#ifndef nsMetadataXmpMeta_h
#define nsMetadataXmpMeta_h

#include <exempi/xmp.h>

#include <mutex>
#include <string>

#include "nsIMetadataXmpMeta.h"

// One exempi XMP object behind a mutex. Made empty by the contract, or around an object a
// handler read (adopted). The area's classes reach the exempi object through Lock().
class nsMetadataXmpMeta final : public nsIMetadataXmpMeta {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIMETADATAXMPMETA

  nsMetadataXmpMeta();
  // Takes ownership of aXmp (not null).
  explicit nsMetadataXmpMeta(XmpPtr aXmp);

  // The object of an interface pointer of this area, or null for another implementation.
  static nsMetadataXmpMeta* From(nsIMetadataXmpMeta* aXmp);

  std::mutex& Mutex() { return mMutex; }
  // Only with Mutex() held.
  XmpPtr Raw() const { return mXmp; }
  // A copy of the exempi object, made under the lock; the caller frees it.
  XmpPtr Copy();

 private:
  ~nsMetadataXmpMeta();

  std::mutex mMutex;  // guards mXmp and its content
  XmpPtr mXmp;
};

// exempi string holder, freed when it dies.
class nsXmpString {
 public:
  nsXmpString() : mString(xmp_string_new()) {}
  ~nsXmpString() { xmp_string_free(mString); }
  nsXmpString(const nsXmpString&) = delete;
  nsXmpString& operator=(const nsXmpString&) = delete;
  XmpStringPtr get() const { return mString; }
  std::string str() const { return std::string(xmp_string_cstr(mString), xmp_string_len(mString)); }

 private:
  XmpStringPtr mString;
};

// aText serialised by exempi with the kXmpSerial* options (kXmpSerialOmitXmpMetaElement done
// here, since not every exempi knows it); false when exempi refuses.
bool NS_MetadataSerialize(XmpPtr aXmp, uint32_t aOptions, uint32_t aPadding, const std::string& aNewline,
                          const std::string& aIndent, int32_t aBaseIndent, std::string* aText);

// A new exempi object parsed from aPacket, or null when it is no XMP.
XmpPtr NS_MetadataParse(const std::string& aPacket);

// Registers the vocabulary's namespaces; called once when the area loads.
void NS_MetadataRegisterNamespaces();

#endif
