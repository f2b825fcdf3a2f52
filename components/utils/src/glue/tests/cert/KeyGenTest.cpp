// Key pairs: the curve-name table read by an outside parser, keys on the curves NSS makes here,
// and DSA domain parameters from PQG files, built in or of the requested size.
#include <cstring>

#include "CertTestSupport.h"

#include <secerr.h>
#include "nsLogCapture.h"

using namespace certtest;

namespace {

// Every name a key can be asked for, with the name openssl gives its curve.
const std::pair<const char*, const char*> kCurves[] = {
    {"sect163k1", "sect163k1"},   {"nistk163", "sect163k1"},    {"sect163r1", "sect163r1"},
    {"sect163r2", "sect163r2"},   {"nistb163", "sect163r2"},    {"sect193r1", "sect193r1"},
    {"sect193r2", "sect193r2"},   {"sect233k1", "sect233k1"},   {"nistk233", "sect233k1"},
    {"sect233r1", "sect233r1"},   {"nistb233", "sect233r1"},    {"sect239k1", "sect239k1"},
    {"sect283k1", "sect283k1"},   {"nistk283", "sect283k1"},    {"sect283r1", "sect283r1"},
    {"nistb283", "sect283r1"},    {"sect409k1", "sect409k1"},   {"nistk409", "sect409k1"},
    {"sect409r1", "sect409r1"},   {"nistb409", "sect409r1"},    {"sect571k1", "sect571k1"},
    {"nistk571", "sect571k1"},    {"sect571r1", "sect571r1"},   {"nistb571", "sect571r1"},
    {"secp160k1", "secp160k1"},   {"secp160r1", "secp160r1"},   {"secp160r2", "secp160r2"},
    {"secp192k1", "secp192k1"},   {"secp192r1", "prime192v1"},  {"nistp192", "prime192v1"},
    {"secp224k1", "secp224k1"},   {"secp224r1", "secp224r1"},   {"nistp224", "secp224r1"},
    {"secp256k1", "secp256k1"},   {"secp256r1", "prime256v1"},  {"nistp256", "prime256v1"},
    {"secp384r1", "secp384r1"},   {"nistp384", "secp384r1"},    {"secp521r1", "secp521r1"},
    {"nistp521", "secp521r1"},    {"prime192v1", "prime192v1"}, {"prime192v2", "prime192v2"},
    {"prime192v3", "prime192v3"}, {"prime239v1", "prime239v1"}, {"prime239v2", "prime239v2"},
    {"prime239v3", "prime239v3"}, {"c2pnb163v1", "c2pnb163v1"}, {"c2pnb163v2", "c2pnb163v2"},
    {"c2pnb163v3", "c2pnb163v3"}, {"c2pnb176v1", "c2pnb176v1"}, {"c2tnb191v1", "c2tnb191v1"},
    {"c2tnb191v2", "c2tnb191v2"}, {"c2tnb191v3", "c2tnb191v3"}, {"c2onb191v4", "c2onb191v4"},
    {"c2onb191v5", "c2onb191v5"}, {"c2pnb208w1", "c2pnb208w1"}, {"c2tnb239v1", "c2tnb239v1"},
    {"c2tnb239v2", "c2tnb239v2"}, {"c2tnb239v3", "c2tnb239v3"}, {"c2onb239v4", "c2onb239v4"},
    {"c2onb239v5", "c2onb239v5"}, {"c2pnb272w1", "c2pnb272w1"}, {"c2pnb304w1", "c2pnb304w1"},
    {"c2tnb359v1", "c2tnb359v1"}, {"c2pnb368w1", "c2pnb368w1"}, {"c2tnb431r1", "c2tnb431r1"},
    {"secp112r1", "secp112r1"},   {"secp112r2", "secp112r2"},   {"secp128r1", "secp128r1"},
    {"secp128r2", "secp128r2"},   {"sect113r1", "sect113r1"},   {"sect113r2", "sect113r2"},
    {"sect131r1", "sect131r1"},   {"sect131r2", "sect131r2"},
};

std::string Trim(const std::string& aText) {
  size_t end = aText.find_last_not_of(" \r\n");
  return end == std::string::npos ? std::string() : aText.substr(0, end + 1);
}

}  // namespace

class KeyGenTest : public CertTest {
 protected:
  // Base64 of the DER {P, Q, G} of fresh domain parameters made by openssl: a 1024-bit prime
  // and the 160-bit subprime that goes with it.
  std::string OpensslPqg1024(const std::string& aName) {
    const std::string pem = mScratch / (aName + ".pem");
    const std::string der = mScratch / (aName + ".der");
    qmtest::CommandResult made =
        qmtest::RunCommand({"openssl", "genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt",
                            "dsa_paramgen_bits:1024", "-pkeyopt", "dsa_paramgen_q_bits:160", "-out", pem});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    qmtest::CommandResult converted =
        qmtest::RunCommand({"openssl", "dsaparam", "-in", pem, "-outform", "DER", "-out", der});
    EXPECT_EQ(converted.exitCode, 0) << converted.err;
    qmtest::CommandResult encoded = qmtest::RunCommand({"openssl", "base64", "-A", "-in", der});
    EXPECT_EQ(encoded.exitCode, 0) << encoded.err;
    return Trim(encoded.out);
  }

