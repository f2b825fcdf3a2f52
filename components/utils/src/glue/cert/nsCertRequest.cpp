// Certificate requests and certificates with the toolkit's fixed extension profile.
#include "nsCertUtilInternal.h"

#include <cstring>
#include <string>
#include <string_view>

#include <base64.h>
#include <cryptohi.h>
#include <prmem.h>
#include <prtime.h>
#include <secasn1.h>
#include <secder.h>
#include <secerr.h>
#include <secoid.h>


namespace nsCertUtil {

namespace {

// Entries of one subject-alternative-name table; far above any real certificate, it only keeps
// a corrupt count from walking off into memory.
constexpr uint32_t kMaxAltNames = 4096;

// Longest validity and warp accepted, in months: a hundred years either way keeps the month
// arithmetic far from overflow and the dates inside what certificates can encode.
constexpr int kMaxMonths = 1200;

bool TableIsReadable(const OctetStrTab& aTable) {
  return aTable.count == 0 || (aTable.items && aTable.count <= kMaxAltNames);
}

// Appends aName at the end of the circular list that starts at *aHead.
void AppendGeneralName(CERTGeneralName** aHead, CERTGeneralName* aName) {
  PR_INIT_CLIST(&aName->l);
  if (!*aHead) {
    *aHead = aName;
  } else {
    PR_INSERT_BEFORE(&aName->l, &(*aHead)->l);
  }
}

SECStatus AddAltNames(void* aExtHandle, const OctetStrTab& aDnsNames, const OctetStrTab& aIpAddresses) {
  if (!TableIsReadable(aDnsNames) || !TableIsReadable(aIpAddresses)) {
    PORT_SetError(SEC_ERROR_INVALID_ARGS);
    return SECFailure;
  }
  if (aDnsNames.count == 0 && aIpAddresses.count == 0) {
    // An empty list of names would make an extension that RFC 5280 forbids; leave it out.
    return SECSuccess;
  }
  UniquePLArenaPool arena(PORT_NewArena(DER_DEFAULT_CHUNKSIZE));
  if (!arena) return SECFailure;
  CERTGeneralName* head = nullptr;
  auto add = [&](const OctetStr& aItem, CERTGeneralNameType aType) -> bool {
    // A NUL inside a DNS name would let "evil.example\0.good.example" pass for another host
    // with every reader that stops at the NUL.
    if (aItem.len == 0 || !aItem.data || (aType == certIPAddress && aItem.len != 4 && aItem.len != 16) ||
        (aType == certDNSName && memchr(aItem.data, 0, aItem.len))) {
      PORT_SetError(SEC_ERROR_INVALID_ARGS);
      return false;
    }
    CERTGeneralName* name = PORT_ArenaZNew(arena.get(), CERTGeneralName);
    if (!name) return false;
    name->type = aType;
    name->name.other.type = siBuffer;
    // NSS only reads the bytes while encoding.
    name->name.other.data = const_cast<unsigned char*>(aItem.data);
    name->name.other.len = aItem.len;
    AppendGeneralName(&head, name);
    return true;
  };
  for (uint32_t i = 0; i < aDnsNames.count; ++i) {
    if (!add(aDnsNames.items[i], certDNSName)) return SECFailure;
  }
  for (uint32_t i = 0; i < aIpAddresses.count; ++i) {
    if (!add(aIpAddresses.items[i], certIPAddress)) return SECFailure;
  }
  SECItem encoded = {siBuffer, nullptr, 0};
  if (CERT_EncodeAltNameExtension(arena.get(), head, &encoded) != SECSuccess) return SECFailure;
  return CERT_AddExtension(aExtHandle, SEC_OID_X509_SUBJECT_ALT_NAME, &encoded, PR_FALSE, PR_TRUE);
}

// Text of a name part for the request's description; "(not specified)" when absent.
std::string NamePart(char* aValue) {
  UniquePORTString owned(aValue);
  return owned ? std::string(owned.get()) : std::string("(not specified)");
}

// Base64 text of aDer as NSS lays it out (64-character lines).
bool ToBase64(const SECItem& aDer, std::string& aText) {
  UniquePORTString text(BTOA_DataToAscii(aDer.data, aDer.len));
  if (!text) return false;
  aText.assign(text.get());
  return true;
}

SECStatus SignCertificate(CERTCertificate* aCert, SECKEYPrivateKey* aSelfSignKey,
                          CERTCertificate* aIssuer, const char* aIssuerNickname,
                          SECOidTag aHashAlgorithm, void* aPasswordData) {
  std::unique_ptr<SECKEYPrivateKey> issuerKey;
  SECKEYPrivateKey* key = aSelfSignKey;
  if (!key) {
    if (!aIssuer) {
      PORT_SetError(SEC_ERROR_UNKNOWN_ISSUER);
      CERTUTIL_ERROR("unable to find issuer with nickname %s", aIssuerNickname ? aIssuerNickname : "(null)");
      return SECFailure;
    }
    issuerKey.reset(PK11_FindKeyByAnyCert(aIssuer, aPasswordData));
    if (!issuerKey) {
      PORT_SetError(SEC_ERROR_NO_KEY);
      CERTUTIL_ERROR("unable to retrieve key %s", aIssuerNickname ? aIssuerNickname : "(null)");
      return SECFailure;
    }
    key = issuerKey.get();
  }

  SECOidTag algorithm = SEC_GetSignatureAlgorithmOidTag(key->keyType, aHashAlgorithm);
  if (algorithm == SEC_OID_UNKNOWN) {
    CERTUTIL_ERROR("Unknown key or hash type for issuer.");
    return SECFailure;
  }
  if (SECOID_SetAlgorithmID(aCert->arena, &aCert->signature, algorithm, nullptr) != SECSuccess) {
    CERTUTIL_ERROR("Could not set signature algorithm id.");
    return SECFailure;
  }

  auto* version = static_cast<unsigned char*>(PORT_ArenaAlloc(aCert->arena, 1));
  if (!version) {
    CERTUTIL_ERROR("Could not encode certificate.");
    return SECFailure;
  }
  *version = SEC_CERTIFICATE_VERSION_3;
  aCert->version.type = siUnsignedInteger;
  aCert->version.data = version;
  aCert->version.len = 1;

  SECItem der = {siBuffer, nullptr, 0};
  if (!SEC_ASN1EncodeItem(aCert->arena, &der, aCert, SEC_ASN1_GET(CERT_CertificateTemplate))) {
    CERTUTIL_ERROR("Could not encode certificate.");
    return SECFailure;
  }
  SECItem* result = PORT_ArenaZNew(aCert->arena, SECItem);
  if (!result) {
    CERTUTIL_ERROR("Could not allocate item for certificate data.");
    return SECFailure;
  }
  if (SEC_DerSignData(aCert->arena, result, der.data, der.len, key, algorithm) != SECSuccess) {
    CERTUTIL_ERROR("Could not sign encoded certificate data.");
    return SECFailure;
  }
  aCert->derCert = *result;
  return SECSuccess;
}

SECStatus CreateCertSteps(CERTCertDBHandle* aHandle, std::unique_ptr<PK11SlotInfo>& aSlot,
                          const char* aIssuerNickname, const ReqDataStr& aRequest, ReqDataStr& aOut,
                          SECKEYPrivateKey** aSelfSignKey, void* aPasswordData,
                          SECOidTag aHashAlgorithm, uint32_t aSerialNumber, int aWarpMonths,
                          int aValidityMonths, const OctetStrTab& aIpAddresses,
                          const OctetStrTab& aDnsNames, int aSelfSign, bool aIsCA) {
  // 1. The request, whose signature must verify against its own key.
  UniqueSECItem der;
  if (ReadDERFromData(aRequest, der) != SECSuccess) {
    CERTUTIL_ERROR("ReadDERFromData Error");
    CERTUTIL_ERROR("bad certificate request");
    return SECFailure;
  }
  UniquePLArenaPool arena(PORT_NewArena(DER_DEFAULT_CHUNKSIZE));
  if (!arena) return SECFailure;
  CERTSignedData signedData;
  memset(&signedData, 0, sizeof(signedData));
  if (SEC_ASN1DecodeItem(arena.get(), &signedData, SEC_ASN1_GET(CERT_SignedDataTemplate), der.get()) !=
      SECSuccess) {
    CERTUTIL_ERROR("SEC_ASN1DecodeItem Error");
    CERTUTIL_ERROR("bad certificate request");
    return SECFailure;
  }
  CERTCertificateRequest* request = PORT_ArenaZNew(arena.get(), CERTCertificateRequest);
  if (!request) return SECFailure;
  request->arena = arena.get();
  if (SEC_ASN1DecodeItem(arena.get(), request, SEC_ASN1_GET(CERT_CertificateRequestTemplate),
                         &signedData.data) != SECSuccess ||
      CERT_VerifySignedDataWithPublicKeyInfo(&signedData, &request->subjectPublicKeyInfo, nullptr) !=
          SECSuccess) {
    CERTUTIL_ERROR("bad certificate request");
    return SECFailure;
  }

  // 2. The issuer: one lookup, whose certificate gives both the name and (when signing) the key.
  UniqueCERTCertificate issuer;
  CERTName* issuerName = nullptr;
  if (aSelfSign) {
    issuerName = &request->subject;
  } else {
    if (aHandle && aIssuerNickname) {
      issuer.reset(CERT_FindCertByNicknameOrEmailAddrCX(aHandle, aIssuerNickname, aPasswordData));
    }
    if (!issuer) {
      PORT_SetError(SEC_ERROR_UNKNOWN_ISSUER);
      CERTUTIL_ERROR("could not find certificate named \"%s\"", aIssuerNickname ? aIssuerNickname : "(null)");
      return SECFailure;
    }
    issuerName = &issuer->subject;
  }

  if (aValidityMonths < 1 || aValidityMonths > kMaxMonths || aWarpMonths < -kMaxMonths ||
      aWarpMonths > kMaxMonths) {
    PORT_SetError(SEC_ERROR_INVALID_ARGS);
    CERTUTIL_ERROR("invalid validity period: %d months from %d months", aValidityMonths, aWarpMonths);
    return SECFailure;
  }
  PRExplodedTime time;
  PR_ExplodeTime(PR_Now(), PR_GMTParameters, &time);
  if (aWarpMonths != 0) {
    time.tm_month += aWarpMonths;
    PR_NormalizeTime(&time, PR_GMTParameters);
  }
  const PRTime notBefore = PR_ImplodeTime(&time);
  time.tm_month += aValidityMonths;
  PR_NormalizeTime(&time, PR_GMTParameters);
  const PRTime notAfter = PR_ImplodeTime(&time);
  CERTValidity* validity = CERT_CreateValidity(notBefore, notAfter);
  if (!validity) return SECFailure;
  UniqueCERTCertificate cert(CERT_CreateCertificate(aSerialNumber, issuerName, validity, request));
  CERT_DestroyValidity(validity);
  if (!cert) return SECFailure;

  // 3, 4. The profile first, so that what the request asks for never overrides it.
  void* extensions = CERT_StartCertExtensions(cert.get());
  if (!extensions) return SECFailure;
  if (AddProfileExtensions(extensions, aDnsNames, aIpAddresses, aIsCA) != SECSuccess) {
    CERT_FinishExtensions(extensions);  // releases the handle's memory
    return SECFailure;
  }
  if (request->attributes && request->attributes[0] &&
      SECOID_FindOIDTag(&request->attributes[0]->attrType) == SEC_OID_PKCS9_EXTENSION_REQUEST) {
    CERTCertExtension** requested = nullptr;
    if (CERT_GetCertificateRequestExtensions(request, &requested) != SECSuccess ||
        CERT_MergeExtensions(extensions, requested) != SECSuccess) {
      CERT_FinishExtensions(extensions);
      return SECFailure;
    }
  }
  if (CERT_FinishExtensions(extensions) != SECSuccess) return SECFailure;

  // 5. The self-signing key.
  if (aSelfSign) {
    if (!aSelfSignKey) return SECFailure;
    if (!*aSelfSignKey) {
      if (aSlot) *aSelfSignKey = PK11_FindKeyByDERCert(aSlot.get(), cert.get(), aPasswordData);
      if (!*aSelfSignKey) {
        CERTUTIL_ERROR("Failed to locate private key.");
        return SECFailure;
      }
    }
  }

  // 6. Sign.
  if (SignCertificate(cert.get(), aSelfSign ? *aSelfSignKey : nullptr, issuer.get(), aIssuerNickname,
                      aHashAlgorithm, aPasswordData) != SECSuccess) {
    return SECFailure;
  }

  // 7. The output, in the form of the request.
  ReqDataStr result;
  if (aRequest.ascii) {
    std::string body;
    if (!ToBase64(cert->derCert, body)) return SECFailure;
    std::string text = "-----BEGIN CERTIFICATE-----\n" + body + "\n-----END CERTIFICATE-----\n";
    if (!result.Assign(text.data(), uint32_t(text.size()), true)) return SECFailure;
  } else if (!result.Assign(cert->derCert.data, cert->derCert.len, false)) {
    return SECFailure;
  }
  aOut = std::move(result);
  return SECSuccess;
}

}  // namespace

SECStatus ReadDERFromData(const ReqDataStr& aIn, UniqueSECItem& aDer) {
  if (!aIn.data && aIn.len) {
    PORT_SetError(SEC_ERROR_INVALID_ARGS);
    return SECFailure;
  }
  if (!aIn.ascii) {
    UniqueSECItem copy(SECITEM_AllocItem(nullptr, nullptr, aIn.len));
    if (!copy) return SECFailure;
    if (aIn.len) memcpy(copy->data, aIn.data, aIn.len);
    aDer = std::move(copy);
    return SECSuccess;
  }

  const std::string_view text(aIn.data, aIn.len);
  std::string_view body = text;
  const size_t header = text.find("-----BEGIN");
  if (header != std::string_view::npos) {
    size_t lineEnd = text.find('\n', header);
    if (lineEnd == std::string_view::npos) lineEnd = text.find('\r', header);
    const size_t start = lineEnd == std::string_view::npos ? lineEnd : lineEnd + 1;
    const size_t trailer = start == std::string_view::npos ? start : text.find("-----END", start);
    if (trailer == std::string_view::npos) {
      PORT_SetError(SEC_ERROR_BAD_DATA);
      CERTUTIL_ERROR("input has header but no trailer");
      return SECFailure;
    }
    body = text.substr(start, trailer - start);
  }
  UniqueSECItem decoded(NSSBase64_DecodeBuffer(nullptr, nullptr, body.data(), unsigned(body.size())));
  if (!decoded) {
    CERTUTIL_ERROR("error converting ascii to binary ");
    return SECFailure;
  }
  aDer = std::move(decoded);
  return SECSuccess;
}

SECStatus AddProfileExtensions(void* aExtHandle, const OctetStrTab& aDnsNames,
                               const OctetStrTab& aIpAddresses, bool aIsCA) {
  if (!aExtHandle) return SECFailure;

  UniquePLArenaPool arena(PORT_NewArena(DER_DEFAULT_CHUNKSIZE));
  CERTBasicConstraints constraints;
  constraints.isCA = aIsCA ? PR_TRUE : PR_FALSE;
  // A negative length is left out of the encoding: an end entity has none.
  constraints.pathLenConstraint = aIsCA ? 1 : -1;
  SECItem encoded = {siBuffer, nullptr, 0};
  if (!arena || CERT_EncodeBasicConstraintValue(arena.get(), &constraints, &encoded) != SECSuccess ||
      CERT_AddExtension(aExtHandle, SEC_OID_X509_BASIC_CONSTRAINTS, &encoded, PR_TRUE, PR_TRUE) !=
          SECSuccess) {
    CERTUTIL_ERROR("Problem creating %s extension", "BasicConstraint");
    return SECFailure;
  }

  unsigned char usage = aIsCA ? 0xC4 : 0xB8;
  SECItem usageItem = {siBuffer, &usage, 1};
  if (CERT_EncodeAndAddBitStrExtension(aExtHandle, SEC_OID_X509_KEY_USAGE, &usageItem, PR_FALSE) !=
      SECSuccess) {
    CERTUTIL_ERROR("Problem creating %s extension", "KeyUsage");
    return SECFailure;
  }
  if (aIsCA) return SECSuccess;

  SECOidData* serverAuth = SECOID_FindOIDByTag(SEC_OID_EXT_KEY_USAGE_SERVER_AUTH);
  SECItem* purposes[2] = {serverAuth ? &serverAuth->oid : nullptr, nullptr};
  SECItem** purposeList = purposes;
  SECItem purposesEncoded = {siBuffer, nullptr, 0};
  if (!serverAuth ||
      !SEC_ASN1EncodeItem(arena.get(), &purposesEncoded, &purposeList,
                          SEC_ASN1_GET(SEC_SequenceOfObjectIDTemplate)) ||
      CERT_AddExtension(aExtHandle, SEC_OID_X509_EXT_KEY_USAGE, &purposesEncoded, PR_FALSE, PR_TRUE) !=
          SECSuccess) {
    CERTUTIL_ERROR("Problem creating %s extension", "KeyUsage");
    return SECFailure;
  }

  if (AddAltNames(aExtHandle, aDnsNames, aIpAddresses) != SECSuccess) {
    CERTUTIL_ERROR("Problem creating %s extension", "SubjectAltName");
    return SECFailure;
  }
  return SECSuccess;
}

SECStatus CertReq(SECKEYPrivateKey* aPrivateKey, SECKEYPublicKey* aPublicKey, KeyType aKeyType,
                  SECOidTag aHashAlgorithm, const std::unique_ptr<CERTName>& aSubject,
                  const char* aPhone, int aAscii, const OctetStrTab& aIpAddresses,
                  const OctetStrTab& aDnsNames, bool aIsCA, ReqDataStr& aOut) {
  if (!aPrivateKey || !aPublicKey || !aSubject) {
    PORT_SetError(SEC_ERROR_INVALID_ARGS);
    CERTUTIL_ERROR("unable to make certificate request: missing key or subject");
    return SECFailure;
  }
  UniqueCERTSubjectPublicKeyInfo keyInfo(SECKEY_CreateSubjectPublicKeyInfo(aPublicKey));
  if (!keyInfo) {
    CERTUTIL_ERROR("unable to create subject public key");
    return SECFailure;
  }
  UniqueCERTCertificateRequest request(CERT_CreateCertificateRequest(aSubject.get(), keyInfo.get(), nullptr));
  if (!request) {
    CERTUTIL_ERROR("unable to make certificate request");
    return SECFailure;
  }

  void* attributes = CERT_StartCertificateRequestAttributes(request.get());
  if (!attributes) {
    CERTUTIL_ERROR("unable to make certificate request");
    return SECFailure;
  }
  if (AddProfileExtensions(attributes, aDnsNames, aIpAddresses, aIsCA) != SECSuccess) {
    CERT_FinishExtensions(attributes);  // releases the handle's memory
    return SECFailure;
  }
  if (CERT_FinishExtensions(attributes) != SECSuccess ||
      CERT_FinishCertificateRequestAttributes(request.get()) != SECSuccess) {
    return SECFailure;
  }

  UniquePLArenaPool arena(PORT_NewArena(DER_DEFAULT_CHUNKSIZE));
  SECItem encoding = {siBuffer, nullptr, 0};
  if (!arena ||
      !SEC_ASN1EncodeItem(arena.get(), &encoding, request.get(), SEC_ASN1_GET(CERT_CertificateRequestTemplate))) {
    CERTUTIL_ERROR("der encoding of request failed");
    return SECFailure;
  }
  SECOidTag algorithm = SEC_GetSignatureAlgorithmOidTag(aKeyType, aHashAlgorithm);
  if (algorithm == SEC_OID_UNKNOWN) {
    CERTUTIL_ERROR("unknown Key or Hash type");
    return SECFailure;
  }
  SECItem signedRequest = {siBuffer, nullptr, 0};
  if (SEC_DerSignData(arena.get(), &signedRequest, encoding.data, encoding.len, aPrivateKey, algorithm) !=
      SECSuccess) {
    CERTUTIL_ERROR("signing of data failed");
    return SECFailure;
  }

  ReqDataStr result;
  if (aAscii != 0) {
    std::string body;
    if (!ToBase64(signedRequest, body)) {
      CERTUTIL_ERROR("signing of data failed");
      return SECFailure;
    }
    CERTName* subject = aSubject.get();
    std::string text;
    text += "\nCertificate request data\n";
    text += "Phone: " + std::string(aPhone ? aPhone : "(not specified)") + "\n\n";
    text += "Common Name: " + NamePart(CERT_GetCommonName(subject)) + "\n";
    text += "Email: " + NamePart(CERT_GetCertEmailAddress(subject)) + "\n";
    text += "Organization: " + NamePart(CERT_GetOrgName(subject)) + "\n";
    text += "State: " + NamePart(CERT_GetStateName(subject)) + "\n";
    text += "Country: " + NamePart(CERT_GetCountryName(subject)) + "\n\n";
    text += "-----BEGIN NEW CERTIFICATE REQUEST-----\n";
    text += body;
    text += "\n-----END NEW CERTIFICATE REQUEST-----\n";
    if (!result.Assign(text.data(), uint32_t(text.size()), true)) return SECFailure;
  } else if (!result.Assign(signedRequest.data, signedRequest.len, false)) {
    return SECFailure;
  }
  aOut = std::move(result);
  return SECSuccess;
}

SECStatus CreateCert(CERTCertDBHandle* aHandle, std::unique_ptr<PK11SlotInfo>& aSlot,
                     const char* aIssuerNickname, const ReqDataStr& aRequest, ReqDataStr& aOut,
                     SECKEYPrivateKey** aSelfSignKey, void* aPasswordData, SECOidTag aHashAlgorithm,
                     uint32_t aSerialNumber, int aWarpMonths, int aValidityMonths,
                     const OctetStrTab& aIpAddresses, const OctetStrTab& aDnsNames, int aSelfSign,
                     bool aIsCA) {
  SECStatus rv = CreateCertSteps(aHandle, aSlot, aIssuerNickname, aRequest, aOut, aSelfSignKey,
                                 aPasswordData, aHashAlgorithm, aSerialNumber, aWarpMonths,
                                 aValidityMonths, aIpAddresses, aDnsNames, aSelfSign, aIsCA);
  if (rv != SECSuccess) CERTUTIL_ERROR("unable to create cert");
  return rv;
}

}  // namespace nsCertUtil

bool ReqDataStr::Assign(const void* aData, uint32_t aLength, bool aAscii) {
  if (!aData && aLength) return false;
  if (aLength == UINT32_MAX) return false;
  char* copy = static_cast<char*>(PR_Malloc(aLength + 1));
  if (!copy) return false;
  if (aLength) memcpy(copy, aData, aLength);
  copy[aLength] = '\0';
  Reset();
  data = copy;
  len = aLength;
  ascii = aAscii;
  return true;
}
