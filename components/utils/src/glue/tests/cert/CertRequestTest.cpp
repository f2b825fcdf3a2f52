// Requests and certificates as outside parsers read them, and the reading of request data.
#include <cstring>

#include <base64.h>

#include "CertTestSupport.h"

#include <secerr.h>

#include <ctime>
#include "nsLogCapture.h"

using namespace certtest;

namespace {

// Python that prints one line per extension of a request or certificate (PEM or DER file):
// "<name> critical=<bool> <value>", with the value in a form that tells the fields apart.
const char* kDescribeExtensions = R"PY(
import sys
from cryptography import x509
data = open(sys.argv[2], 'rb').read()
kind = sys.argv[1]
if kind == 'req':
    obj = x509.load_pem_x509_csr(data) if data.lstrip().startswith(b'-----') or b'-----BEGIN' in data else x509.load_der_x509_csr(data)
else:
    obj = x509.load_pem_x509_certificate(data) if b'-----BEGIN' in data else x509.load_der_x509_certificate(data)
lines = []
for ext in obj.extensions:
    v = ext.value
    if isinstance(v, x509.BasicConstraints):
        text = 'ca=%s pathlen=%s' % (v.ca, v.path_length)
    elif isinstance(v, x509.KeyUsage):
        bits = ['digital_signature', 'content_commitment', 'key_encipherment', 'data_encipherment', 'key_agreement', 'key_cert_sign', 'crl_sign']
        text = ','.join(b for b in bits if getattr(v, b))
    elif isinstance(v, x509.ExtendedKeyUsage):
        text = ','.join(o.dotted_string for o in v)
    elif isinstance(v, x509.SubjectAlternativeName):
        text = ','.join('%s:%s' % (type(n).__name__, n.value) for n in v)
    else:
        text = type(v).__name__
    lines.append('%s critical=%s %s' % (ext.oid._name, ext.critical, text))
# The order of the extensions themselves is not part of the profile.
for line in sorted(lines):
    print(line)
)PY";

}  // namespace

class CertRequestTest : public CertTest {};

