// The certificate extensions the toolkit knows, and their general names, as property bags.
#include "nsCertUtilInternal.h"

#include <cstdio>
#include <string>
#include <string_view>

#include <prnetdb.h>
#include <secasn1.h>
#include <secder.h>
#include <secoid.h>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsIMutableArray.h"
#include "nsIWritablePropertyBag2.h"
#include "nsIWritableVariant.h"

namespace nsCertUtil {

namespace {

// Walk bounds over decoded certificate data; real certificates stay far below them.
constexpr size_t kMaxExtensions = 1024;
constexpr size_t kMaxNames = 4096;
constexpr size_t kMaxPurposes = 4096;
constexpr size_t kMaxDottedText = 300;

// The contents (no tag, no length) of an object identifier, encoded at compile time from its
// dotted text, so the tables below need no building at run time.
struct EncodedOid {
  unsigned char mBytes[16] = {};
  unsigned mLength = 0;
};

constexpr EncodedOid EncodeOid(std::string_view aDotted) {
  uint32_t arcs[16] = {};
  unsigned count = 0;
  uint32_t value = 0;
  for (char c : aDotted) {
    if (c == '.') {
      arcs[count++] = value;
      value = 0;
    } else {
      value = value * 10 + uint32_t(c - '0');
    }
  }
  arcs[count++] = value;
  EncodedOid out;
  auto put = [&out](uint32_t aArc) {
    unsigned char groups[5] = {};
    int n = 0;
    do {
      groups[n++] = static_cast<unsigned char>(aArc & 0x7f);
      aArc >>= 7;
    } while (aArc);
    while (n-- > 0) out.mBytes[out.mLength++] = static_cast<unsigned char>(groups[n] | (n ? 0x80 : 0));
  };
  put(arcs[0] * 40 + arcs[1]);
  for (unsigned i = 2; i < count; ++i) put(arcs[i]);
  return out;
}

static_assert(EncodeOid("1.3.6.1.4.1.311.20.2.3").mLength == 10);
static_assert(EncodeOid("1.3.6.1.4.1.311.20.2.3").mBytes[5] == 0x82);

bool OidEquals(const SECItem& aItem, const EncodedOid& aOid) {
  return aItem.len == aOid.mLength && memcmp(aItem.data, aOid.mBytes, aOid.mLength) == 0;
}

struct PurposeName {
  EncodedOid mOid;
  const char* mName;
};

constexpr PurposeName kPurposeNames[] = {
    {EncodeOid("1.3.6.1.5.5.7.3.1"), "TLS Web Server Authentication"},
    {EncodeOid("1.3.6.1.5.5.7.3.2"), "TLS Web Client Authentication"},
    {EncodeOid("1.3.6.1.5.5.7.3.3"), "Code Signing"},
    {EncodeOid("1.3.6.1.5.5.7.3.4"), "E-mail protection"},
    {EncodeOid("1.3.6.1.5.5.7.3.8"), "Time Stamping"},
    {EncodeOid("1.3.6.1.5.5.7.3.9"), "OCSP Signing"},
    {EncodeOid("1.3.6.1.4.1.311.2.1.21"), "Microsoft Individual Code Signing"},
    {EncodeOid("1.3.6.1.4.1.311.2.1.22"), "Microsoft Commercial Code Signing"},
    {EncodeOid("1.3.6.1.4.1.311.10.3.1"), "Microsoft Trust List Signing"},
    {EncodeOid("1.3.6.1.4.1.311.10.3.2"), "Microsoft Time Stamping"},
    {EncodeOid("1.3.6.1.4.1.311.10.3.3"), "Microsoft Server Gated Crypto"},
    {EncodeOid("1.3.6.1.4.1.311.10.3.4"), "Microsoft Encrypting File System"},
    {EncodeOid("1.3.6.1.4.1.311.10.3.4.1"), "Microsoft File Recovery"},
    {EncodeOid("1.3.6.1.4.1.311.10.3.5"), "Microsoft Windows Hardware Driver Verification"},
    {EncodeOid("1.3.6.1.4.1.311.10.3.10"), "Microsoft Qualified Subordination"},
    {EncodeOid("1.3.6.1.4.1.311.10.3.11"), "Microsoft Key Recovery"},
    {EncodeOid("1.3.6.1.4.1.311.10.3.12"), "Microsoft Document Signing"},
    {EncodeOid("1.3.6.1.4.1.311.10.3.13"), "Microsoft Lifetime Signing"},
    {EncodeOid("1.3.6.1.4.1.311.20.2.2"), "Microsoft Smart Card Logon"},
    {EncodeOid("1.3.6.1.4.1.311.21.6"), "Microsoft Key Recovery Agent"},
};

constexpr EncodedOid kPrincipalNameOid = EncodeOid("1.3.6.1.4.1.311.20.2.3");
constexpr EncodedOid kDomainGuidOid = EncodeOid("1.3.6.1.4.1.311.25.1");

struct UsageBit {
  const char16_t* mKey;
  unsigned char mBit;
};

constexpr UsageBit kUsageBits[] = {
    {u"signing", 0x80},          {u"nonRepudiation", 0x40},    {u"keyEncipherment", 0x20},
    {u"dataEncipherment", 0x10}, {u"keyAgreement", 0x08},      {u"certificateSigner", 0x04},
    {u"CRLSigner", 0x02},
};

using SerializeFn = nsresult (*)(CERTCertExtension*, nsIWritablePropertyBag2**);

struct ExtensionKind {
  SECOidTag mTag;
  const char16_t* mKey;
  SerializeFn mSerialize;
};

constexpr ExtensionKind kExtensionKinds[] = {
    {SEC_OID_X509_SUBJECT_KEY_ID, u"subjectKeyId", serialize_subjectKeyId},
    {SEC_OID_X509_KEY_USAGE, u"keyUsage", serialize_keyUsage},
    {SEC_OID_X509_SUBJECT_ALT_NAME, u"subjectAltName", serialize_subjectAltName},
    {SEC_OID_X509_BASIC_CONSTRAINTS, u"basicConstraints", serialize_basicConstraints},
    {SEC_OID_X509_AUTH_KEY_ID, u"authKeyId", serialize_authKeyId},
    {SEC_OID_X509_EXT_KEY_USAGE, u"extKeyUsage", serialize_extKeyUsage},
};

nsresult NewBag(nsIWritablePropertyBag2** aOut) {
  nsresult rv;
  nsCOMPtr<nsIWritablePropertyBag2> bag = do_CreateInstance("@talvo/hash-property-bag;1", &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  bag.forget(aOut);
  return NS_OK;
}

nsDependentCString BytesAsText(const SECItem& aItem) {
  return nsDependentCString(reinterpret_cast<const char*>(aItem.data), aItem.len);
}

// A name of text kind (e-mail address, DNS name, URI) holding a NUL would read as two names to
// any C-string consumer ("evil.example\0.good.example" passes for "evil.example").
bool IsTextName(const SECItem& aItem) {
  return aItem.len == 0 || (aItem.data && !memchr(aItem.data, 0, aItem.len));
}

}  // namespace

void ItemToNumberText(const SECItem& aItem, nsACString& aText) {
  aText.Truncate();
  if (aItem.len <= 4) {
    const long value = aItem.len ? DER_GetInteger(&aItem) : 0;
    aText.AppendInt(int64_t(value));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned i = 0; i < aItem.len; ++i) {
    if (i) aText.Append(' ');
    aText.Append(kHex[aItem.data[i] >> 4]);
    aText.Append(kHex[aItem.data[i] & 0x0f]);
  }
}

bool OidToDottedText(const SECItem& aOid, nsACString& aText) {
  if (!aOid.data || aOid.len == 0) return false;
  std::string text;
  uint32_t value = 0;
  bool inArc = false;
  bool first = true;
  for (unsigned i = 0; i < aOid.len; ++i) {
    const unsigned char byte = aOid.data[i];
    if (!inArc && byte == 0x80) return false;  // not the shortest encoding
    if (value > 0x1FFFFFF) return false;       // the next 7 bits would not fit
    value = (value << 7) | (byte & 0x7f);
    inArc = true;
    if (byte & 0x80) continue;
    if (first) {
      const uint32_t high = value / 40;
      if (high < 3) {
        text += std::to_string(high) + "." + std::to_string(value - 40 * high);
      } else {
        text += "2." + std::to_string(value - 80);
      }
      first = false;
    } else {
      text += "." + std::to_string(value);
    }
    if (text.size() > kMaxDottedText) return false;
    value = 0;
    inArc = false;
  }
  if (inArc) return false;  // the last byte said more was to follow
  aText.Assign(text.data(), uint32_t(text.size()));
  return true;
}

nsresult serializeExtensions(CERTCertificate* aCert, nsIWritablePropertyBag2** aOut) {
  NS_ENSURE_ARG(aCert);
  NS_ENSURE_ARG_POINTER(aOut);
  nsCOMPtr<nsIWritablePropertyBag2> bag;
  nsresult rv = NewBag(getter_AddRefs(bag));
  NS_ENSURE_SUCCESS(rv, rv);
  for (size_t i = 0; aCert->extensions && aCert->extensions[i] && i < kMaxExtensions; ++i) {
    CERTCertExtension* extension = aCert->extensions[i];
    const SECOidTag tag = SECOID_FindOIDTag(&extension->id);
    const ExtensionKind* kind = nullptr;
    for (const ExtensionKind& row : kExtensionKinds) {
      if (row.mTag == tag) kind = &row;
    }
    if (!kind) continue;
    nsCOMPtr<nsIWritablePropertyBag2> described;
    // An extension that cannot be described is left out; the others still are described.
    if (NS_FAILED(kind->mSerialize(extension, getter_AddRefs(described)))) continue;
    const bool critical = extension->critical.data && extension->critical.len && extension->critical.data[0];
    rv = described->SetPropertyAsBool(NS_LITERAL_STRING("critical"), critical);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = bag->SetPropertyAsInterface(nsDependentString(kind->mKey), described);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  bag.forget(aOut);
  return NS_OK;
}

nsresult serialize_subjectKeyId(CERTCertExtension* aExtension, nsIWritablePropertyBag2** aOut) {
  NS_ENSURE_ARG(aExtension);
  NS_ENSURE_ARG_POINTER(aOut);
  UniquePLArenaPool arena(PORT_NewArena(DER_DEFAULT_CHUNKSIZE));
  NS_ENSURE_TRUE(arena, NS_ERROR_UNEXPECTED);
  SECItem keyId = {siBuffer, nullptr, 0};
  SECStatus status =
      SEC_QuickDERDecodeItem(arena.get(), &keyId, SEC_ASN1_GET(SEC_OctetStringTemplate), &aExtension->value);
  NS_ENSURE_TRUE(status == SECSuccess, NS_ERROR_FAILURE);
  nsCOMPtr<nsIWritablePropertyBag2> bag;
  nsresult rv = NewBag(getter_AddRefs(bag));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString text;
  ItemToNumberText(keyId, text);
  rv = bag->SetPropertyAsACString(NS_LITERAL_STRING("value"), text);
  NS_ENSURE_SUCCESS(rv, rv);
  bag.forget(aOut);
  return NS_OK;
}

nsresult serialize_keyUsage(CERTCertExtension* aExtension, nsIWritablePropertyBag2** aOut) {
  NS_ENSURE_ARG(aExtension);
  NS_ENSURE_ARG_POINTER(aOut);
  UniquePLArenaPool arena(PORT_NewArena(DER_DEFAULT_CHUNKSIZE));
  NS_ENSURE_TRUE(arena, NS_ERROR_UNEXPECTED);
  SECItem bits = {siBuffer, nullptr, 0};
  SECStatus status =
      SEC_QuickDERDecodeItem(arena.get(), &bits, SEC_ASN1_GET(SEC_BitStringTemplate), &aExtension->value);
  NS_ENSURE_TRUE(status == SECSuccess, NS_ERROR_FAILURE);
  // The decoded length counts bits.
  const unsigned char first = bits.len && bits.data ? bits.data[0] : 0;
  nsCOMPtr<nsIWritablePropertyBag2> bag;
  nsresult rv = NewBag(getter_AddRefs(bag));
  NS_ENSURE_SUCCESS(rv, rv);
  for (const UsageBit& row : kUsageBits) {
    rv = bag->SetPropertyAsBool(nsDependentString(row.mKey), (first & row.mBit) != 0);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  bag.forget(aOut);
  return NS_OK;
}

nsresult serialize_subjectAltName(CERTCertExtension* aExtension, nsIWritablePropertyBag2** aOut) {
  NS_ENSURE_ARG(aExtension);
  NS_ENSURE_ARG_POINTER(aOut);
  UniquePLArenaPool arena(PORT_NewArena(DER_DEFAULT_CHUNKSIZE));
  NS_ENSURE_TRUE(arena, NS_ERROR_UNEXPECTED);
  CERTGeneralName* names = CERT_DecodeAltNameExtension(arena.get(), &aExtension->value);
  NS_ENSURE_TRUE(names, NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIArray> array;
  nsresult rv = serializeGeneralNames(arena.get(), names, getter_AddRefs(array));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIWritablePropertyBag2> bag;
  rv = NewBag(getter_AddRefs(bag));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsInterface(NS_LITERAL_STRING("names"), array);
  NS_ENSURE_SUCCESS(rv, rv);
  bag.forget(aOut);
  return NS_OK;
}

nsresult serialize_basicConstraints(CERTCertExtension* aExtension, nsIWritablePropertyBag2** aOut) {
  NS_ENSURE_ARG(aExtension);
  NS_ENSURE_ARG_POINTER(aOut);
  CERTBasicConstraints constraints;
  SECStatus status = CERT_DecodeBasicConstraintValue(&constraints, &aExtension->value);
  NS_ENSURE_TRUE(status == SECSuccess, NS_ERROR_FAILURE);
  nsCOMPtr<nsIWritablePropertyBag2> bag;
  nsresult rv = NewBag(getter_AddRefs(bag));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsBool(NS_LITERAL_STRING("isCA"), constraints.isCA);
  NS_ENSURE_SUCCESS(rv, rv);
  if (constraints.isCA) {
    // NSS reports an absent length as a negative marker; it is passed on as NSS reports it.
    rv = bag->SetPropertyAsInt32(NS_LITERAL_STRING("pathLenConstraint"), constraints.pathLenConstraint);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  bag.forget(aOut);
  return NS_OK;
}

nsresult serialize_authKeyId(CERTCertExtension* aExtension, nsIWritablePropertyBag2** aOut) {
  NS_ENSURE_ARG(aExtension);
  NS_ENSURE_ARG_POINTER(aOut);
  UniquePLArenaPool arena(PORT_NewArena(DER_DEFAULT_CHUNKSIZE));
  NS_ENSURE_TRUE(arena, NS_ERROR_UNEXPECTED);
  CERTAuthKeyID* keyId = CERT_DecodeAuthKeyID(arena.get(), &aExtension->value);
  NS_ENSURE_TRUE(keyId, NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIWritablePropertyBag2> bag;
  nsresult rv = NewBag(getter_AddRefs(bag));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString text;
  if (keyId->keyID.len) {
    ItemToNumberText(keyId->keyID, text);
    rv = bag->SetPropertyAsACString(NS_LITERAL_STRING("keyId"), text);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  if (keyId->authCertIssuer) {
    nsCOMPtr<nsIArray> issuer;
    rv = serializeGeneralNames(arena.get(), keyId->authCertIssuer, getter_AddRefs(issuer));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = bag->SetPropertyAsInterface(NS_LITERAL_STRING("issuer"), issuer);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  if (keyId->authCertSerialNumber.len) {
    ItemToNumberText(keyId->authCertSerialNumber, text);
    rv = bag->SetPropertyAsACString(NS_LITERAL_STRING("serialNumber"), text);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  bag.forget(aOut);
  return NS_OK;
}

nsresult serialize_extKeyUsage(CERTCertExtension* aExtension, nsIWritablePropertyBag2** aOut) {
  NS_ENSURE_ARG(aExtension);
  NS_ENSURE_ARG_POINTER(aOut);
  UniqueCERTOidSequence purposes(CERT_DecodeOidSequence(&aExtension->value));
  NS_ENSURE_TRUE(purposes, NS_ERROR_UNEXPECTED);
  nsresult rv;
  nsCOMPtr<nsIMutableArray> usages = do_CreateInstance("@talvo/array;1", &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  for (size_t i = 0; purposes->oids && purposes->oids[i] && i < kMaxPurposes; ++i) {
    const SECItem& oid = *purposes->oids[i];
    nsCString text;
    for (const PurposeName& row : kPurposeNames) {
      if (OidEquals(oid, row.mOid)) {
        text.Assign(row.mName);
        break;
      }
    }
    if (text.IsEmpty() && !OidToDottedText(oid, text)) continue;
    nsCOMPtr<nsIWritableVariant> usage = do_CreateInstance("@talvo/variant;1", &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = usage->SetAsACString(text);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = usages->AppendElement(usage, false);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  nsCOMPtr<nsIWritablePropertyBag2> bag;
  rv = NewBag(getter_AddRefs(bag));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsInterface(NS_LITERAL_STRING("usages"), usages);
  NS_ENSURE_SUCCESS(rv, rv);
  bag.forget(aOut);
  return NS_OK;
}

nsresult serializeGeneralNames(PLArenaPool* aArena, CERTGeneralName* aFirst, nsIArray** aOut) {
  NS_ENSURE_ARG_POINTER(aOut);
  nsresult rv;
  nsCOMPtr<nsIMutableArray> array = do_CreateInstance("@talvo/array;1", &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  CERTGeneralName* current = aFirst;
  for (size_t count = 0; current && count < kMaxNames; ++count) {
    nsCOMPtr<nsIWritablePropertyBag2> name;
    // A name that cannot be described is left out of the array.
    if (NS_SUCCEEDED(serializeGeneralName(aArena, current, getter_AddRefs(name)))) {
      rv = array->AppendElement(name, false);
      NS_ENSURE_SUCCESS(rv, rv);
    }
    current = CERT_GetNextGeneralName(current);
    if (current == aFirst) break;  // once around the circular list
  }
  nsCOMPtr<nsIArray> result = array;
  result.forget(aOut);
  return NS_OK;
}

nsresult serializeGeneralName(PLArenaPool* aArena, CERTGeneralName* aName, nsIWritablePropertyBag2** aOut) {
  NS_ENSURE_ARG(aName);
  NS_ENSURE_ARG_POINTER(aOut);
  nsCOMPtr<nsIWritablePropertyBag2> bag;
  nsresult rv = NewBag(getter_AddRefs(bag));
  NS_ENSURE_SUCCESS(rv, rv);

  const char* type = nullptr;
  nsCString value;
  switch (aName->type) {
    case certOtherName: {
      const OtherName& other = aName->name.OthName;
      SECItem content = {siBuffer, nullptr, 0};
      if (OidEquals(other.oid, kPrincipalNameOid)) {
        if (!aArena || SEC_QuickDERDecodeItem(aArena, &content, SEC_ASN1_GET(SEC_UTF8StringTemplate),
                                              &other.name) != SECSuccess) {
          return NS_ERROR_FAILURE;
        }
        type = "Microsoft Principal Name";
        value.Assign(reinterpret_cast<const char*>(content.data), content.len);
      } else if (OidEquals(other.oid, kDomainGuidOid)) {
        if (!aArena ||
            SEC_QuickDERDecodeItem(aArena, &content, SEC_ASN1_GET(SEC_OctetStringTemplate), &other.name) !=
                SECSuccess ||
            content.len != 16) {
          return NS_ERROR_FAILURE;
        }
        const unsigned char* g = content.data;
        char guid[40];
        snprintf(guid, sizeof(guid),
                 "{%.2x%.2x%.2x%.2x-%.2x%.2x-%.2x%.2x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x}", g[3], g[2], g[1],
                 g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
        type = "Microsoft Domain GUID";
        value.Assign(guid);
      } else {
        return NS_ERROR_FAILURE;
      }
      break;
    }
    case certRFC822Name:
      NS_ENSURE_TRUE(IsTextName(aName->name.other), NS_ERROR_INVALID_ARG);
      type = "E-Mail Address";
      value = BytesAsText(aName->name.other);
      break;
    case certDNSName:
      NS_ENSURE_TRUE(IsTextName(aName->name.other), NS_ERROR_INVALID_ARG);
      type = "DNS Name";
      value = BytesAsText(aName->name.other);
      break;
    case certURI:
      NS_ENSURE_TRUE(IsTextName(aName->name.other), NS_ERROR_INVALID_ARG);
      type = "URI";
      value = BytesAsText(aName->name.other);
      break;
    case certIPAddress: {
      const SECItem& address = aName->name.other;
      PRNetAddr netAddr;
      memset(&netAddr, 0, sizeof(netAddr));
      if (address.len == 4) {
        netAddr.inet.family = PR_AF_INET;
        memcpy(&netAddr.inet.ip, address.data, 4);
      } else if (address.len == 16) {
        netAddr.ipv6.family = PR_AF_INET6;
        memcpy(&netAddr.ipv6.ip, address.data, 16);
      } else {
        return NS_ERROR_FAILURE;
      }
      char text[64];
      if (PR_NetAddrToString(&netAddr, text, sizeof(text)) != PR_SUCCESS) return NS_ERROR_FAILURE;
      type = "IP Address";
      value.Assign(text);
      break;
    }
    default:
      return NS_ERROR_FAILURE;
  }
  rv = bag->SetPropertyAsACString(NS_LITERAL_STRING("type"), nsDependentCString(type));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsACString(NS_LITERAL_STRING("value"), value);
  NS_ENSURE_SUCCESS(rv, rv);
  bag.forget(aOut);
  return NS_OK;
}

}  // namespace nsCertUtil
