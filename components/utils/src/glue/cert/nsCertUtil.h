// The certificate toolkit: key pairs, requests, certificates and the certificate database on NSS.
//
// The functions of the namespace nsCertUtil work on the NSS certificate and key database that the
// process has already opened (NSS_Initialize); they never open or shut NSS down themselves. They
// are plain functions for native callers, callable from any thread once NSS is up: they keep no
// state of their own besides the cached "webserver" logger and constant lookup tables, and rely on
// NSS for the consistency of the database and the slots. Every failure writes one message to the
// "webserver" logger and answers SECFailure (or a null key, or a failing nsresult); outputs are
// written only on success.
#ifndef nsCertUtil_h
#define nsCertUtil_h

#include <cstdint>
#include <functional>
#include <memory>

#include <cert.h>
#include <keyhi.h>
#include <pk11pub.h>
#include <prprf.h>
#include <secoidt.h>

#include "nsError.h"

class nsIWritablePropertyBag2;

// Deleters that hand NSS objects back to NSS. The std::unique_ptr specialisations below make a
// plain std::unique_ptr<PK11SlotInfo> (and the other two) release through them, so that the
// toolkit's signatures can use the standard smart pointer as it is.
struct PK11SlotInfoDestroy {
  void operator()(PK11SlotInfo* aSlot) const {
    if (aSlot) PK11_FreeSlot(aSlot);
  }
};
struct CERTNameDestroy {
  void operator()(CERTName* aName) const {
    if (aName) CERT_DestroyName(aName);
  }
};
struct SECKEYPrivateKeyDestroy {
  void operator()(SECKEYPrivateKey* aKey) const {
    if (aKey) SECKEY_DestroyPrivateKey(aKey);
  }
};

namespace std {
template <>
struct default_delete<PK11SlotInfo> : PK11SlotInfoDestroy {};
template <>
struct default_delete<CERTName> : CERTNameDestroy {};
template <>
struct default_delete<SECKEYPrivateKey> : SECKEYPrivateKeyDestroy {};
}  // namespace std

// One request or certificate in memory, as text (armoured base64) or as DER bytes. Owns its
// buffer, which is NSPR memory released with PR_smprintf_free; moving one into another releases
// the target's old buffer first. Not copyable; used by one thread at a time.
struct ReqDataStr {
  char* data = nullptr;  // the bytes; for text also NUL-terminated (not counted in len)
  uint32_t len = 0;      // count of bytes in data
  bool ascii = false;    // true: data is the armoured text form; false: DER

  ReqDataStr() = default;
  ReqDataStr(const ReqDataStr&) = delete;
  ReqDataStr& operator=(const ReqDataStr&) = delete;
  ReqDataStr(ReqDataStr&& aOther) noexcept : data(aOther.data), len(aOther.len), ascii(aOther.ascii) {
    aOther.data = nullptr;
    aOther.len = 0;
  }
  ReqDataStr& operator=(ReqDataStr&& aOther) noexcept {
    if (this != &aOther) {
      Reset();
      data = aOther.data;
      len = aOther.len;
      ascii = aOther.ascii;
      aOther.data = nullptr;
      aOther.len = 0;
    }
    return *this;
  }
  ~ReqDataStr() { Reset(); }

  // Releases the buffer; the object is then empty.
  void Reset() {
    if (data) PR_smprintf_free(data);
    data = nullptr;
    len = 0;
  }
  // Replaces the content with a copy of aLength bytes (plus a NUL after them). False, with the
  // old content kept, when the bytes are missing or the buffer cannot be had.
  bool Assign(const void* aData, uint32_t aLength, bool aAscii);
};

// One byte string of an OctetStrTab; the bytes belong to the caller.
struct OctetStr {
  uint32_t len = 0;
  const unsigned char* data = nullptr;
};

// A counted list of byte strings, owned by the caller. The toolkit uses it for subject
// alternative names: DNS names as their text bytes (no terminator, no NUL inside), IP addresses
// as 4 (IPv4) or 16 (IPv6) octets in network order. A table that breaks these rules (an item
// empty or without bytes, a DNS name holding a NUL, an address of another length, a count with
// no items or past 4096) fails the call with SEC_ERROR_INVALID_ARGS.
struct OctetStrTab {
  uint32_t count = 0;
  const OctetStr* items = nullptr;
};

