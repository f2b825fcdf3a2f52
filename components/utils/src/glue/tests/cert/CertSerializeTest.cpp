// Certificates and their extensions as property bags, against certificates openssl makes at run
// time and reads back as text.
#include <arpa/inet.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "CertTestSupport.h"
#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIProperty.h"
#include "nsISimpleEnumerator.h"
#include "nsIVariant.h"
#include "nsIWritablePropertyBag2.h"

using namespace certtest;

namespace {

// ---- Reading the bags ----------------------------------------------------------------------

std::vector<std::string> Keys(nsIPropertyBag2* aBag) {
  // The names are sorted because the bag's own order is not part of the test. The sort goes by
  // bytes, so capitals come before small letters: "CRLSigner" stands before "certificateSigner".
  // Expected lists must be written in that order.
  std::vector<std::string> keys;
  nsCOMPtr<nsISimpleEnumerator> entries;
  EXPECT_EQ(aBag->GetEnumerator(getter_AddRefs(entries)), NS_OK);
  bool more = false;
  // EXPECT_EQ above records a failure but does not stop, so the loop checks entries for null
  // itself.
  while (entries && NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> entry;
    EXPECT_EQ(entries->GetNext(getter_AddRefs(entry)), NS_OK);
    nsCOMPtr<nsIProperty> property = do_QueryInterface(entry);
    // An entry that is not an nsIProperty leaves the name empty and still adds a key. It then
    // shows up as an extra "" in the comparison instead of vanishing.
    nsString name;
    if (property) property->GetName(name);
    keys.push_back(std::string(NS_ConvertUTF16toUTF8(name).get()));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Reads a property as UTF-8 text. The string is built from pointer and length, so a NUL inside the
// value would survive into the comparison. A failed read is recorded under the key's name and the
// test goes on.
std::string Text(nsIPropertyBag2* aBag, const char* aKey) {
  nsCString value;
  const nsresult rv = aBag->GetPropertyAsAUTF8String(NS_ConvertUTF8toUTF16(aKey), value);
  EXPECT_EQ(rv, NS_OK) << aKey;
  return std::string(value.get(), value.Length());
}

// A read that fails is reported and gives false. EXPECT_FALSE(Flag(...)) therefore passes cleanly
// only when the key is there and holds false; use Has to test that a key is absent.
bool Flag(nsIPropertyBag2* aBag, const char* aKey) {
  bool value = false;
  EXPECT_EQ(aBag->GetPropertyAsBool(NS_ConvertUTF8toUTF16(aKey), &value), NS_OK) << aKey;
  return value;
}

// Starts from 0 so that a failed read, which is recorded here, does not return an unset value.
uint32_t Number(nsIPropertyBag2* aBag, const char* aKey) {
  uint32_t value = 0;
  EXPECT_EQ(aBag->GetPropertyAsUint32(NS_ConvertUTF8toUTF16(aKey), &value), NS_OK) << aKey;
  return value;
}

// The signed counterpart of Number, used for the path length constraint.
int32_t Signed(nsIPropertyBag2* aBag, const char* aKey) {
  int32_t value = 0;
  EXPECT_EQ(aBag->GetPropertyAsInt32(NS_ConvertUTF8toUTF16(aKey), &value), NS_OK) << aKey;
  return value;
}

// Asks for presence without reading the value, so an absent key is an answer here and not a test
// failure as it is in Text, Flag and Number.
bool Has(nsIPropertyBag2* aBag, const char* aKey) {
  bool has = false;
  EXPECT_EQ(aBag->HasKey(NS_ConvertUTF8toUTF16(aKey), &has), NS_OK);
  return has;
}

// Reads a property as interface T. The getter hands back a reference that the caller owns;
// already_AddRefed passes it to the nsCOMPtr without counting it again, so wrapping raw in the
// usual way would leak. raw starts as null, so a call that writes nothing yields a null pointer.
template <class T>
nsCOMPtr<T> Child(nsIPropertyBag2* aBag, const char* aKey) {
  T* raw = nullptr;
  const nsresult rv =
      aBag->GetPropertyAsInterface(NS_ConvertUTF8toUTF16(aKey), NS_GET_IID(T), reinterpret_cast<void**>(&raw));
  EXPECT_EQ(rv, NS_OK) << aKey;
  return nsCOMPtr<T>{already_AddRefed<T>(raw)};
}

// Shorthand for the most frequent child type; nested bags are reached by chaining, as in
// Bag(Bag(issuer, "extensions"), "keyUsage").
nsCOMPtr<nsIPropertyBag2> Bag(nsIPropertyBag2* aBag, const char* aKey) { return Child<nsIPropertyBag2>(aBag, aKey); }

// The general-name bags of an array as "type=value" lines.
std::vector<std::string> Names(nsIArray* aArray) {
  std::vector<std::string> names;
  uint32_t length = 0;
  // A null array or a failing length gives an empty list. When the array comes from Child, a
  // failed read has already been recorded there, so the empty list does not hide it.
  if (!aArray || NS_FAILED(aArray->GetLength(&length))) return names;
  for (uint32_t i = 0; i < length; ++i) {
    nsIPropertyBag2* raw = nullptr;
    EXPECT_EQ(aArray->QueryElementAt(i, NS_GET_IID(nsIPropertyBag2), reinterpret_cast<void**>(&raw)), NS_OK);
    // Takes over the reference that QueryElementAt returned, without adding one.
    nsCOMPtr<nsIPropertyBag2> name{already_AddRefed<nsIPropertyBag2>(raw)};
    if (name) names.push_back(Text(name, "type") + "=" + Text(name, "value"));
  }
  return names;
}

// The elements of an array of variants as text, in array order; used for the list of key purposes.
// Null and failing arrays give an empty list, as in Names.
std::vector<std::string> Strings(nsIArray* aArray) {
  std::vector<std::string> strings;
  uint32_t length = 0;
  if (!aArray || NS_FAILED(aArray->GetLength(&length))) return strings;
  for (uint32_t i = 0; i < length; ++i) {
    nsIVariant* raw = nullptr;
    EXPECT_EQ(aArray->QueryElementAt(i, NS_GET_IID(nsIVariant), reinterpret_cast<void**>(&raw)), NS_OK);
    nsCOMPtr<nsIVariant> value{already_AddRefed<nsIVariant>(raw)};
    nsCString text;
    // An element without a variant still adds an empty string below, so the entries after it keep
    // their positions.
    if (value) {
      EXPECT_EQ(value->GetAsACString(text), NS_OK);
    }
    strings.push_back(std::string(text.get(), text.Length()));
  }
  return strings;
}

// ---- Reading openssl's text ----------------------------------------------------------------

std::string TrimText(const std::string& aText) {
  // Only blanks and newlines are stripped. Text made of nothing else has no first character to
  // find, and gives an empty string.
  const size_t begin = aText.find_first_not_of(" \n");
  const size_t end = aText.find_last_not_of(" \n");
  return begin == std::string::npos ? std::string() : aText.substr(begin, end - begin + 1);
}

// Cuts at each separator and trims the parts: "Certificate Sign, CRL Sign" cut at ", " gives two
// names. There is always at least one part, so empty text gives one empty string and not an empty
// list.
std::vector<std::string> Split(const std::string& aText, const std::string& aSeparator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = aText.find(aSeparator, start);
    parts.push_back(TrimText(aText.substr(start, at == std::string::npos ? std::string::npos : at - start)));
    // The last part has been added by now, so the loop ends after it and not before.
    if (at == std::string::npos) return parts;
    start = at + aSeparator.size();
  }
}

// What Extension found. If the heading does not occur, the defaults stand: not present, not
// critical, no lines. Tests that check mLines therefore also notice a missing extension.
struct OpensslExtension {
  bool mPresent = false;
  bool mCritical = false;
  std::vector<std::string> mLines;  // the value lines, trimmed
};

// One extension of "openssl x509 -text": its heading line ("X509v3 Key Usage: critical") and the
// more deeply indented lines under it.
OpensslExtension Extension(const std::string& aText, const std::string& aName) {
  OpensslExtension result;
  std::istringstream lines(aText);
  std::string line;
  // Column of the heading once it is found; the value lines are those that start further right.
  size_t indent = 0;
  while (std::getline(lines, line)) {
    const size_t first = line.find_first_not_of(' ');
    // Blank lines are skipped and do not end the value.
    if (first == std::string::npos) continue;
    // Once the heading is found, a line that is not indented deeper ends the extension: with the
    // heading at column 12 and values at column 16, the next heading at column 12 stops the loop.
    // Before that, the name has to start at the line's first visible character and be followed by
    // a colon, so "X509v3 Key Usage" does not match the line "X509v3 Extended Key Usage:".
    if (result.mPresent) {
      if (first <= indent) break;
      result.mLines.push_back(TrimText(line));
    } else if (line.compare(first, aName.size() + 1, aName + ":") == 0) {
      result.mPresent = true;
      // The search starts behind the name, so only the rest of the heading line can mark the
      // extension as critical.
      result.mCritical = line.find("critical", first + aName.size()) != std::string::npos;
      indent = first;
    }
  }
  return result;
}

// "AB:CD:EF" as bytes.
std::string HexBytes(const std::string& aColonHex) {
  // Each part must hold hex digits, since std::stoi throws on an empty part. "01:00:01" gives the
  // three bytes 01 00 01.
  std::string bytes;
  for (const std::string& pair : Split(aColonHex, ":")) bytes += char(std::stoi(pair, nullptr, 16));
  return bytes;
}

// The number text of a byte string: a signed decimal up to 4 bytes, else hex pairs and blanks.
std::string NumberText(const std::string& aBytes) {
  // Works out the expected text separately from the code under test, so that the two can be
  // compared.
  if (aBytes.size() <= 4) {
    // The value starts at -1 when the top bit of the first byte is set, which extends the sign.
    // For the single byte ff this gives -1 * 256 + 255 = -1; for 00 ff the start is 0 and the
    // result 255. An empty string gives 0. Four bytes fit easily into 64 bits, so nothing
    // overflows.
    int64_t value = aBytes.empty() ? 0 : (int8_t(aBytes[0]) < 0 ? -1 : 0);
    for (char c : aBytes) value = value * 256 + uint8_t(c);
    return std::to_string(value);
  }
  std::string text;
  char pair[4];
  for (char c : aBytes) {
    // Every pair but the first carries a leading blank, so the text has no blank at its end. The
    // buffer holds blank, two digits and the closing NUL. The cast through uint8_t keeps a
    // negative char from printing as eight digits.
    snprintf(pair, sizeof(pair), text.empty() ? "%02x" : " %02x", unsigned(uint8_t(c)));
    text += pair;
  }
  return text;
}

// An IP address in the text NSPR writes (the compressed IPv6 form, as inet_ntop writes it).
std::string CanonicalAddress(const std::string& aText) {
  // Sixteen bytes are enough for either family: IPv4 fills four of them, IPv6 all.
  unsigned char buffer[16];
  char out[64];
  // Parsing and writing again removes differences of spelling: "2001:DB8:0:0:0:0:0:1" becomes
  // "2001:db8::1". Text that neither family accepts comes back with a prefix, so the comparison
  // fails and shows it.
  if (inet_pton(AF_INET, aText.c_str(), buffer) == 1) return inet_ntop(AF_INET, buffer, out, sizeof(out));
  if (inet_pton(AF_INET6, aText.c_str(), buffer) == 1) return inet_ntop(AF_INET6, buffer, out, sizeof(out));
  return "bad address " + aText;
}

// openssl's names for the key usage bits, mapped to the boolean keys of our "keyUsage" bag. Tests
// walk the whole table, so they check the bits that must be false as well as those that must be
// true.
const std::map<std::string, std::string> kUsageKeys = {
    {"Digital Signature", "signing"},       {"Non Repudiation", "nonRepudiation"},
    {"Key Encipherment", "keyEncipherment"}, {"Data Encipherment", "dataEncipherment"},
    {"Key Agreement", "keyAgreement"},       {"Certificate Sign", "certificateSigner"},
    {"CRL Sign", "CRLSigner"},
};

// openssl's names for purposes whose names differ from ours, and the purposes openssl only shows
// as dotted text; the others read the same.
const std::map<std::string, std::string> kPurposeNames = {
    {"E-mail Protection", "E-mail protection"},
    {"Microsoft Encrypted File System", "Microsoft Encrypting File System"},
    {"Microsoft Smartcard Login", "Microsoft Smart Card Logon"},
    {"1.3.6.1.4.1.311.10.3.4.1", "Microsoft File Recovery"},
    {"1.3.6.1.4.1.311.21.6", "Microsoft Key Recovery Agent"},
};

// The extension rows of the fixtures, in openssl's configuration syntax.
const char* kExtensionConfig = R"CNF(
[leaf]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth, 1.2.3.4, msCodeInd, msCodeCom, emailProtection, msEFS, 1.3.6.1.4.1.311.10.3.4.1, msSmartcardLogin, 1.3.6.1.4.1.311.21.6
subjectKeyIdentifier = 01:00:01
authorityKeyIdentifier = keyid:always, issuer:always
subjectAltName = @names

[names]
DNS.1 = www.example.test
IP.1 = 2001:db8::1
dirName.1 = directory
otherName.1 = 1.3.6.1.4.1.311.20.2.3;UTF8:user@example.test
otherName.2 = 1.2.3.4;UTF8:not described
otherName.3 = 1.3.6.1.4.1.311.25.1;FORMAT:HEX,OCT:00112233445566778899aabbccddeeff
email.1 = someone@example.test
URI.1 = https://example.test/path
IP.2 = 192.0.2.1

[directory]
CN = Directory Name

[odd]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
subjectKeyIdentifier = DER:01:02:03
subjectAltName = @oddnames

[oddnames]
DNS.1 = odd.example.test
otherName.1 = 1.3.6.1.4.1.311.25.1;FORMAT:HEX,OCT:001122
otherName.2 = 1.3.6.1.4.1.311.20.2.3;IA5:not-utf8
IP.1 = 10.1.2.3
)CNF";

}  // namespace