TEST_F(CertRequestTest, CARequestCarriesTheCAProfileAndVerifies) {
  REQUIRE_TOOL("openssl");
  REQUIRE_PYTHON_CRYPTOGRAPHY();
  KeyPair key = MakeRsaKey();
  ASSERT_TRUE(key);
  ReqDataStr request = MakeRequest(key, "CN=Test Root,O=Quillmark Tests,C=DE", true, 1);
  ASSERT_TRUE(request.ascii);
  const std::string path = WriteScratch("ca.req", request);

  // The text form, preamble included, is what openssl reads.
  qmtest::CommandResult parsed = qmtest::RunCommand({"openssl", "req", "-verify", "-noout", "-text", "-in", path});
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
  EXPECT_NE(parsed.err.find("verify OK"), std::string::npos) << parsed.err;

  qmtest::CommandResult described = RunPython(kDescribeExtensions, {"req", path});
  ASSERT_EQ(described.exitCode, 0) << described.err;
  EXPECT_EQ(described.out,
            "basicConstraints critical=True ca=True pathlen=1\n"
            "keyUsage critical=False digital_signature,content_commitment,key_cert_sign\n");

  // The exact bytes: cA TRUE with path length 1, key usage 0xC4 with two unused bits.
  const std::string der = mScratch / "ca.der";
  ASSERT_EQ(qmtest::RunCommand({"openssl", "req", "-in", path, "-outform", "DER", "-out", der}).exitCode, 0);
  qmtest::CommandResult dump = qmtest::RunCommand({"openssl", "asn1parse", "-inform", "DER", "-in", der});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(dump.out.find("[HEX DUMP]:30060101FF020101\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("[HEX DUMP]:030202C4\n"), std::string::npos) << dump.out;
}

TEST_F(CertRequestTest, EndEntityRequestListsDnsNamesBeforeAddresses) {
  REQUIRE_TOOL("openssl");
  REQUIRE_PYTHON_CRYPTOGRAPHY();
  KeyPair key = MakeRsaKey();
  ASSERT_TRUE(key);
  NameTable dns({"www.example.test", "example.test"});
  NameTable ips({IpOctets("192.0.2.7"), IpOctets("2001:db8::1")});
  ReqDataStr request = MakeRequest(key, "CN=www.example.test", false, 0, dns, ips);
  ASSERT_FALSE(request.ascii);
  const std::string path = WriteScratch("server.der", request);

  qmtest::CommandResult parsed =
      qmtest::RunCommand({"openssl", "req", "-inform", "DER", "-verify", "-noout", "-in", path});
  EXPECT_EQ(parsed.exitCode, 0) << parsed.err;

  qmtest::CommandResult described = RunPython(kDescribeExtensions, {"req", path});
  ASSERT_EQ(described.exitCode, 0) << described.err;
  EXPECT_EQ(described.out,
            "basicConstraints critical=True ca=False pathlen=None\n"
            "extendedKeyUsage critical=False 1.3.6.1.5.5.7.3.1\n"
            "keyUsage critical=False digital_signature,key_encipherment,data_encipherment,key_agreement\n"
            "subjectAltName critical=False DNSName:www.example.test,DNSName:example.test,"
            "IPAddress:192.0.2.7,IPAddress:2001:db8::1\n");

  // The exact bytes of the extension values: basic constraints without cA and path length (an
  // empty SEQUENCE), key usage with three unused bits.
  qmtest::CommandResult dump = qmtest::RunCommand({"openssl", "asn1parse", "-inform", "DER", "-in", path});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(dump.out.find("[HEX DUMP]:3000\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("[HEX DUMP]:030203B8\n"), std::string::npos) << dump.out;
}

TEST_F(CertRequestTest, TextFormDescribesTheSubject) {
  KeyPair key = MakeRsaKey();
  ASSERT_TRUE(key);
  struct Case {
    const char* mSubject;
    const char* mPhone;
    int mAscii;
    const char* mPreamble;
  } cases[] = {
      {"CN=Only Name", nullptr, 1,
       "\nCertificate request data\nPhone: (not specified)\n\nCommon Name: Only Name\n"
       "Email: (not specified)\nOrganization: (not specified)\nState: (not specified)\n"
       "Country: (not specified)\n\n-----BEGIN NEW CERTIFICATE REQUEST-----\n"},
      // Any non-zero value asks for text, and the result says it is text.
      {"E=a@example.test,CN=Full,O=Org,ST=Bavaria,C=DE", "+49 89 1234", 2,
       "\nCertificate request data\nPhone: +49 89 1234\n\nCommon Name: Full\nEmail: a@example.test\n"
       "Organization: Org\nState: Bavaria\nCountry: DE\n\n-----BEGIN NEW CERTIFICATE REQUEST-----\n"},
      {"CN=Negative", nullptr, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mSubject);
    ReqDataStr request = MakeRequest(key, c.mSubject, true, c.mAscii, NameTable(), NameTable(), c.mPhone);
    EXPECT_TRUE(request.ascii);
    const std::string text = ToString(request);
    EXPECT_EQ(text.size(), strlen(request.data));
    if (c.mPreamble) {
      EXPECT_EQ(text.substr(0, strlen(c.mPreamble)), c.mPreamble);
    }
    EXPECT_TRUE(text.ends_with("\n-----END NEW CERTIFICATE REQUEST-----\n")) << text;
  }
}

TEST_F(CertRequestTest, CertificateHasTheFormOfItsRequest) {
  REQUIRE_TOOL("openssl");
  KeyPair key = MakeRsaKey();
  ASSERT_TRUE(key);
  for (int ascii : {1, 0}) {
    SCOPED_TRACE(ascii);
    ReqDataStr cert = MakeSelfSigned(key, "CN=Self,O=Quillmark Tests", true, ascii, 7);
    ASSERT_EQ(cert.ascii, ascii != 0);
    const std::string text = ToString(cert);
    if (ascii) {
      EXPECT_TRUE(text.starts_with("-----BEGIN CERTIFICATE-----\n")) << text;
      EXPECT_TRUE(text.ends_with("\n-----END CERTIFICATE-----\n")) << text;
    }
    const std::string path = WriteScratch(ascii ? "self.pem" : "self.der", cert);
    qmtest::CommandResult parsed = qmtest::RunCommand(
        {"openssl", "x509", "-inform", ascii ? "PEM" : "DER", "-noout", "-text", "-in", path});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    EXPECT_NE(parsed.out.find("Version: 3 (0x2)"), std::string::npos) << parsed.out;
    EXPECT_NE(parsed.out.find("Serial Number: 7 (0x7)"), std::string::npos) << parsed.out;
    EXPECT_NE(parsed.out.find("Issuer: O = Quillmark Tests, CN = Self"), std::string::npos) << parsed.out;
    EXPECT_NE(parsed.out.find("Subject: O = Quillmark Tests, CN = Self"), std::string::npos) << parsed.out;
    EXPECT_NE(parsed.out.find("sha256WithRSAEncryption"), std::string::npos) << parsed.out;
    if (ascii) {
      // A self-signed certificate verifies against itself.
      qmtest::CommandResult verified = qmtest::RunCommand({"openssl", "verify", "-CAfile", path, path});
      EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    }
  }
}

TEST_F(CertRequestTest, ValidityWarpsAndCountsInMonths) {
  REQUIRE_PYTHON_CRYPTOGRAPHY();
  KeyPair key = MakeRsaKey();
  ASSERT_TRUE(key);
  // The certificate's "now" lies between these two readings of the clock, whatever time the
  // making takes: no margin is assumed.
  const std::string before = std::to_string(std::time(nullptr));
  ReqDataStr cert = MakeSelfSigned(key, "CN=Warped", true, 1, 3, -1, 12);
  const std::string after = std::to_string(std::time(nullptr));
  const std::string path = WriteScratch("warped.pem", cert);
  // Month arithmetic on the broken-down UTC time, with a day past the month's end carried into
  // the next month.
  qmtest::CommandResult checked = RunPython(R"PY(
import sys, datetime, calendar
from cryptography import x509
c = x509.load_pem_x509_certificate(open(sys.argv[1], 'rb').read())
def add_months(t, n):
    m = t.year * 12 + (t.month - 1) + n
    y, mo = divmod(m, 12)
    mo += 1
    d = t.day
    dim = calendar.monthrange(y, mo)[1]
    if d > dim:
        d -= dim
        mo += 1
        if mo > 12:
            y, mo = y + 1, 1
    return t.replace(year=y, month=mo, day=d)
utc = lambda s: datetime.datetime.utcfromtimestamp(int(s))
earliest, latest = add_months(utc(sys.argv[2]), -1), add_months(utc(sys.argv[3]), -1)
nb, na = c.not_valid_before, c.not_valid_after
ok = earliest <= nb <= latest and na == add_months(nb, 12)
print(nb, na, earliest, latest)
sys.exit(0 if ok else 1)
)PY",
                                            {path, before, after});
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
}

TEST_F(CertRequestTest, RefusesValidityOutsideItsBounds) {
  KeyPair key = MakeRsaKey();
  ASSERT_TRUE(key);
  ReqDataStr request = MakeRequest(key, "CN=Bounds", true, 1);
  NameTable none;
  struct Case {
    int mWarp;
    int mValidity;
  } cases[] = {{0, 0}, {0, -12}, {0, 1201}, {-1201, 12}, {INT32_MAX, 12}, {0, INT32_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mWarp << " " << c.mValidity);
    SECKEYPrivateKey* signer = key.mPrivate.get();
    ReqDataStr out;
    EXPECT_EQ(nsCertUtil::CreateCert(CERT_GetDefaultCertDB(), mSlot, nullptr, request, out, &signer, nullptr,
                                     SEC_OID_SHA256, 1, c.mWarp, c.mValidity, none.tab(), none.tab(), 1, true),
              SECFailure);
    EXPECT_EQ(out.data, nullptr);
  }
}

TEST_F(CertRequestTest, SelfSigningFindsTheRequestsKeyOnTheSlot) {
  KeyPair key = MakeRsaKey();
  ASSERT_TRUE(key);
  ReqDataStr request = MakeRequest(key, "CN=Found Key", true, 0);
  SECKEYPrivateKey* found = nullptr;
  ReqDataStr cert;
  NameTable none;
  ASSERT_EQ(nsCertUtil::CreateCert(CERT_GetDefaultCertDB(), mSlot, nullptr, request, cert, &found, nullptr,
                                   SEC_OID_SHA256, 2, 0, 12, none.tab(), none.tab(), 1, true),
            SECSuccess);
  // The caller owns the key that was looked up.
  std::unique_ptr<SECKEYPrivateKey> owned(found);
  ASSERT_TRUE(owned);
  nsCertUtil::UniqueSECKEYPublicKey fromFound(SECKEY_ConvertToPublicKey(owned.get()));
  ASSERT_TRUE(fromFound);
  EXPECT_TRUE(SECITEM_ItemsAreEqual(&fromFound->u.rsa.modulus, &key.mPublic->u.rsa.modulus));
}

TEST_F(CertRequestTest, IssuedChainVerifiesForServers) {
  REQUIRE_TOOL("openssl");
  ReqDataStr ca = AddCA("test-ca", "CN=Test CA,O=Quillmark Tests");
  KeyPair key = MakeRsaKey();
  ASSERT_TRUE(key);
  NameTable dns({"localhost"});
  NameTable ips({IpOctets("127.0.0.1")});
  ReqDataStr leaf = Issue("test-ca", key, "CN=localhost,O=Quillmark Tests", false, 100, dns, ips);
  ASSERT_TRUE(leaf.ascii);
  const std::string caPath = WriteScratch("ca.pem", ca);
  const std::string leafPath = WriteScratch("leaf.pem", leaf);
  qmtest::CommandResult verified =
      qmtest::RunCommand({"openssl", "verify", "-purpose", "sslserver", "-CAfile", caPath, leafPath});
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  EXPECT_NE(verified.out.find(": OK"), std::string::npos) << verified.out;

  qmtest::CommandResult text = qmtest::RunCommand({"openssl", "x509", "-noout", "-text", "-in", leafPath});
  EXPECT_NE(text.out.find("Issuer: O = Quillmark Tests, CN = Test CA"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("DNS:localhost, IP Address:127.0.0.1"), std::string::npos) << text.out;
}

TEST_F(CertRequestTest, IssuerNameAndKeyComeFromTheSameCertificate) {
  REQUIRE_TOOL("openssl");
  // Two CA certificates under one nickname, same subject, different keys: an expired one and a
  // current one. Whichever NSS picks by the nickname must be the one whose key signs.
  ReqDataStr current = AddCA("twin-ca", "CN=Twin CA");
  KeyPair oldKey = MakeRsaKey();
  ASSERT_TRUE(oldKey);
  ReqDataStr expired = MakeSelfSigned(oldKey, "CN=Twin CA", true, 1, 9, -36, 12);
  {
    nsCertUtil::UniqueSECItem der;
    ASSERT_EQ(nsCertUtil::ReadDERFromData(expired, der), SECSuccess);
    nsCertUtil::UniqueCERTCertificate cert(
        CERT_NewTempCertificate(CERT_GetDefaultCertDB(), der.get(), nullptr, PR_FALSE, PR_TRUE));
    ASSERT_TRUE(cert);
    ASSERT_EQ(PK11_ImportCert(mSlot.get(), cert.get(), CK_INVALID_HANDLE, "twin-ca", PR_FALSE), SECSuccess);
  }
  KeyPair key = MakeRsaKey();
  ASSERT_TRUE(key);
  ReqDataStr leaf = Issue("twin-ca", key, "CN=leaf.example.test", false, 5, NameTable({"leaf.example.test"}));

  std::string pickedPem;
  {
    nsCertUtil::UniqueCERTCertificate picked(
        CERT_FindCertByNicknameOrEmailAddr(CERT_GetDefaultCertDB(), "twin-ca"));
    ASSERT_TRUE(picked);
    nsCertUtil::UniquePORTString body(BTOA_DataToAscii(picked->derCert.data, picked->derCert.len));
    pickedPem = "-----BEGIN CERTIFICATE-----\n" + std::string(body.get()) + "\n-----END CERTIFICATE-----\n";
  }
  const std::string pickedPath = WriteScratch("picked.pem", pickedPem);
  const std::string leafPath = WriteScratch("leaf.pem", leaf);
  qmtest::CommandResult verified = qmtest::RunCommand(
      {"openssl", "verify", "-no_check_time", "-partial_chain", "-CAfile", pickedPath, leafPath});
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
}

TEST_F(CertRequestTest, BadRequestsAreRefusedWithTheirMessages) {
  KeyPair key = MakeRsaKey();
  ASSERT_TRUE(key);
  ReqDataStr good = MakeRequest(key, "CN=Tampered", true, 0);
  std::string tampered = ToString(good);
  // Flip a byte inside the common name: the request still decodes, its signature no longer
  // verifies.
  const size_t at = tampered.find("Tampered");
  ASSERT_NE(at, std::string::npos);
  tampered[at] = 'X';

  struct Case {
    std::string mData;
    bool mAscii;
    const char* mMessage;
  } cases[] = {
      {tampered, false, "bad certificate request"},
      {"-----BEGIN NEW CERTIFICATE REQUEST-----", true, "input has header but no trailer"},
      {"-----BEGIN NEW CERTIFICATE REQUEST-----\nMIIB", true, "input has header but no trailer"},
      {"not a request", false, "SEC_ASN1DecodeItem Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mMessage);
    nsLogCapture capture;
    ReqDataStr request = FromString(c.mData, c.mAscii);
    ReqDataStr out;
    SECKEYPrivateKey* signer = key.mPrivate.get();
    NameTable none;
    EXPECT_EQ(nsCertUtil::CreateCert(CERT_GetDefaultCertDB(), mSlot, nullptr, request, out, &signer, nullptr,
                                     SEC_OID_SHA256, 1, 0, 12, none.tab(), none.tab(), 1, true),
              SECFailure);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(capture.Count(c.mMessage), 1u);
    EXPECT_EQ(capture.Count("bad certificate request"), 1u);
    EXPECT_EQ(capture.Count("unable to create cert"), 1u);
  }
}

TEST_F(CertRequestTest, ReadingTextStaysWithinItsLength) {
  KeyPair key = MakeRsaKey();
  ASSERT_TRUE(key);
  ReqDataStr armoured = MakeRequest(key, "CN=Bounded", true, 1);
  nsCertUtil::UniqueSECItem expected;
  ASSERT_EQ(nsCertUtil::ReadDERFromData(armoured, expected), SECSuccess);

  // The same text with its "-----END" line beyond len, and no NUL anywhere: the trailer must not
  // be found there.
  const std::string text = ToString(armoured);
  const size_t trailer = text.find("-----END");
  ASSERT_NE(trailer, std::string::npos);
  ReqDataStr cut = FromString(text, true);
  cut.data[text.size()] = '-';  // overwrite the terminator
  cut.len = uint32_t(trailer);
  nsCertUtil::UniqueSECItem der;
  nsLogCapture capture;
  EXPECT_EQ(nsCertUtil::ReadDERFromData(cut, der), SECFailure);
  EXPECT_EQ(capture.Count("input has header but no trailer"), 1u);
  EXPECT_FALSE(der);

  // A bare body (no armour) and armour with "\r" line ends read to the same DER.
  const size_t bodyStart = text.find('\n', text.find("-----BEGIN")) + 1;
  const std::string body = text.substr(bodyStart, trailer - bodyStart);
  std::string carriageReturns = "-----BEGIN X-----\r";
  for (char c : body) {
    if (c != '\n') carriageReturns += c;
  }
  carriageReturns += "-----END X-----\r";
  for (const std::string& variant : {body, carriageReturns}) {
    ReqDataStr input = FromString(variant, true);
    nsCertUtil::UniqueSECItem read;
    ASSERT_EQ(nsCertUtil::ReadDERFromData(input, read), SECSuccess);
    EXPECT_TRUE(SECITEM_ItemsAreEqual(read.get(), expected.get()));
  }
}

TEST_F(CertRequestTest, AnUnknownIssuerSaysSo) {
  KeyPair key = MakeRsaKey();
  ASSERT_TRUE(key);
  ReqDataStr request = MakeRequest(key, "CN=Orphan", false, 0);
  ReqDataStr out;
  OctetStrTab none;
  nsLogCapture capture;
  PORT_SetError(0);
  EXPECT_EQ(nsCertUtil::CreateCert(CERT_GetDefaultCertDB(), mSlot, "no-such-issuer", request, out, nullptr, nullptr,
                                   SEC_OID_SHA256, 7, 0, 12, none, none, 0, false),
            SECFailure);
  EXPECT_EQ(PORT_GetError(), SEC_ERROR_UNKNOWN_ISSUER);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(capture.Count("could not find certificate named \"no-such-issuer\""), 1u);
}

TEST_F(CertRequestTest, ProfileRefusesMalformedNameTables) {
  KeyPair key = MakeRsaKey();
  ASSERT_TRUE(key);
  std::unique_ptr<CERTName> subject(CERT_AsciiToName("CN=Tables"));
  OctetStrTab missingItems;
  missingItems.count = 2;  // and no items
  NameTable badAddress({std::string("\x7f\0\0", 3)});
  NameTable emptyName({std::string()});
  NameTable nulInside({"good.example", std::string("evil.example\0.good.example", 26)});
  NameTable none;
  const OctetStrTab* dnsCases[] = {&missingItems, &none.tab(), &emptyName.tab(), &nulInside.tab()};
  const OctetStrTab* ipCases[] = {&none.tab(), &badAddress.tab(), &none.tab(), &none.tab()};
  for (size_t i = 0; i < std::size(dnsCases); ++i) {
    SCOPED_TRACE(i);
    nsLogCapture capture;
    ReqDataStr out;
    PORT_SetError(0);
    EXPECT_EQ(nsCertUtil::CertReq(key.mPrivate.get(), key.mPublic.get(), rsaKey, SEC_OID_SHA256, subject, nullptr,
                                  0, *ipCases[i], *dnsCases[i], false, out),
              SECFailure);
    EXPECT_EQ(PORT_GetError(), SEC_ERROR_INVALID_ARGS);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(capture.Count("Problem creating SubjectAltName extension"), 1u);
  }
}
