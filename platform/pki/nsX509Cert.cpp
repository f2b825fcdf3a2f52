// Certificates over NSS records, from DER or PEM.
#include <cert.h>
#include <nss.h>
#include <nssb64.h>
#include <prerror.h>
#include <secerr.h>
#include <secitem.h>
#include <secport.h>

#include <mutex>
#include <string>

#include "nsCOMPtr.h"
#include "nsIX509Cert.h"
#include "nsLogSink.h"

namespace {

// Wraps an NSS certificate record in an immutable object that answers for its bytes and its
// subject. The PEM function cuts out the first block, decodes its base64 and passes the result to
// the DER function, which starts NSS if need be, has NSS parse the bytes and wraps the record. The
// object owns one reference and its accessors only read the record, so they take no lock. PKI_FAIL
// logs a refusal and yields its code in one expression.
void LogFailure(const char* aFunction, int aLine, const std::string& aWhat, nsresult aRv) {
  NS_LogFailureWithCode("pki", __FILE__, aLine, aFunction, aWhat, aRv);
}
// A macro, so that __func__ and __LINE__ are those of the failing return. The code is evaluated
// twice: pass a plain value, not a call.
#define PKI_FAIL(what, rv) (LogFailure(__func__, __LINE__, (what), (rv)), (rv))

// Call it straight after the NSS call that failed: the error is kept per thread and later calls
// can overwrite it. A code without a name is given as its number.
std::string NSSErrorText() {
  PRErrorCode code = PR_GetError();
  const char* name = PR_ErrorToName(code);
  return name ? std::string(name) : "NSS error " + std::to_string(code);
}

// NSS is process-wide: a process that opened its own database keeps it; otherwise NSS is
// started without one, which is all that decoding needs.
nsresult EnsureNSS() {
  // Held over both the check and the start; otherwise two first callers could each find NSS down
  // and both start it. A failed start isn't remembered, so the next call tries again.
  static std::mutex sLock;
  std::lock_guard<std::mutex> lock(sLock);
  if (NSS_IsInitialized()) return NS_OK;
  if (NSS_NoDB_Init(nullptr) != SECSuccess) return PKI_FAIL("cannot start NSS: " + NSSErrorText(), NS_ERROR_FAILURE);
  return NS_OK;
}

class nsX509Cert final : public nsIX509Cert {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIX509CERT

  explicit nsX509Cert(nsCERTCertificatePtr aCert) : mCert(std::move(aCert)) {}

 private:
  ~nsX509Cert() = default;
  // Never null: the one place that builds this class has tested the record first, and the
  // accessors dereference it unchecked.
  const nsCERTCertificatePtr mCert;
};

NS_IMPL_ISUPPORTS(nsX509Cert, nsIX509Cert)

NS_IMETHODIMP_(CERTCertificate*) nsX509Cert::GetCert() { return CERT_DupCertificate(mCert.get()); }

NS_IMETHODIMP nsX509Cert::GetRawDER(nsACString& aDER) {
  aDER.Assign(reinterpret_cast<const char*>(mCert->derCert.data), mCert->derCert.len);
  return NS_OK;
}

NS_IMETHODIMP nsX509Cert::GetSubjectName(nsAString& aName) {
  // A record without a subject string gives an empty name.
  const char* name = mCert->subjectName ? mCert->subjectName : "";
  aName.Assign(NS_ConvertUTF8toUTF16(nsDependentCString(name)));
  return NS_OK;
}

}  // namespace

void nsCERTCertificateDeleter::operator()(CERTCertificate* aCert) const {
  if (aCert) CERT_DestroyCertificate(aCert);
}

nsresult NS_NewX509CertFromDER(const uint8_t* aData, size_t aLength, nsIX509Cert** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  // SECItem holds its length as an unsigned int, so the upper bound keeps the cast below exact; a
  // length of 2^32 + 5 would otherwise shrink to 5.
  if (!aData || aLength == 0 || aLength > 0x7fffffff) return PKI_FAIL("no certificate bytes", NS_ERROR_INVALID_ARG);
  nsresult rv = EnsureNSS();
  if (NS_FAILED(rv)) return rv;
  SECItem der = {siDERCertBuffer, const_cast<unsigned char*>(aData), unsigned(aLength)};
  CERTCertDBHandle* db = CERT_GetDefaultCertDB();
  if (!db) return PKI_FAIL("NSS has no certificate store", NS_ERROR_FAILURE);
  // A temporary record (never stored in a database), with its own copy of the bytes.
  nsCERTCertificatePtr cert(CERT_NewTempCertificate(db, &der, nullptr, PR_FALSE, PR_TRUE));
  if (!cert) return PKI_FAIL("not a DER certificate: " + NSSErrorText(), NS_ERROR_FAILURE);
  nsCOMPtr<nsIX509Cert> result = new nsX509Cert(std::move(cert));
  result.forget(aResult);
  return NS_OK;
}

nsresult NS_NewX509CertFromPEM(const nsACString& aPEM, nsIX509Cert** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::string_view text(aPEM.BeginReading(), aPEM.Length());
  size_t begin = text.find(kBegin);
  // The search for the end starts behind the begin marker, so a stray end marker earlier in the
  // text is passed over. A missing begin marker also yields npos, which lets one test refuse both
  // cases.
  size_t end = begin == std::string_view::npos ? begin : text.find(kEnd, begin + kBegin.size());
  if (end == std::string_view::npos) return PKI_FAIL("no PEM certificate block", NS_ERROR_FAILURE);
  std::string base64;
  // With the begin marker (27 characters) at offset 27, the body runs from 54 up to the end
  // marker. Only blanks and line breaks are dropped; other characters are left for the decoder to
  // judge.
  for (char c : text.substr(begin + kBegin.size(), end - begin - kBegin.size())) {
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') base64.push_back(c);
  }
  if (base64.empty()) return PKI_FAIL("an empty PEM certificate block", NS_ERROR_FAILURE);
  nsresult rv = EnsureNSS();
  if (NS_FAILED(rv)) return rv;
  SECItem* der = NSSBase64_DecodeBuffer(nullptr, nullptr, base64.data(), unsigned(base64.size()));
  if (!der || der->len == 0) {
    if (der) SECITEM_FreeItem(der, PR_TRUE);
    return PKI_FAIL("the PEM block holds no base64 bytes", NS_ERROR_FAILURE);
  }
  rv = NS_NewX509CertFromDER(der->data, der->len, aResult);
  // Freed whatever the outcome: the new certificate has its own copy of the bytes. PR_TRUE frees
  // the SECItem itself as well as its data.
  SECITEM_FreeItem(der, PR_TRUE);
  return rv;
}