// Fixture that makes certificates with openssl in the scratch directory and describes them with
// nsCertUtil. OpensslCA comes first and leaves a key and a PEM file; OpensslIssue signs with these
// by name. After that, OpensslText gives openssl's reading of a certificate, while Load and
// Describe give ours. An issuer counts as known only once the test has put it into the certificate
// database.
class CertSerializeTest : public CertTest {
 protected:
  void SetUp() override {
    CertTest::SetUp();
    // An ASSERT that fails in the base class only returns from that function, so the failure has
    // to be asked for here before the scratch directory is used.
    if (HasFatalFailure()) return;
    // openssl req wants a name section in its configuration even though each call passes the real
    // subject with -subj.
    qmtest::WriteFile(mScratch / "req.cnf", "[req]\ndistinguished_name=dn\nprompt=no\n[dn]\nCN=unused\n");
    qmtest::WriteFile(mScratch / "ext.cnf", kExtensionConfig);
    // An empty index is a fresh database for "openssl ca", which records there what it issues.
    qmtest::WriteFile(mScratch / "index.txt", "");
    // The serial file is read as hex: the first certificate issued in a test gets 0x1000, that is
    // 4096, and "openssl ca" then advances the file.
    qmtest::WriteFile(mScratch / "serial", "1000\n");
    // The policy requires a common name and admits an organization name. "openssl ca" drops
    // subject parts that its policy does not list, so a test that issues a certificate with other
    // parts must add them here.
    qmtest::WriteFile(mScratch / "ca.cnf",
                      "[ca]\ndefault_ca = fixture\n[fixture]\ndatabase = " + mScratch / "index.txt" +
                          "\nnew_certs_dir = " + mScratch.path() + "\nserial = " + mScratch / "serial" +
                          "\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                          "[any]\ncommonName = supplied\norganizationName = optional\n");
  }

  // Runs openssl and returns its standard output. A non-zero exit is recorded with the subcommand
  // and the error text but does not stop the test. aArgs must name a subcommand, since the message
  // reads aArgs[1].
  std::string Openssl(std::vector<std::string> aArgs) {
    aArgs.insert(aArgs.begin(), "openssl");
    qmtest::CommandResult result = qmtest::RunCommand(aArgs);
    EXPECT_EQ(result.exitCode, 0) << aArgs[1] << ": " << result.err;
    return result.out;
  }

  // A self-signed CA made by openssl: <aName>.key and <aName>.pem. aKey is the -newkey argument.
  void OpensslCA(const std::string& aName, const std::string& aSubject, const std::string& aKey = "rsa:2048",
                 std::vector<std::string> aExtra = {}) {
    // -nodes leaves the key file without a passphrase, so that later signing runs do not ask for
    // one. The fixed serial 0x1234 and path length 3 are expected by the tests: 0x1234 is shown as
    // "12:34" for a certificate and as 4660 in an authority key identifier.
    std::vector<std::string> args = {"req", "-x509", "-newkey", aKey, "-nodes", "-keyout", mScratch / (aName + ".key"),
                                     "-subj", aSubject, "-days", "3650", "-set_serial", "0x1234",
                                     "-config", mScratch / "req.cnf",
                                     "-addext", "basicConstraints=critical,CA:TRUE,pathlen:3",
                                     "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                                     "-addext", "subjectKeyIdentifier=hash",
                                     "-out", mScratch / (aName + ".pem")};
    // Extra arguments follow the fixed ones; the PSS test passes its signature options this way.
    args.insert(args.end(), aExtra.begin(), aExtra.end());
    Openssl(args);
  }

  // A certificate for a new RSA key, issued by the openssl CA aCA with the extension section
  // aSection and the given validity (openssl's YYYYMMDDHHMMSSZ).
  void OpensslIssue(const std::string& aCA, const std::string& aName, const std::string& aSubject,
                    const std::string& aSection, const std::string& aStart = "20200101000000Z",
                    const std::string& aEnd = "20990101000000Z") {
    // First a request with its own new key. It names only the subject; the extensions are chosen
    // at signing, from the section aSection of ext.cnf.
    Openssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", mScratch / (aName + ".key"), "-subj",
             aSubject, "-config", mScratch / "req.cnf", "-out", mScratch / (aName + ".csr")});
    // -batch answers the questions "openssl ca" would ask, and -notext keeps the readable dump out
    // of the output file, leaving only the PEM block. "openssl ca" is used here because it takes
    // explicit start and end dates.
    Openssl({"ca", "-batch", "-notext", "-config", mScratch / "ca.cnf", "-cert", mScratch / (aCA + ".pem"),
             "-keyfile", mScratch / (aCA + ".key"), "-in", mScratch / (aName + ".csr"), "-out",
             mScratch / (aName + ".pem"), "-startdate", aStart, "-enddate", aEnd, "-extfile",
             mScratch / "ext.cnf", "-extensions", aSection});
  }

  // openssl's reading of the same PEM file that Load reads, so both descriptions are of one
  // certificate.
  std::string OpensslText(const std::string& aName) {
    return Openssl({"x509", "-noout", "-text", "-in", mScratch / (aName + ".pem")});
  }

  ReqDataStr Pem(const std::string& aName) { return FromString(qmtest::ReadFile(mScratch / (aName + ".pem")), true); }

  // Decodes the PEM file and builds a certificate in memory that is not stored in the database.
  // Returns null if the text cannot be decoded, so callers assert on the result.
  nsCertUtil::UniqueCERTCertificate Load(const std::string& aName) {
    ReqDataStr pem = Pem(aName);
    nsCertUtil::UniqueSECItem der;
    EXPECT_EQ(nsCertUtil::ReadDERFromData(pem, der), SECSuccess) << aName;
    if (!der) return nullptr;
    // The last argument asks NSS to copy the DER bytes. That is necessary, because der frees its
    // buffer when this function returns while the certificate lives on. The PR_FALSE before it
    // makes the certificate temporary.
    return nsCertUtil::UniqueCERTCertificate(
        CERT_NewTempCertificate(CERT_GetDefaultCertDB(), der.get(), nullptr, PR_FALSE, PR_TRUE));
  }

  // Describes a certificate under its own subject. aCert must not be null, as the subject is taken
  // from it. With aWithIssuerDetails the issuers are described in full too, as far as they are
  // found; otherwise the issuer is only named.
  nsCOMPtr<nsIWritablePropertyBag2> Describe(CERTCertificate* aCert, bool aWithIssuerDetails = false) {
    nsCOMPtr<nsIWritablePropertyBag2> bag;
    EXPECT_EQ(nsCertUtil::serializeCert(&aCert->subject, aCert, aWithIssuerDetails, getter_AddRefs(bag)), NS_OK);
    return bag;
  }
};

