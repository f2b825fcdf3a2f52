// Certificates from DER and PEM: what openssl wrote reads back, anything else is refused.
#include <gtest/gtest.h>

#include <string>

#include "QmTestSupport.h"
#include "nsCOMPtr.h"
#include "nsIX509Cert.h"

namespace {

// Has openssl write one self-signed P-256 certificate into a temporary directory, then reads it
// through both factory functions and expects the same DER bytes and subject from each. A table of
// bad buffers and two bad PEM texts then check the error codes and that no object comes out. The
// test depends on the openssl program being there.
TEST(X509Cert, DERAndPEMOfOneCertificate) {
  QM_REQUIRE_PROGRAM("openssl");
  qmtest::TempDir dir;
  qmtest::CommandResult made =
      qmtest::RunCommand({"openssl", "req", "-x509", "-nodes", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                          "-subj", "/CN=Quillmark test/O=Examples", "-days", "2", "-keyout", dir / "key.pem", "-out",
                          dir / "cert.pem"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ASSERT_EQ(qmtest::RunCommand({"openssl", "x509", "-in", dir / "cert.pem", "-outform", "DER", "-out", dir / "cert.der"})
                .exitCode,
            0);
  const std::string der = qmtest::ReadFile(dir / "cert.der");
  // Text ahead of the block shows that the PEM reader looks for the marker rather than expecting
  // it at offset 0.
  const std::string pem = "some text before the block\n" + qmtest::ReadFile(dir / "cert.pem");

  nsCOMPtr<nsIX509Cert> fromDer, fromPem;
  ASSERT_EQ(NS_NewX509CertFromDER(reinterpret_cast<const uint8_t*>(der.data()), der.size(), getter_AddRefs(fromDer)),
            NS_OK);
  ASSERT_EQ(NS_NewX509CertFromPEM(nsDependentCString(pem.c_str()), getter_AddRefs(fromPem)), NS_OK);
  for (nsIX509Cert* cert : {fromDer.get(), fromPem.get()}) {
    nsCString raw;
    ASSERT_EQ(cert->GetRawDER(raw), NS_OK);
    // Built with an explicit length, because DER may hold zero bytes that would cut a C string
    // short.
    EXPECT_EQ(std::string(raw.get(), raw.Length()), der);
    nsString subject;
    ASSERT_EQ(cert->GetSubjectName(subject), NS_OK);
    NS_ConvertUTF16toUTF8 subject8(subject);
    EXPECT_NE(std::string(subject8.get()).find("CN=Quillmark test"), std::string::npos) << subject8.get();
    // Every GetCert is a reference of its own: dropping them leaves the certificate whole.
    {
      nsCERTCertificatePtr first(cert->GetCert());
      nsCERTCertificatePtr second(cert->GetCert());
      EXPECT_TRUE(first && second);
    }
    // Read again after both extra references are gone; had GetCert lent out the object's own
    // reference, the record would have been destroyed by now.
    ASSERT_EQ(cert->GetRawDER(raw), NS_OK);
    EXPECT_EQ(raw.Length(), der.size());
  }

  const struct {
    const char* mName;
    std::string mBytes;
    nsresult mExpected;
  } bad[] = {
      {"no bytes", "", NS_ERROR_INVALID_ARG},
      {"one byte short", der.substr(0, der.size() - 1), NS_ERROR_FAILURE},
      {"not DER at all", "certificate", NS_ERROR_FAILURE},
  };
  // The truncated row is cut from the good certificate, so its outer length promises one byte more
  // than the buffer holds.
  for (const auto& row : bad) {
    SCOPED_TRACE(row.mName);
    nsCOMPtr<nsIX509Cert> cert;
    EXPECT_EQ(NS_NewX509CertFromDER(reinterpret_cast<const uint8_t*>(row.mBytes.data()), row.mBytes.size(),
                                    getter_AddRefs(cert)),
              row.mExpected);
    EXPECT_FALSE(cert);
  }
  nsCOMPtr<nsIX509Cert> cert;
  EXPECT_EQ(NS_NewX509CertFromPEM(NS_LITERAL_CSTRING("no block here"), getter_AddRefs(cert)), NS_ERROR_FAILURE);
  // Both markers are present and the body isn't empty, so this input gets past the block search
  // and is refused only at the decoding step.
  EXPECT_EQ(NS_NewX509CertFromPEM(NS_LITERAL_CSTRING("-----BEGIN CERTIFICATE-----\n!!!\n-----END CERTIFICATE-----\n"),
                                  getter_AddRefs(cert)),
            NS_ERROR_FAILURE);
  EXPECT_FALSE(cert);
}

}  // namespace