  int PrimeBits(const KeyPair& aKey) {
    const SECItem& prime = aKey.mPublic->u.dsa.params.prime;
    unsigned start = 0;
    while (start < prime.len && prime.data[start] == 0) ++start;
    return int(8 * (prime.len - start));
  }

  // A self-signed certificate of aKey verifies with openssl, so the key and its parameters are
  // sound to an outside reader too.
  void ExpectOpensslVerifies(KeyPair& aKey, const std::string& aName, const char* aTextNeedle) {
    ReqDataStr cert = MakeSelfSigned(aKey, ("CN=" + aName).c_str(), true, 1);
    const std::string path = WriteScratch(aName + ".pem", cert);
    qmtest::CommandResult verified = qmtest::RunCommand({"openssl", "verify", "-CAfile", path, path});
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    qmtest::CommandResult text = qmtest::RunCommand({"openssl", "x509", "-noout", "-text", "-in", path});
    EXPECT_NE(text.out.find(aTextNeedle), std::string::npos) << text.out;
  }
};

TEST_F(KeyGenTest, CurveTableNamesTheStandardCurves) {
  REQUIRE_TOOL("openssl");
  // All encodings in one SEQUENCE, so that one asn1parse names every identifier.
  std::string body;
  for (const auto& [name, expected] : kCurves) {
    nsCertUtil::UniqueSECItem params = nsCertUtil::CurveParamsFromName(name);
    ASSERT_TRUE(params) << name;
    ASSERT_EQ(params->data[0], 0x06) << name;
    ASSERT_EQ(params->data[1], params->len - 2) << name;
    body.append(reinterpret_cast<char*>(params->data), params->len);
  }
  std::string der = "\x30\x82";
  der += char(body.size() >> 8);
  der += char(body.size() & 0xff);
  der += body;
  const std::string path = WriteScratch("curves.der", der);
  qmtest::CommandResult parsed = qmtest::RunCommand({"openssl", "asn1parse", "-inform", "DER", "-in", path});
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
  std::vector<std::string> names;
  size_t at = 0;
  while ((at = parsed.out.find("OBJECT", at)) != std::string::npos) {
    const size_t colon = parsed.out.find(':', at);
    const size_t end = parsed.out.find('\n', colon);
    names.push_back(Trim(parsed.out.substr(colon + 1, end - colon - 1)));
    at = end;
  }
  ASSERT_EQ(names.size(), std::size(kCurves));
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], kCurves[i].second) << kCurves[i].first;
}

TEST_F(KeyGenTest, UnknownCurveNamesAreReportedOnStandardError) {
  for (const char* name : {"NISTP256", "secp256r1 ", "", "curve25519"}) {
    SCOPED_TRACE(name);
    KeyPair key;
    PORT_SetError(0);
    const std::string err = CaptureStderr([&] { key = MakeKey(ecKey, 0, name); });
    EXPECT_FALSE(key.mPrivate);
    EXPECT_EQ(PORT_GetError(), SEC_ERROR_UNSUPPORTED_ELLIPTIC_CURVE);
    EXPECT_EQ(err, std::string("Unrecognized elliptic curve ") + name + "\n");
  }
  KeyPair none;
  PORT_SetError(0);
  const std::string err = CaptureStderr([&] { none = MakeKey(ecKey, 0, nullptr); });
  EXPECT_FALSE(none.mPrivate);
  EXPECT_EQ(PORT_GetError(), SEC_ERROR_UNSUPPORTED_ELLIPTIC_CURVE);
  EXPECT_NE(err.find("Unrecognized elliptic curve"), std::string::npos);
}

TEST_F(KeyGenTest, KeysComeOnTheNamedCurveOrNotAtAll) {
  int made = 0;
  for (const auto& curve : kCurves) {
    const char* name = curve.first;
    SCOPED_TRACE(name);
    KeyPair key;
    const std::string err = CaptureStderr([&] { key = MakeKey(ecKey, 0, name); });
    // A recognised name never writes the unknown-curve line, whether NSS makes the key or not.
    EXPECT_EQ(err, "");
    if (!key.mPrivate) continue;
    ++made;
    ASSERT_TRUE(key.mPublic);
    nsCertUtil::UniqueSECItem params = nsCertUtil::CurveParamsFromName(name);
    EXPECT_TRUE(SECITEM_ItemsAreEqual(&key.mPublic->u.ec.DEREncodedParams, params.get()));
  }
  // At least the three NIST prime curves, under both their names.
  EXPECT_GE(made, 6);
  for (const char* name : {"nistp256", "secp256r1", "nistp384", "secp384r1", "nistp521", "secp521r1"}) {
    EXPECT_TRUE(MakeKey(ecKey, 0, name).mPrivate) << name;
  }
}