TEST_F(CertSerializeTest, WithoutCertificateOnlyTheSubjectIsKnown) {
  std::unique_ptr<CERTName> name(CERT_AsciiToName("CN=Nobody"));
  nsCOMPtr<nsIWritablePropertyBag2> bag;
  // Issuer details are asked for, but without a certificate there is nothing to describe beyond
  // the name, so "known" is false and no other key appears.
  ASSERT_EQ(nsCertUtil::serializeCert(name.get(), nullptr, true, getter_AddRefs(bag)), NS_OK);
  EXPECT_EQ(Keys(bag), (std::vector<std::string>{"known", "subject"}));
  EXPECT_FALSE(Flag(bag, "known"));
  nsCOMPtr<nsIPropertyBag2> subject = Bag(bag, "subject");
  EXPECT_EQ(Keys(subject), std::vector<std::string>{"commonName"});
  EXPECT_EQ(Text(subject, "commonName"), "Nobody");

  // No subject name: refused, and the out-parameter is left as it was.
  nsIWritablePropertyBag2* untouched = reinterpret_cast<nsIWritablePropertyBag2*>(0x1);
  // The address 0x1 is only a marker that is compared and not followed. It is held in a raw
  // pointer because an nsCOMPtr would try to release it.
  EXPECT_EQ(nsCertUtil::serializeCert(nullptr, nullptr, false, &untouched), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(untouched, reinterpret_cast<nsIWritablePropertyBag2*>(0x1));
}

TEST_F(CertSerializeTest, NameBagHasEveryNamePartThatIsSet) {
  std::unique_ptr<CERTName> name(CERT_AsciiToName(
      "UID=jdoe,E=j.doe@example.test,DC=example,OU=Unit,O=Org,ST=Bavaria,L=M\xC3\xBCnchen,C=DE,CN=J. Doe"));
  ASSERT_TRUE(name);
  nsCOMPtr<nsIWritablePropertyBag2> bag;
  ASSERT_EQ(nsCertUtil::serializeCERTName(name.get(), getter_AddRefs(bag)), NS_OK);
  // A std::map is walked in key order, the same byte order in which Keys sorts, so the collected
  // keys can be compared with the bag's directly.
  const std::map<std::string, std::string> expected = {
      {"commonName", "J. Doe"},         {"countryName", "DE"},     {"localityName", "M\xC3\xBCnchen"},
      {"stateName", "Bavaria"},         {"orgName", "Org"},        {"orgUnitName", "Unit"},
      {"domainComponentName", "example"}, {"emailAddress", "j.doe@example.test"}, {"uid", "jdoe"},
  };
  std::vector<std::string> keys;
  for (const auto& [key, value] : expected) {
    keys.push_back(key);
    // The town is given as UTF-8 bytes and has to come back as the same bytes, which covers text
    // beyond ASCII.
    EXPECT_EQ(Text(bag, key.c_str()), value);
  }
  EXPECT_EQ(Keys(bag), keys);
}

TEST_F(CertSerializeTest, IssuedCertificateMatchesOpensslFieldByField) {
  REQUIRE_TOOL("openssl");
  OpensslCA("ca", "/C=DE/O=Fixture Org/CN=Fixture CA");
  OpensslIssue("ca", "leaf", "/CN=www.example.test/O=Fixture Org", "leaf");
  // The CA must be stored before Describe runs, or the issuer would be reported as not known and
  // without a nickname.
  ASSERT_EQ(nsCertUtil::AddCertToDB(Pem("ca"), "fixture-ca", "C,,"), SECSuccess);
  const std::string text = OpensslText("leaf");
  nsCertUtil::UniqueCERTCertificate leaf = Load("leaf");
  ASSERT_TRUE(leaf);
  nsCOMPtr<nsIWritablePropertyBag2> bag = Describe(leaf.get());
  ASSERT_TRUE(bag);

  // The full list of keys is compared, so an additional property fails the test as well as a
  // missing one.
  EXPECT_EQ(Keys(bag), (std::vector<std::string>{"extensions", "issuer", "known", "publicKey", "root",
                                                 "serialNumber", "signatureAlgorithm", "subject", "validity"}));
  EXPECT_TRUE(Flag(bag, "known"));
  EXPECT_FALSE(Flag(bag, "root"));
  EXPECT_NE(text.find("Serial Number: 4096 (0x1000)"), std::string::npos);
  // The certificate's own serial number is written as hex pairs with colons: 4096 is 0x1000, the
  // bytes 10 and 00.
  EXPECT_EQ(Text(bag, "serialNumber"), "10:00");
  EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos);
  EXPECT_EQ(Text(bag, "signatureAlgorithm"), "sha256WithRSA");
  nsCOMPtr<nsIPropertyBag2> subject = Bag(bag, "subject");
  EXPECT_EQ(Text(subject, "commonName"), "www.example.test");
  EXPECT_EQ(Text(subject, "orgName"), "Fixture Org");

  // Validity: openssl says "Jan  1 00:00:00 2020 GMT" and "Jan  1 00:00:00 2099 GMT".
  EXPECT_NE(text.find("Not Before: Jan  1 00:00:00 2020 GMT"), std::string::npos);
  EXPECT_NE(text.find("Not After : Jan  1 00:00:00 2099 GMT"), std::string::npos);
  nsCOMPtr<nsIPropertyBag2> validity = Bag(bag, "validity");
  // The same instants in ISO form, in UTC.
  EXPECT_EQ(Text(validity, "notBefore"), "2020-01-01T00:00:00Z");
  EXPECT_EQ(Text(validity, "notAfter"), "2099-01-01T00:00:00Z");
  // Depends on the clock of the machine: true from 2020 until the end of 2098.
  EXPECT_TRUE(Flag(validity, "valid"));

  nsCOMPtr<nsIPropertyBag2> publicKey = Bag(bag, "publicKey");
  EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos);
  EXPECT_EQ(Text(publicKey, "keyType"), "RSA");
  EXPECT_EQ(Number(publicKey, "keySize"), 2048u);

  // The issuer is in the database; without details it is named only.
  nsCOMPtr<nsIPropertyBag2> issuer = Bag(bag, "issuer");
  // Describe was called without issuer details, so there is no validity, key or extension entry
  // here although the issuer is in the database.
  EXPECT_EQ(Keys(issuer), (std::vector<std::string>{"known", "nickname", "root", "subject"}));
  EXPECT_TRUE(Flag(issuer, "known"));
  EXPECT_TRUE(Flag(issuer, "root"));
  EXPECT_EQ(Text(issuer, "nickname"), "fixture-ca");
  EXPECT_EQ(Text(Bag(issuer, "subject"), "commonName"), "Fixture CA");

  nsCOMPtr<nsIPropertyBag2> extensions = Bag(bag, "extensions");
  EXPECT_EQ(Keys(extensions), (std::vector<std::string>{"authKeyId", "basicConstraints", "extKeyUsage",
                                                        "keyUsage", "subjectAltName", "subjectKeyId"}));

  // Basic constraints: "CA:FALSE", not critical; no path length then.
  OpensslExtension constraints = Extension(text, "X509v3 Basic Constraints");
  ASSERT_EQ(constraints.mLines, std::vector<std::string>{"CA:FALSE"});
  nsCOMPtr<nsIPropertyBag2> basic = Bag(extensions, "basicConstraints");
  EXPECT_EQ(Keys(basic), (std::vector<std::string>{"critical", "isCA"}));
  EXPECT_FALSE(Flag(basic, "isCA"));
  // The expected value comes from openssl's text and not from a constant, so it follows the
  // configuration.
  EXPECT_EQ(Flag(basic, "critical"), constraints.mCritical);

  // Key usage: each bit openssl names, and only those.
  OpensslExtension usage = Extension(text, "X509v3 Key Usage");
  ASSERT_EQ(usage.mLines.size(), 1u);
  nsCOMPtr<nsIPropertyBag2> keyUsage = Bag(extensions, "keyUsage");
  // Checked against true on its own, because a heading that was not parsed would also leave
  // mCritical false.
  EXPECT_TRUE(usage.mCritical);
  EXPECT_EQ(Flag(keyUsage, "critical"), usage.mCritical);
  // The line reads "Digital Signature, Key Encipherment", so "signing" and "keyEncipherment" must
  // be true and the other five keys of the table present and false.
  std::vector<std::string> named = Split(usage.mLines[0], ", ");
  for (const auto& [opensslName, key] : kUsageKeys) {
    const bool set = std::find(named.begin(), named.end(), opensslName) != named.end();
    EXPECT_EQ(Flag(keyUsage, key.c_str()), set) << key;
  }

  // Extended key usage: openssl's names (ours where they differ) and dotted text, in order.
  OpensslExtension purposes = Extension(text, "X509v3 Extended Key Usage");
  ASSERT_EQ(purposes.mLines.size(), 1u);
  std::vector<std::string> expectedPurposes;
  for (const std::string& name : Split(purposes.mLines[0], ", ")) {
    auto renamed = kPurposeNames.find(name);
    expectedPurposes.push_back(renamed == kPurposeNames.end() ? name : renamed->second);
  }
  // Nine purposes are configured in the [leaf] section. The count makes sure openssl's line was
  // split as intended before it serves as the expected value.
  ASSERT_EQ(expectedPurposes.size(), 9u);
  EXPECT_EQ(expectedPurposes[1], "1.2.3.4");
  nsCOMPtr<nsIPropertyBag2> extKeyUsage = Bag(extensions, "extKeyUsage");
  EXPECT_EQ(Strings(Child<nsIArray>(extKeyUsage, "usages")), expectedPurposes);
  EXPECT_FALSE(Flag(extKeyUsage, "critical"));

  // Subject key identifier: three bytes 01:00:01 are a number.
  OpensslExtension ski = Extension(text, "X509v3 Subject Key Identifier");
  ASSERT_EQ(ski.mLines, std::vector<std::string>{"01:00:01"});
  // Three bytes are few enough for the decimal form: 01 00 01 is 65536 + 1.
  EXPECT_EQ(Text(Bag(extensions, "subjectKeyId"), "value"), "65537");

  // Authority key identifier: the CA's 20-byte key identifier, its name (a directory name, which
  // is not described, so an empty array) and its serial number.
  OpensslExtension aki = Extension(text, "X509v3 Authority Key Identifier");
  // With "always" for both parts in the configuration, openssl prints the key identifier, the
  // directory name and the serial number on a line each.
  ASSERT_EQ(aki.mLines.size(), 3u);
  ASSERT_EQ(aki.mLines[0].rfind("keyid:", 0), 0u);
  ASSERT_EQ(aki.mLines[1].rfind("DirName:", 0), 0u);
  ASSERT_EQ(aki.mLines[2], "serial:12:34");
  nsCOMPtr<nsIPropertyBag2> authKeyId = Bag(extensions, "authKeyId");
  EXPECT_EQ(Keys(authKeyId), (std::vector<std::string>{"critical", "issuer", "keyId", "serialNumber"}));
  // substr(6) removes "keyid:". Twenty bytes are more than four, so both sides are hex pairs with
  // blanks.
  EXPECT_EQ(Text(authKeyId, "keyId"), NumberText(HexBytes(aki.mLines[0].substr(6))));
  // Two digits and a blank for each of 20 bytes, less one blank: 59 characters.
  EXPECT_EQ(Text(authKeyId, "keyId").size(), 20u * 3 - 1);
  // Here the CA's serial number is number text and not colon pairs: the bytes 12 34 are 0x1234,
  // which is 4660.
  EXPECT_EQ(Text(authKeyId, "serialNumber"), "4660");
  // The key "issuer" must exist, since Child records a failure otherwise; only its list is empty.
  EXPECT_EQ(Names(Child<nsIArray>(authKeyId, "issuer")), std::vector<std::string>{});

  // Subject alternative names: every entry openssl reads that has a type of ours, in order; the
  // directory name and the other name of an unknown kind are left out. openssl cannot show the
  // domain GUID, so its text comes from the bytes configured above.
  OpensslExtension san = Extension(text, "X509v3 Subject Alternative Name");
  ASSERT_EQ(san.mLines.size(), 1u);
  std::vector<std::string> expectedNames;
  // The prefixes have to match openssl's text exactly, and each substr length is that of its
  // prefix, such as 11 for "IP Address:". An entry that matches none of them adds nothing; the
  // count below then shows whether too many were passed over.
  for (const std::string& entry : Split(san.mLines[0], ", ")) {
    if (entry.rfind("DNS:", 0) == 0) expectedNames.push_back("DNS Name=" + entry.substr(4));
    // openssl and NSPR spell IPv6 addresses differently, so openssl's text is brought to the
    // common form first.
    if (entry.rfind("IP Address:", 0) == 0) expectedNames.push_back("IP Address=" + CanonicalAddress(entry.substr(11)));
    if (entry.rfind("email:", 0) == 0) expectedNames.push_back("E-Mail Address=" + entry.substr(6));
    if (entry.rfind("URI:", 0) == 0) expectedNames.push_back("URI=" + entry.substr(4));
    if (entry.rfind("othername: UPN::", 0) == 0) expectedNames.push_back("Microsoft Principal Name=" + entry.substr(16));
    if (entry == "othername: 1.3.6.1.4.1.311.25.1::<unsupported>") {
      // A GUID stores its first three fields with the low byte first. The configured bytes
      // 00112233 4455 6677 therefore read 33221100-5544-7766, while the remaining eight bytes keep
      // their order.
      expectedNames.push_back("Microsoft Domain GUID={33221100-5544-7766-8899-aabbccddeeff}");
    }
  }
  ASSERT_EQ(expectedNames.size(), 7u) << san.mLines[0];
  nsCOMPtr<nsIPropertyBag2> altName = Bag(extensions, "subjectAltName");
  EXPECT_EQ(Names(Child<nsIArray>(altName, "names")), expectedNames);
  EXPECT_FALSE(Flag(altName, "critical"));
}

