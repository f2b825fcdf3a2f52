// X.509 certificates as the platform hands them to callers, over NSS.
#ifndef nsIX509Cert_h
#define nsIX509Cert_h

#include <cstddef>
#include <cstdint>
#include <memory>

#include "nsISupports.h"
#include "nsStringAPI.h"

struct CERTCertificateStr;
typedef struct CERTCertificateStr CERTCertificate;

// {81f8b028-97fa-4b3e-bb53-cd7c26e3e7c9}
#define NS_IX509CERT_IID \
  {0x81f8b028, 0x97fa, 0x4b3e, {0xbb, 0x53, 0xcd, 0x7c, 0x26, 0xe3, 0xe7, 0xc9}}

// One certificate, immutable: any thread. It holds its own reference to an NSS certificate
// record; callers that need NSS's fields take a reference of their own with GetCert.
class nsIX509Cert : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IX509CERT_IID)

  // A new reference to the NSS record, which the caller destroys with CERT_DestroyCertificate
  // (nsCERTCertificatePtr does). Never null on success.
  NS_IMETHOD_(CERTCertificate*) GetCert() = 0;
  // The certificate's DER bytes.
  NS_IMETHOD GetRawDER(nsACString& aDER) = 0;
  // The subject's distinguished name as NSS writes it ("CN=...,O=...").
  NS_IMETHOD GetSubjectName(nsAString& aName) = 0;
};

#define NS_DECL_NSIX509CERT                           \
  NS_IMETHOD_(CERTCertificate*) GetCert() override;   \
  NS_IMETHOD GetRawDER(nsACString& aDER) override;    \
  NS_IMETHOD GetSubjectName(nsAString& aName) override;

// Destroys an NSS certificate reference (CERT_DestroyCertificate).
struct nsCERTCertificateDeleter {
  void operator()(CERTCertificate* aCert) const;
};
// Owns one reference taken from GetCert.
using nsCERTCertificatePtr = std::unique_ptr<CERTCertificate, nsCERTCertificateDeleter>;

// A certificate from its DER bytes. NSS is started without a database on first use unless the
// process started it already. NS_ERROR_INVALID_ARG for an empty buffer, NS_ERROR_FAILURE (with
// a log line naming NSS's error) for bytes that are not one certificate. Any thread.
nsresult NS_NewX509CertFromDER(const uint8_t* aData, size_t aLength, nsIX509Cert** aResult);
// A certificate from PEM text: the first "-----BEGIN CERTIFICATE-----" block. The same failures.
nsresult NS_NewX509CertFromPEM(const nsACString& aPEM, nsIX509Cert** aResult);

#endif