// Password data handed to NSS as the window context of slot logins. NSS passes it to the password
// callback that the application installed (PK11_SetPasswordFunc); without such a callback it is
// not read. PW_NONE with no data means "no password source".
struct secuPWData {
  enum Source { PW_NONE = 0, PW_PLAINTEXT = 1 };
  Source source = PW_NONE;
  char* data = nullptr;  // the password text for PW_PLAINTEXT; owned by the caller
};

namespace nsCertUtil {

// ---- Requests and certificates -----------------------------------------------------------------
// Every request and certificate carries the same profile of extensions:
//   - basic constraints, critical: cA = aIsCA, path length 1 for a CA, none otherwise;
//   - key usage, not critical: 0xC4 for a CA (digital signature, non-repudiation, certificate
//     signing), 0xB8 otherwise (digital signature, key encipherment, data encipherment, key
//     agreement);
//   - for an end entity only: extended key usage TLS server authentication, and the subject
//     alternative names, first the DNS names, then the IP addresses (IP entries must be 4 or 16
//     octets). An end entity with neither gets no subject-alternative-name extension.

// Makes a signed PKCS #10 request for the key pair aPrivateKey/aPublicKey and aSubject. aAscii
// non-zero: aOut is the text form (a short description of the subject and aPhone, then the
// armoured request); 0: aOut is the DER. aIpAddresses and aDnsNames feed the profile above.
SECStatus CertReq(SECKEYPrivateKey* aPrivateKey, SECKEYPublicKey* aPublicKey, KeyType aKeyType,
                  SECOidTag aHashAlgorithm, const std::unique_ptr<CERTName>& aSubject,
                  const char* aPhone, int aAscii, const OctetStrTab& aIpAddresses,
                  const OctetStrTab& aDnsNames, bool aIsCA, ReqDataStr& aOut);

// Makes a version 3 certificate from aRequest (text or DER, whose signature must verify), valid
// from now + aWarpMonths for aValidityMonths months (1 to 1200; aWarpMonths within ±1200), with
// the profile above and the extensions the request asks for (the profile's win). With aSelfSign
// non-zero the certificate is signed by its own key: *aSelfSignKey, or when that is null the
// private key of the request's public key found on aSlot, which is then stored in *aSelfSignKey
// for the caller. Otherwise aIssuerNickname names the issuer in aHandle (by nickname or e-mail
// address); that one certificate gives both the issuer name and the signing key (none found:
// SEC_ERROR_UNKNOWN_ISSUER; its key not found: SEC_ERROR_NO_KEY). aOut has the form of the
// request (text or DER).
SECStatus CreateCert(CERTCertDBHandle* aHandle, std::unique_ptr<PK11SlotInfo>& aSlot,
                     const char* aIssuerNickname, const ReqDataStr& aRequest, ReqDataStr& aOut,
                     SECKEYPrivateKey** aSelfSignKey, void* aPasswordData, SECOidTag aHashAlgorithm,
                     uint32_t aSerialNumber, int aWarpMonths, int aValidityMonths,
                     const OctetStrTab& aIpAddresses, const OctetStrTab& aDnsNames, int aSelfSign,
                     bool aIsCA);

// ---- Key pairs ---------------------------------------------------------------------------------

// Makes a key pair on aSlot, the private key permanent (on the token) and sensitive:
//   - rsaKey: aSize bits, public exponent aPublicExponent;
//   - dsaKey: with aPqgFileOrCurve, the domain parameters of that file whose prime has aSize bits
//     (the file holds comma-separated base64 DER {P, Q, G} sets); without it, the built-in
//     1024-bit set when aSize is 1024, else parameters of aSize bits made by NSS (1024, 2048 and
//     3072 are what NSS makes); a smaller key than asked is never answered;
//   - ecKey: on the named curve aPqgFileOrCurve (SEC 2, NIST and X9.62 names, case-sensitive;
//     an unknown or null name is reported on standard error and fails with
//     SEC_ERROR_UNSUPPORTED_ELLIPTIC_CURVE).
// Other key types are refused. The public key goes to *aPublicKey (the caller's). Null on any
// failure; the NSS error code then says why. aNoise and aPasswordData are not used.
std::unique_ptr<SECKEYPrivateKey> GeneratePrivateKey(KeyType aKeyType,
                                                     std::unique_ptr<PK11SlotInfo>& aSlot, int aSize,
                                                     unsigned long aPublicExponent, const char* aNoise,
                                                     SECKEYPublicKey** aPublicKey,
                                                     const char* aPqgFileOrCurve,
                                                     secuPWData* aPasswordData);

// ---- The certificate database ------------------------------------------------------------------

// Imports aCert (a certificate, text or DER, or a package holding one) into aSlot under
// aNickname (null: a nickname NSS makes) with the trust of aTrustString (NSS trust-string
// notation, "CT,C,C" style), replacing the certificates stored under that nickname. Only
// certificates whose nickname is aNickname are replaced; when a step after their removal fails,
// they are put back with their trust and the new one is not left behind.
//
// Without aTrustString each of the three trust words (SSL, e-mail, object signing) is asked for:
//   - 0x18 (valid CA + trusted CA) for a certificate NSS takes for a CA;
//   - 0x13 (terminal record + trusted peer + trusted CA) for any other.
// The database keeps one trust value per use, so what it stores (and certutil lists) for such
// an end entity with its key in the database is "CPu,Cu,Cu": trusted peer and CA for SSL,
// trusted CA only for e-mail and object signing; a CA reads "Cu,Cu,Cu" ("u": the key is there).
// aPasswordData is the window context of the one login retried when the token is not logged in.
SECStatus AddCert(std::unique_ptr<PK11SlotInfo>& aSlot, CERTCertDBHandle* aHandle,
                  const char* aNickname, const char* aTrustString, const ReqDataStr& aCert,
                  void* aPasswordData);

// AddCert on the internal key slot and the default certificate database, without password data.
SECStatus AddCertToDB(const ReqDataStr& aCert, const char* aNickname, const char* aTrustString);

// Deletes every certificate of the default database found by aNickname as nickname or e-mail
// address, with aWithIssuer also the issuer of each (a self-issued certificate is its own issuer
// and is deleted once). SECSuccess when nothing is left to find (at once when nothing used the
// name); SECFailure when a deletion fails, when a deleted certificate is still found afterwards,
// or past 256 deletions.
SECStatus RemoveCertFromDB(const char* aNickname, bool aWithIssuer);

// Calls aCallback, in the slot's order, for each certificate of the internal key slot that has
// trust settings with a trusted flag (trusted peer, trusted CA, trusted CA for e-mail or object
// signing, trusted client CA) in any of its three words and the invisible-CA flag in none. The
// certificate is valid only during the call; returning false stops the walk. SECSuccess also when
// the walk stopped early or found nothing; SECFailure without a callback or a list.
SECStatus GetCertificateList(std::function<bool(CERTCertificate*)> aCallback);

// ---- Certificates as property bags -------------------------------------------------------------

// Describes a certificate as a tree of property bags (keys and value types below); the caller
// gets *aOut with a reference. aCert may be null (then the bag has only "subject" and "known"
// false); aSubjectName must not be (NS_ERROR_INVALID_ARG). With aWithIssuerDetails the issuers up
// the chain are described in detail too, at most 8 deep; an issuer already on the path, or one
// past that depth, is described without detail. On failure *aOut is untouched.
//   "subject" bag: "commonName", "countryName", "localityName", "stateName", "orgName",
//     "orgUnitName", "domainComponentName", "emailAddress", "uid" (UTF-8, present when set);
//   "known" (bool), "nickname" (UTF-8), "root" (bool); in detail also "serialNumber" (hex with
//   colons), "validity" {"notBefore", "notAfter", "valid"}, "publicKey" {"keyType", "keySize"},
//   "signatureAlgorithm", "extensions" (one bag per known extension) and "issuer".
nsresult serializeCert(CERTName* aSubjectName, CERTCertificate* aCert, bool aWithIssuerDetails,
                       nsIWritablePropertyBag2** aOut);

}  // namespace nsCertUtil

#endif