TEST_F(CertSerializeTest, CAExtensionsAndARootInDetail) {
  REQUIRE_TOOL("openssl");
  OpensslCA("ca", "/O=Fixture Org/CN=Detail CA");
  const std::string text = OpensslText("ca");
  nsCertUtil::UniqueCERTCertificate ca = Load("ca");
  ASSERT_TRUE(ca);
  // Issuer details are requested on purpose: a root is its own issuer, so following it would
  // describe the same certificate again.
  nsCOMPtr<nsIWritablePropertyBag2> bag = Describe(ca.get(), true);
  ASSERT_TRUE(bag);
  // A root has no issuer entry, even in detail.
  EXPECT_TRUE(Flag(bag, "root"));
  EXPECT_FALSE(Has(bag, "issuer"));
  EXPECT_TRUE(Has(bag, "validity"));

  nsCOMPtr<nsIPropertyBag2> extensions = Bag(bag, "extensions");
  OpensslExtension constraints = Extension(text, "X509v3 Basic Constraints");
  ASSERT_EQ(constraints.mLines, std::vector<std::string>{"CA:TRUE, pathlen:3"});
  nsCOMPtr<nsIPropertyBag2> basic = Bag(extensions, "basicConstraints");
  EXPECT_TRUE(Flag(basic, "isCA"));
  // The path length appears only for a CA that has one; the leaf in the test above has no such
  // key.
  EXPECT_EQ(Signed(basic, "pathLenConstraint"), 3);
  EXPECT_TRUE(constraints.mCritical);
  EXPECT_TRUE(Flag(basic, "critical"));

  // A 20-byte key identifier is hex text.
  OpensslExtension ski = Extension(text, "X509v3 Subject Key Identifier");
  ASSERT_EQ(ski.mLines.size(), 1u);
  std::string expected = ski.mLines[0];
  // Turns openssl's "AB:CD" into our "ab cd". The cast to uint8_t is needed because std::tolower
  // is undefined for negative values.
  std::transform(expected.begin(), expected.end(), expected.begin(),
                 [](char c) { return c == ':' ? ' ' : char(std::tolower(uint8_t(c))); });
  EXPECT_EQ(Text(Bag(extensions, "subjectKeyId"), "value"), expected);

  OpensslExtension usage = Extension(text, "X509v3 Key Usage");
  ASSERT_EQ(usage.mLines, std::vector<std::string>{"Certificate Sign, CRL Sign"});
  nsCOMPtr<nsIPropertyBag2> keyUsage = Bag(extensions, "keyUsage");
  for (const auto& [opensslName, key] : kUsageKeys) {
    // Every key of the table must be present, and just the two CA bits may be true.
    EXPECT_EQ(Flag(keyUsage, key.c_str()), key == "certificateSigner" || key == "CRLSigner") << key;
  }
}

