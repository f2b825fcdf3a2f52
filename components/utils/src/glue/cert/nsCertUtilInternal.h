// What the certificate toolkit's own files share: messages, NSS owning pointers and the helpers
// one part of the toolkit hands another. Not for callers outside the toolkit and its tests.
#ifndef nsCertUtilInternal_h
#define nsCertUtilInternal_h

#include <functional>
#include <memory>
#include <string>

#include <cert.h>
#include <keyhi.h>
#include <nssb64.h>
#include <pk11pqg.h>
#include <pk11pub.h>
#include <prerror.h>
#include <secitem.h>

#include "nsCertUtil.h"
#include "nsStringAPI.h"

class nsIArray;
class nsIWritablePropertyBag2;

namespace nsCertUtil {

// ---- Messages ----------------------------------------------------------------------------------
// Both write to the "webserver" logger, fetched on first use and kept. The debug form formats into
// 2048 bytes and writes only when debug is on. The error form reads the NSS error code before
// anything else can change it, formats into 512 bytes and writes "<message>: error <code>" (at
// most 512 bytes) when errors are on. Longer messages are cut at the buffer's end.
void CERTUTIL_DEBUG(const char* aFormat, ...) __attribute__((format(printf, 1, 2)));
void CERTUTIL_ERROR(const char* aFormat, ...) __attribute__((format(printf, 1, 2)));

// ---- Owning pointers for NSS objects -----------------------------------------------------------
template <auto Fn>
struct nsNssDeleter {
  template <class T>
  void operator()(T* aObject) const {
    if (aObject) Fn(aObject);
  }
};
inline void FreeArenaNoZero(PLArenaPool* aArena) { PORT_FreeArena(aArena, PR_FALSE); }
inline void FreeSECItem(SECItem* aItem) { SECITEM_FreeItem(aItem, PR_TRUE); }
inline void FreePortText(char* aText) { PORT_Free(aText); }

using UniquePLArenaPool = std::unique_ptr<PLArenaPool, nsNssDeleter<FreeArenaNoZero>>;
using UniqueSECItem = std::unique_ptr<SECItem, nsNssDeleter<FreeSECItem>>;
using UniquePORTString = std::unique_ptr<char, nsNssDeleter<FreePortText>>;
using UniqueCERTCertificate = std::unique_ptr<CERTCertificate, nsNssDeleter<CERT_DestroyCertificate>>;
using UniqueCERTCertList = std::unique_ptr<CERTCertList, nsNssDeleter<CERT_DestroyCertList>>;
using UniqueCERTCertificateRequest =
    std::unique_ptr<CERTCertificateRequest, nsNssDeleter<CERT_DestroyCertificateRequest>>;
using UniqueCERTSubjectPublicKeyInfo =
    std::unique_ptr<CERTSubjectPublicKeyInfo, nsNssDeleter<SECKEY_DestroySubjectPublicKeyInfo>>;
using UniqueSECKEYPublicKey = std::unique_ptr<SECKEYPublicKey, nsNssDeleter<SECKEY_DestroyPublicKey>>;
using UniquePQGParams = std::unique_ptr<PQGParams, nsNssDeleter<PK11_PQG_DestroyParams>>;
using UniquePQGVerify = std::unique_ptr<PQGVerify, nsNssDeleter<PK11_PQG_DestroyVerify>>;
using UniqueCERTOidSequence = std::unique_ptr<CERTOidSequence, nsNssDeleter<CERT_DestroyOidSequence>>;

// ---- Requests and certificates (shared with the database functions) ----------------------------

// Reads a request or certificate into a new item aDer: DER as it is; text either armoured
// ("-----BEGIN" line, body, "-----END") or a bare base64 body. Every search stays within aIn.len
// bytes. aDer is untouched on failure.
SECStatus ReadDERFromData(const ReqDataStr& aIn, UniqueSECItem& aDer);

// Adds the profile of extensions (see nsCertUtil.h) to a request's attributes or a certificate's
// extensions. A failure ends at once; extensions added before stay on the handle.
SECStatus AddProfileExtensions(void* aExtHandle, const OctetStrTab& aDnsNames,
                               const OctetStrTab& aIpAddresses, bool aIsCA);

// ---- The certificate database ------------------------------------------------------------------

// The database steps RemoveCertFromDB takes, so that the walk's bounds can be seen with steps
// that misbehave. Each answers what its NSS counterpart answers: a certificate reference the
// caller releases (or null), and the deletion's status.
struct nsCertRemovalSteps {
  std::function<CERTCertificate*(const char* aNickname)> mFind;
  std::function<SECStatus(CERTCertificate* aCert)> mDelete;
  std::function<CERTCertificate*(CERTCertificate* aCert)> mFindIssuer;
};

// The steps on the default database: find by nickname or e-mail address, delete from the
// permanent database, find the issuer for any CA use now.
nsCertRemovalSteps DatabaseRemovalSteps();

// RemoveCertFromDB over aSteps.
SECStatus RemoveCerts(const char* aNickname, bool aWithIssuer, const nsCertRemovalSteps& aSteps);

// Whether trust settings make a certificate listed by GetCertificateList.
bool IsListedTrust(const CERTCertTrust& aTrust);

// ---- Key pairs ---------------------------------------------------------------------------------

// The DER object identifier (0x06, length, bytes) of the named curve, or null (after a line on
// standard error) for a null or unknown name. The caller frees the item.
UniqueSECItem CurveParamsFromName(const char* aName);

// The text of a PQG file without one trailing "\n" and then one trailing "\r"; false after a
// message when the file cannot be opened or read whole (files above 1 MiB are refused). An empty
// file gives an empty text.
bool ReadPQGFile(const char* aPath, std::string& aText);

// The first DSA domain parameter set of the PQG file whose prime has aSize bits; null when none
// fits or the file cannot be read.
UniquePQGParams FindPQGParams(int aSize, const char* aPath);

// The built-in 1024-bit domain parameters (a 160-bit subprime).
UniquePQGParams BuiltInPQGParams();

// ---- Certificates as property bags -------------------------------------------------------------

// The name bag: one UTF-8 entry per non-empty name part.
nsresult serializeCERTName(CERTName* aName, nsIWritablePropertyBag2** aOut);
// The validity bag; *aIssuerTime gets the time the issuer is looked up at, one microsecond
// before notAfter.
nsresult serializeValidity(CERTCertificate* aCert, PRTime* aIssuerTime, nsIWritablePropertyBag2** aOut);
// The public-key bag: "keyType" and, for RSA and EC keys on a curve of the size table, "keySize".
nsresult serializePublicKey(CERTCertificate* aCert, nsIWritablePropertyBag2** aOut);

// ---- Extensions as property bags ---------------------------------------------------------------

// The extensions bag of a certificate: one bag per known extension, each with "critical".
nsresult serializeExtensions(CERTCertificate* aCert, nsIWritablePropertyBag2** aOut);
nsresult serialize_subjectKeyId(CERTCertExtension* aExtension, nsIWritablePropertyBag2** aOut);
nsresult serialize_keyUsage(CERTCertExtension* aExtension, nsIWritablePropertyBag2** aOut);
nsresult serialize_subjectAltName(CERTCertExtension* aExtension, nsIWritablePropertyBag2** aOut);
nsresult serialize_basicConstraints(CERTCertExtension* aExtension, nsIWritablePropertyBag2** aOut);
nsresult serialize_authKeyId(CERTCertExtension* aExtension, nsIWritablePropertyBag2** aOut);
nsresult serialize_extKeyUsage(CERTCertExtension* aExtension, nsIWritablePropertyBag2** aOut);
nsresult serializeGeneralNames(PLArenaPool* aArena, CERTGeneralName* aFirst, nsIArray** aOut);
// One name as {"type", "value"}; NS_ERROR_INVALID_ARG for an e-mail address, DNS name or URI
// holding a NUL byte, NS_ERROR_FAILURE for a kind not described. serializeGeneralNames leaves
// such names out of its array.
nsresult serializeGeneralName(PLArenaPool* aArena, CERTGeneralName* aName, nsIWritablePropertyBag2** aOut);

// A byte string as number text: at most 4 bytes as a signed big-endian decimal (empty gives "0"),
// longer ones as lowercase hex pairs separated by single blanks.
void ItemToNumberText(const SECItem& aItem, nsACString& aText);

// The dotted text of an encoded object identifier (its contents, without tag and length); false
// for an empty or malformed encoding (a sub-identifier starting with 0x80, one above 32 bits, a
// last byte with its high bit set) or a text above 300 characters.
bool OidToDottedText(const SECItem& aOid, nsACString& aText);

}  // namespace nsCertUtil

#endif