TEST_F(KeyGenTest, EllipticCurveKeySignsCertificatesOpensslVerifies) {
  REQUIRE_TOOL("openssl");
  KeyPair key = MakeKey(ecKey, 0, "nistp256");
  ASSERT_TRUE(key);
  ExpectOpensslVerifies(key, "ec-p256", "ASN1 OID: prime256v1");
}

TEST_F(KeyGenTest, RsaKeyHasTheAskedSize) {
  REQUIRE_TOOL("openssl");
  KeyPair key = MakeRsaKey(2048);
  ASSERT_TRUE(key);
  ExpectOpensslVerifies(key, "rsa-2048", "Public-Key: (2048 bit)");
}

TEST_F(KeyGenTest, DsaWithoutFileNeverGivesASmallerKey) {
  REQUIRE_TOOL("openssl");
  KeyPair builtIn = MakeKey(dsaKey, 1024, nullptr);
  ASSERT_TRUE(builtIn);
  EXPECT_EQ(PrimeBits(builtIn), 1024);
  ExpectOpensslVerifies(builtIn, "dsa-builtin", "P:");

  // 2048 bits asked: 2048 bits answered, with domain parameters NSS made for it.
  KeyPair asked = MakeKey(dsaKey, 2048, nullptr);
  ASSERT_TRUE(asked);
  EXPECT_EQ(PrimeBits(asked), 2048);
  ExpectOpensslVerifies(asked, "dsa-2048", "Public-Key: (2048 bit)");

  // A size NSS cannot make fails rather than answering another size.
  EXPECT_FALSE(MakeKey(dsaKey, 1000, nullptr).mPrivate);
  EXPECT_FALSE(MakeKey(dsaKey, 0, nullptr).mPrivate);
}

TEST_F(KeyGenTest, DsaParametersComeFromThePqgFile) {
  REQUIRE_TOOL("openssl");
  const std::string set1024 = OpensslPqg1024("p1024");
  ASSERT_FALSE(set1024.empty());
  // openssl writes a 1024-bit prime as a 129-byte INTEGER (a leading zero): that must count as
  // 1024 bits.
  const std::string der = qmtest::ReadFile(mScratch / "p1024.der");
  ASSERT_GE(der.size(), 8u);
  ASSERT_EQ(der.substr(4, 4), std::string("\x02\x81\x81\x00", 4));

  struct Case {
    const char* mName;
    std::string mContent;
    int mSize;
    bool mFound;
  } cases[] = {
      {"only-1024-asked-2048", set1024, 2048, false},
      {"crlf-and-bad-first", "!!not base64!!," + set1024 + "\r\n", 1024, true},
      {"undecodable-first", "AAAA," + set1024, 1024, true},
      {"empty", "", 1024, false},
      {"newline-only", "\n", 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    const std::string path = WriteScratch(std::string(c.mName) + ".pqg", c.mContent);
    KeyPair key = MakeKey(dsaKey, c.mSize, path.c_str());
    EXPECT_EQ(bool(key.mPrivate), c.mFound);
    if (key.mPrivate) {
      EXPECT_EQ(PrimeBits(key), c.mSize);
      // The prime is the file's (the last 128 bytes of its INTEGER).
      const SECItem& prime = key.mPublic->u.dsa.params.prime;
      ASSERT_GE(prime.len, 128u);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(prime.data + prime.len - 128), 128), der.substr(8, 128));
    }
  }
}

TEST_F(KeyGenTest, UnreadablePqgFilesAreReported) {
  const std::string missing = mScratch / "missing.pqg";
  struct Case {
    std::string mPath;
    std::string mMessage;
  } cases[] = {
      {missing, "Failed to open PQG file " + missing},
      {mScratch.path(), "Failed to read PQG file " + mScratch.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mPath);
    nsLogCapture capture;
    EXPECT_FALSE(MakeKey(dsaKey, 1024, c.mPath.c_str()).mPrivate);
    EXPECT_EQ(capture.Count(c.mMessage), 1u);
  }
}

TEST_F(KeyGenTest, RefusesOtherKeyTypesAndMissingSlots) {
  for (KeyType type : {nullKey, dhKey, keaKey, fortezzaKey, rsaPssKey}) {
    EXPECT_FALSE(MakeKey(type, 2048, nullptr).mPrivate) << type;
  }
  std::unique_ptr<PK11SlotInfo> noSlot;
  SECKEYPublicKey* publicKey = nullptr;
  EXPECT_FALSE(nsCertUtil::GeneratePrivateKey(rsaKey, noSlot, 2048, 65537, nullptr, &publicKey, nullptr, nullptr));
  EXPECT_EQ(publicKey, nullptr);
}