TEST_F(CertSerializeTest, ExtensionsThatCannotBeDescribedAreLeftOut) {
  REQUIRE_TOOL("openssl");
  OpensslCA("ca", "/CN=Odd CA");
  OpensslIssue("ca", "odd", "/CN=odd.example.test", "odd");
  nsCertUtil::UniqueCERTCertificate odd = Load("odd");
  ASSERT_TRUE(odd);
  // The description as a whole must succeed; an extension that cannot be read costs only its own
  // entry.
  nsCOMPtr<nsIWritablePropertyBag2> bag = Describe(odd.get());
  ASSERT_TRUE(bag);
  nsCOMPtr<nsIPropertyBag2> extensions = Bag(bag, "extensions");
  // The key identifier's value is not an OCTET STRING: that extension goes, the others (openssl
  // adds the authority key identifier itself) stay.
  EXPECT_EQ(Keys(extensions),
            (std::vector<std::string>{"authKeyId", "basicConstraints", "keyUsage", "subjectAltName"}));
  // A GUID of 3 bytes and a principal name that is not UTF-8 are left out of the names.
  EXPECT_EQ(Names(Child<nsIArray>(Bag(extensions, "subjectAltName"), "names")),
            (std::vector<std::string>{"DNS Name=odd.example.test", "IP Address=10.1.2.3"}));
}

// "evil.example\0.good.example" must not reach a reader that stops at the NUL as a name of
// another host: such text names are refused one by one, the sound ones kept.
TEST_F(CertSerializeTest, TextNamesHoldingANulAreRefused) {
  nsCertUtil::UniquePLArenaPool arena(PORT_NewArena(DER_DEFAULT_CHUNKSIZE));
  ASSERT_TRUE(arena);
  // The length is given because a string built from the literal alone would end at the NUL: 12
  // characters, the NUL and 13 more make 26.
  const std::string evil("evil.example\0.good.example", 26);
  // One sound and one refused text for each of the three name types that carry text.
  struct {
    CERTGeneralNameType type;
    std::string text;
  } const rows[] = {{certDNSName, "good.example"}, {certDNSName, evil},
                    {certRFC822Name, "a@good.example"}, {certRFC822Name, std::string("a@evil\0.good", 13)},
                    {certURI, "https://good.example/"}, {certURI, std::string("https://evil\0.good/", 20)}};
  CERTGeneralName* head = nullptr;
  for (const auto& row : rows) {
    CERTGeneralName* name = PORT_ArenaZNew(arena.get(), CERTGeneralName);
    ASSERT_TRUE(name);
    name->type = row.type;
    // The name points into the row's string and copies nothing, so rows must outlive the list. It
    // does, being declared in the same function.
    name->name.other.data = reinterpret_cast<unsigned char*>(const_cast<char*>(row.text.data()));
    name->name.other.len = unsigned(row.text.size());
    // NSS keeps general names in a ring. This makes the name a ring of one; inserting before the
    // head in the next step then places it at the tail, so the list keeps the order of the rows.
    PR_INIT_CLIST(&name->l);
    if (head) PR_INSERT_BEFORE(&name->l, &head->l);
    else head = name;
    nsIWritablePropertyBag2* untouched = reinterpret_cast<nsIWritablePropertyBag2*>(0x1);
    nsIWritablePropertyBag2* out = untouched;
    // The expectation is derived from the text itself: a row is sound when it holds no NUL.
    const bool sound = row.text.find('\0') == std::string::npos;
    nsresult rv = nsCertUtil::serializeGeneralName(arena.get(), name, &out);
    EXPECT_EQ(rv, sound ? NS_OK : NS_ERROR_INVALID_ARG) << row.text;
    // A sound name returns a bag that this raw pointer owns, so it is released by hand. For a
    // refused name out must still be the marker 0x1, which must not be released.
    if (sound) NS_IF_RELEASE(out);
    else EXPECT_EQ(out, untouched);
  }
  nsCOMPtr<nsIArray> names;
  // The whole list converts without an error although three of its names were refused one at a
  // time above.
  ASSERT_EQ(nsCertUtil::serializeGeneralNames(arena.get(), head, getter_AddRefs(names)), NS_OK);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"DNS Name=good.example", "E-Mail Address=a@good.example",
                                                    "URI=https://good.example/"}));
}

TEST_F(CertSerializeTest, IssuersUpTheChain) {
  REQUIRE_TOOL("openssl");
  OpensslCA("ca", "/CN=Chain CA");
  OpensslIssue("ca", "leaf", "/CN=chain.example.test", "leaf");
  nsCertUtil::UniqueCERTCertificate leaf = Load("leaf");
  ASSERT_TRUE(leaf);

  // The issuer is not in the database: named, not known.
  nsCOMPtr<nsIWritablePropertyBag2> unknown = Describe(leaf.get(), true);
  ASSERT_TRUE(unknown);
  nsCOMPtr<nsIPropertyBag2> issuer = Bag(unknown, "issuer");
  EXPECT_EQ(Keys(issuer), (std::vector<std::string>{"known", "subject"}));
  EXPECT_FALSE(Flag(issuer, "known"));
  EXPECT_EQ(Text(Bag(issuer, "subject"), "commonName"), "Chain CA");

  // Once it is, and with details, the issuer is described in full.
  ASSERT_EQ(nsCertUtil::AddCertToDB(Pem("ca"), "chain-ca", "C,,"), SECSuccess);
  // The same leaf is described once more. Only the database has changed, so the issuer must be
  // looked up anew in each call.
  nsCOMPtr<nsIWritablePropertyBag2> known = Describe(leaf.get(), true);
  ASSERT_TRUE(known);
  issuer = Bag(known, "issuer");
  EXPECT_EQ(Keys(issuer), (std::vector<std::string>{"extensions", "known", "nickname", "publicKey", "root",
                                                    "serialNumber", "signatureAlgorithm", "subject", "validity"}));
  // The serial number OpensslCA gives each CA, which shows that the issuer's own certificate was
  // read.
  EXPECT_EQ(Text(issuer, "serialNumber"), "12:34");
}

TEST_F(CertSerializeTest, CertificatesThatIssuedEachOtherEndTheWalk) {
  REQUIRE_TOOL("openssl");
  // A is issued by B and B by A: a temporary self-signed B signs A, then A signs the B that is
  // stored.
  OpensslCA("b0", "/CN=Cycle B");
  // Only a request for A is made here; it is signed by the temporary B below.
  Openssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", mScratch / "a.key", "-subj", "/CN=Cycle A",
           "-config", mScratch / "req.cnf", "-out", mScratch / "a.csr"});
  const std::string caExt = mScratch / "caext.cnf";
  // The file has no section heading, so "openssl x509" takes the extensions from its default
  // section.
  qmtest::WriteFile(caExt, "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n");
  Openssl({"x509", "-req", "-in", mScratch / "a.csr", "-CA", mScratch / "b0.pem", "-CAkey", mScratch / "b0.key",
           "-set_serial", "10", "-days", "30", "-extfile", caExt, "-out", mScratch / "a.pem"});
  // The second B reuses the key and the subject of b0. A, which b0 signed, is therefore also
  // validly issued by the stored B, and that closes the circle.
  Openssl({"req", "-new", "-key", mScratch / "b0.key", "-subj", "/CN=Cycle B", "-config", mScratch / "req.cnf",
           "-out", mScratch / "b.csr"});
  Openssl({"x509", "-req", "-in", mScratch / "b.csr", "-CA", mScratch / "a.pem", "-CAkey", mScratch / "a.key",
           "-set_serial", "11", "-days", "30", "-extfile", caExt, "-out", mScratch / "b.pem"});
  // Both certificates are stored, so that each can be found as the other's issuer. The self-signed
  // b0 is left out; as a root it would end the chain early.
  ASSERT_EQ(nsCertUtil::AddCertToDB(Pem("a"), "cycle-a", "C,,"), SECSuccess);
  ASSERT_EQ(nsCertUtil::AddCertToDB(Pem("b"), "cycle-b", "C,,"), SECSuccess);
  nsCertUtil::UniqueCERTCertificate a(CERT_FindCertByNickname(CERT_GetDefaultCertDB(), "cycle-a"));
  ASSERT_TRUE(a);

  nsCOMPtr<nsIWritablePropertyBag2> bag = Describe(a.get(), true);
  ASSERT_TRUE(bag);
  nsCOMPtr<nsIPropertyBag2> b = Bag(bag, "issuer");
  EXPECT_EQ(Text(b, "nickname"), "cycle-b");
  // B is one step up and not yet on the path, so it is described in full.
  EXPECT_TRUE(Has(b, "validity"));
  // Back at A, which is already on the path: known, without detail, and the walk ends.
  nsCOMPtr<nsIPropertyBag2> again = Bag(b, "issuer");
  // A bag without "issuer" gives a reader nothing further to follow, so the description is finite.
  EXPECT_EQ(Keys(again), (std::vector<std::string>{"known", "nickname", "root", "subject"}));
  EXPECT_EQ(Text(again, "nickname"), "cycle-a");
}

TEST_F(CertSerializeTest, LongChainsAreDescribedInDetailToABound) {
  // root, then 11 intermediate CAs, then the leaf: only 8 issuers above the leaf get details.
  AddCA("level0", "CN=Level 0");
  // Holds the key pairs until the test ends, so no issuing key is dropped before the next level is
  // signed with it.
  std::vector<KeyPair> keys;
  // Each level is signed by the one before, named by its nickname, and stored before the next is
  // made. The serial numbers run from 101 to 111, so they stay distinct.
  for (int level = 1; level <= 11; ++level) {
    keys.push_back(MakeKey(ecKey, 0, "nistp256"));
    const std::string name = "level" + std::to_string(level);
    ReqDataStr cert = Issue(("level" + std::to_string(level - 1)).c_str(), keys.back(),
                            ("CN=Level " + std::to_string(level)).c_str(), true, uint32_t(100 + level));
    ASSERT_EQ(nsCertUtil::AddCertToDB(cert, name.c_str(), "C,,"), SECSuccess);
  }
  keys.push_back(MakeKey(ecKey, 0, "nistp256"));
  ReqDataStr leafText = Issue("level11", keys.back(), "CN=deep.example.test", false, 200);
  nsCertUtil::UniqueSECItem der;
  ASSERT_EQ(nsCertUtil::ReadDERFromData(leafText, der), SECSuccess);
  nsCertUtil::UniqueCERTCertificate leaf(
      CERT_NewTempCertificate(CERT_GetDefaultCertDB(), der.get(), nullptr, PR_FALSE, PR_TRUE));
  ASSERT_TRUE(leaf);

  // Starts at the leaf's own bag and climbs through "issuer". The leaf is not counted, as counting
  // begins after the first step.
  nsCOMPtr<nsIPropertyBag2> level = Describe(leaf.get(), true);
  int detailed = 0;
  // The loop normally ends by itself. Levels 11 down to 4 have details, which makes 8; level 3 is
  // only named and has no issuer, so the ninth step is the last. The limit of 12, the number of
  // CAs, keeps a faulty description from looping longer.
  for (int depth = 0; depth < 12 && level && Has(level, "issuer"); ++depth) {
    level = Bag(level, "issuer");
    if (Has(level, "validity")) ++detailed;
  }
  EXPECT_EQ(detailed, 8);
  // level is now the first issuer beyond the bound: found in the database, but without detail and
  // without an issuer of its own.
  ASSERT_TRUE(level);
  EXPECT_TRUE(Flag(level, "known"));
  EXPECT_FALSE(Has(level, "validity"));
  EXPECT_FALSE(Has(level, "issuer"));
}

TEST_F(CertSerializeTest, PublicKeysBySizeAndCurve) {
  REQUIRE_TOOL("openssl");
  // A row gives the -newkey argument and the expected description. mName serves as file name and
  // as common name.
  struct Case {
    const char* mName;
    const char* mKey;
    const char* mType;
    uint32_t mSize;  // 0: no "keySize"
  } cases[] = {
      {"rsa", "rsa:2048", "RSA", 2048},
      {"p256", "ec:p256.param", "ECDSA", 256},
      {"b163", "ec:b163.param", "ECDSA", 163},
      // A curve outside the size table: the key is still described, without a size.
      {"p239", "ec:p239.param", "ECDSA", 0},
      {"dsa", "dsa:dsa.param", "DSA", 0},
  };
  // The parameter files must exist before the loop, because the EC and DSA rows name them in their
  // -newkey arguments.
  Openssl({"ecparam", "-name", "prime256v1", "-out", mScratch / "p256.param"});
  Openssl({"ecparam", "-name", "sect163k1", "-out", mScratch / "b163.param"});
  Openssl({"ecparam", "-name", "prime239v1", "-out", mScratch / "p239.param"});
  Openssl({"genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024", "-pkeyopt",
           "dsa_paramgen_q_bits:160", "-out", mScratch / "dsa.param"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    std::string key = c.mKey;
    const size_t colon = key.find(':');
    // Puts the scratch directory in front of the file name: "ec:p256.param" becomes "ec:", the
    // directory, then "p256.param". "rsa:2048" names no file and passes unchanged.
    if (key.find(".param") != std::string::npos) key = key.substr(0, colon + 1) + mScratch / key.substr(colon + 1);
    OpensslCA(c.mName, std::string("/CN=") + c.mName, key);
    const std::string text = OpensslText(c.mName);
    nsCertUtil::UniqueCERTCertificate cert = Load(c.mName);
    ASSERT_TRUE(cert);
    nsCOMPtr<nsIWritablePropertyBag2> bag = Describe(cert.get());
    ASSERT_TRUE(bag);
    nsCOMPtr<nsIPropertyBag2> publicKey = Bag(bag, "publicKey");
    EXPECT_EQ(Text(publicKey, "keyType"), c.mType);
    if (c.mSize) {
      // openssl has to report the same size, so a wrong number in the table is noticed as well.
      EXPECT_NE(text.find("Public-Key: (" + std::to_string(c.mSize) + " bit)"), std::string::npos);
      EXPECT_EQ(Number(publicKey, "keySize"), c.mSize);
    } else {
      // A size that is not known must be left out, not reported as 0.
      EXPECT_FALSE(Has(publicKey, "keySize"));
    }
  }
}

TEST_F(CertSerializeTest, SignatureOutsideTheTableIsLeftOutOnly) {
  REQUIRE_TOOL("openssl");
  // The key is an ordinary RSA key; only the self-signature uses PSS padding. Key type and
  // signature algorithm can thus be checked apart from each other.
  OpensslCA("pss", "/CN=PSS Signed", "rsa:2048", {"-sigopt", "rsa_padding_mode:pss", "-sha256"});
  // Makes sure that openssl really signed with PSS. Otherwise the missing entry below would prove
  // nothing.
  ASSERT_NE(OpensslText("pss").find("Signature Algorithm: rsassaPss"), std::string::npos);
  nsCertUtil::UniqueCERTCertificate cert = Load("pss");
  ASSERT_TRUE(cert);
  nsCOMPtr<nsIWritablePropertyBag2> bag = Describe(cert.get());
  ASSERT_TRUE(bag);
  EXPECT_FALSE(Has(bag, "signatureAlgorithm"));
  EXPECT_EQ(Text(Bag(bag, "publicKey"), "keyType"), "RSA");
  EXPECT_TRUE(Has(bag, "extensions"));
}

TEST_F(CertSerializeTest, ExpiredCertificateIsNotValid) {
  REQUIRE_TOOL("openssl");
  OpensslCA("ca", "/CN=Old CA");
  // Both dates lie in the past, and the end is at noon, so the time of day is checked along with
  // the date.
  OpensslIssue("ca", "old", "/CN=old.example.test", "leaf", "20000101000000Z", "20100101120000Z");
  nsCertUtil::UniqueCERTCertificate old = Load("old");
  ASSERT_TRUE(old);
  nsCOMPtr<nsIWritablePropertyBag2> bag = Describe(old.get());
  ASSERT_TRUE(bag);
  nsCOMPtr<nsIPropertyBag2> validity = Bag(bag, "validity");
  EXPECT_EQ(Text(validity, "notBefore"), "2000-01-01T00:00:00Z");
  EXPECT_EQ(Text(validity, "notAfter"), "2010-01-01T12:00:00Z");
  // The dates are still described in full; only the flag changes.
  EXPECT_FALSE(Flag(validity, "valid"));
}

TEST_F(CertSerializeTest, OurOwnCertificatesReadBack) {
  // What the toolkit makes, it describes: the profile of a CA and of an end entity.
  AddCA("own-ca", "CN=Own CA");
  KeyPair key = MakeKey(ecKey, 0, "nistp384");
  ASSERT_TRUE(key);
  // An end entity with serial number 7, one DNS name and one IP address; the address is passed as
  // its octets.
  ReqDataStr leafText = Issue("own-ca", key, "CN=own.example.test", false, 7, NameTable({"own.example.test"}),
                              NameTable({IpOctets("::1")}));
  nsCertUtil::UniqueSECItem der;
  ASSERT_EQ(nsCertUtil::ReadDERFromData(leafText, der), SECSuccess);
  nsCertUtil::UniqueCERTCertificate leaf(
      CERT_NewTempCertificate(CERT_GetDefaultCertDB(), der.get(), nullptr, PR_FALSE, PR_TRUE));
  ASSERT_TRUE(leaf);
  nsCOMPtr<nsIWritablePropertyBag2> bag = Describe(leaf.get(), true);
  ASSERT_TRUE(bag);
  // The signature algorithm follows the issuer's key and the public key the leaf's own, so an RSA
  // signature on a certificate for an EC key is right.
  EXPECT_EQ(Text(bag, "signatureAlgorithm"), "sha256WithRSA");
  nsCOMPtr<nsIPropertyBag2> publicKey = Bag(bag, "publicKey");
  EXPECT_EQ(Text(publicKey, "keyType"), "ECDSA");
  EXPECT_EQ(Number(publicKey, "keySize"), 384u);
  nsCOMPtr<nsIPropertyBag2> extensions = Bag(bag, "extensions");
  // No key identifiers are expected, unlike in the certificates openssl issues above.
  EXPECT_EQ(Keys(extensions), (std::vector<std::string>{"basicConstraints", "extKeyUsage", "keyUsage", "subjectAltName"}));
  EXPECT_EQ(Strings(Child<nsIArray>(Bag(extensions, "extKeyUsage"), "usages")),
            std::vector<std::string>{"TLS Web Server Authentication"});
  EXPECT_EQ(Names(Child<nsIArray>(Bag(extensions, "subjectAltName"), "names")),
            (std::vector<std::string>{"DNS Name=own.example.test", "IP Address=::1"}));

  // Details were requested and the CA is in the database, so its extensions can be read through
  // the leaf's bag.
  nsCOMPtr<nsIPropertyBag2> issuer = Bag(bag, "issuer");
  nsCOMPtr<nsIPropertyBag2> caConstraints = Bag(Bag(issuer, "extensions"), "basicConstraints");
  EXPECT_TRUE(Flag(caConstraints, "isCA"));
  EXPECT_EQ(Signed(caConstraints, "pathLenConstraint"), 1);
  EXPECT_TRUE(Flag(caConstraints, "critical"));
  nsCOMPtr<nsIPropertyBag2> caUsage = Bag(Bag(issuer, "extensions"), "keyUsage");
  // All seven usage keys and "critical" are present whatever their value; the checks below tell
  // the set bits from the clear ones.
  EXPECT_EQ(Keys(caUsage), (std::vector<std::string>{"CRLSigner", "certificateSigner", "critical", "dataEncipherment",
                                                     "keyAgreement", "keyEncipherment", "nonRepudiation", "signing"}));
  EXPECT_TRUE(Flag(caUsage, "signing"));
  EXPECT_TRUE(Flag(caUsage, "nonRepudiation"));
  EXPECT_TRUE(Flag(caUsage, "certificateSigner"));
  EXPECT_FALSE(Flag(caUsage, "keyEncipherment"));
  EXPECT_FALSE(Flag(caUsage, "CRLSigner"));
}

TEST(CertNumberText, ShortNumbersAreDecimalLongOnesHex) {
  // Inputs that hold a NUL are built with an explicit length, as the literal alone would end
  // there. The rows cover the sign bit, a leading zero byte that keeps ff positive, and the step
  // from four bytes to five, where decimal gives way to hex.
  struct Case {
    std::string mBytes;
    const char* mText;
  } cases[] = {
      {"", "0"},
      {std::string("\x01\x00\x01", 3), "65537"},
      {"\xff", "-1"},
      {std::string("\x80\x00\x00\x00", 4), "-2147483648"},
      {std::string("\x00\xff", 2), "255"},
      {std::string("\x01\x02\x03\x04\xab", 5), "01 02 03 04 ab"},
  };
  for (const Case& c : cases) {
    // The item borrows the row's bytes; nothing here frees them. const_cast is needed only because
    // SECItem has no const form.
    SECItem item = {siBuffer, reinterpret_cast<unsigned char*>(const_cast<char*>(c.mBytes.data())),
                    unsigned(c.mBytes.size())};
    nsCString text;
    nsCertUtil::ItemToNumberText(item, text);
    EXPECT_STREQ(text.get(), c.mText);
  }
}

TEST(CertDottedText, EncodingsAndRefusals) {
  // The first sub-identifier packs two arcs as 40 times the first plus the second: 2b is 43,
  // giving "1.3". The first arc is at most 2, so 88 37, which is 8 * 128 + 55 = 1079, gives 2 and
  // 1079 - 80 = 999. The largest accepted value is 4294967295, and less 80 that is the 4294967215
  // in the table.
  struct Case {
    std::string mBytes;
    const char* mText;  // null: refused
  } cases[] = {
      {"\x2b\x06\x01\x05\x05\x07\x03\x01", "1.3.6.1.5.5.7.3.1"},
      {"\x2a\x03\x04", "1.2.3.4"},
      {std::string("\x00", 1), "0.0"},
      {"\x88\x37", "2.999"},                      // a first arc above 2 × 40
      {"\x8f\xff\xff\xff\x7f", "2.4294967215"},   // 32 bits exactly
      {"", nullptr},
      {"\x80\x01", nullptr},                      // a sub-identifier starting with 0x80
      {"\x2b\x80\x01", nullptr},
      {"\x90\x80\x80\x80\x00", nullptr},          // above 32 bits
      {"\x2b\x86", nullptr},                      // the last byte says more follows
      {std::string(151, '\x7f'), nullptr},        // beyond 300 characters
  };
  for (const Case& c : cases) {
    SECItem item = {siBuffer, reinterpret_cast<unsigned char*>(const_cast<char*>(c.mBytes.data())),
                    unsigned(c.mBytes.size())};
    nsCString text;
    const bool ok = nsCertUtil::OidToDottedText(item, text);
    // The failure message shows the input's length, since the bytes themselves are mostly not
    // printable.
    EXPECT_EQ(ok, c.mText != nullptr) << c.mBytes.size();
    // The text is compared only when the conversion was expected to work and did; for a refused
    // input only the return value counts.
    if (c.mText && ok) {
      EXPECT_STREQ(text.get(), c.mText);
    }
  }
}
