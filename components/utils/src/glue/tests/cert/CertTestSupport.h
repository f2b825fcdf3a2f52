// Shared fixture of the certificate toolkit's tests: a fresh NSS database per test and helpers
// that make keys, requests and certificates and hand them to outside tools.
#ifndef CertTestSupport_h
#define CertTestSupport_h

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "nsCertUtil.h"
#include "nsCertUtilInternal.h"

namespace certtest {

// Byte strings that stay alive with the OctetStrTab pointing at them.
class NameTable {
 public:
  NameTable() = default;
  explicit NameTable(std::vector<std::string> aEntries);
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
  const OctetStrTab& tab() const { return mTab; }

 private:
  std::vector<std::string> mBytes;
  std::vector<OctetStr> mItems;
  OctetStrTab mTab;
};

// The 4 or 16 octets of a textual IPv4 or IPv6 address.
std::string IpOctets(const char* aText);

struct KeyPair {
  std::unique_ptr<SECKEYPrivateKey> mPrivate;
  nsCertUtil::UniqueSECKEYPublicKey mPublic;
  explicit operator bool() const { return mPrivate && mPublic; }
};

std::string ToString(const ReqDataStr& aData);
ReqDataStr FromString(const std::string& aData, bool aAscii);

// The text a program wrote to standard error while aCall ran.
std::string CaptureStderr(const std::function<void()>& aCall);

// Whether an outside tool is here; tests that need it skip without it.
#define REQUIRE_TOOL(name)                                                          \
  do {                                                                              \
    QM_REQUIRE_PROGRAM(name);                                                       \
  } while (0)

#define REQUIRE_PYTHON_CRYPTOGRAPHY()                                                        \
  do {                                                                                       \
    QM_REQUIRE(certtest::HavePythonCryptography(),                                           \
               "/usr/bin/python3 with the cryptography module is not installed");            \
  } while (0)
bool HavePythonCryptography();

// Runs a Python script with /usr/bin/python3 (Debian's modules live there); the script's
// arguments follow it.
qmtest::CommandResult RunPython(const std::string& aScript, const std::vector<std::string>& aArgs = {});

class CertTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Shuts NSS down, failing the test when something still holds an NSS object, so that outside
  // tools can open the database.
  void ShutdownNss();
  std::string DbArg() const { return "sql:" + mDb.path(); }

  KeyPair MakeRsaKey(int aBits = 2048);
  KeyPair MakeKey(KeyType aType, int aSize, const char* aPqgOrCurve);

  // A request for aKey and the subject aSubject ("CN=...,O=..."), SHA-256.
  ReqDataStr MakeRequest(const KeyPair& aKey, const char* aSubject, bool aIsCA, int aAscii,
                         const NameTable& aDns = NameTable(), const NameTable& aIps = NameTable(),
                         const char* aPhone = nullptr);
  // A self-signed certificate of aKey, in the form of aAscii.
  ReqDataStr MakeSelfSigned(KeyPair& aKey, const char* aSubject, bool aIsCA, int aAscii,
                            uint32_t aSerial = 1, int aWarpMonths = 0, int aValidityMonths = 12);
  // A certificate for aKey issued by the certificate named aIssuer in the database.
  ReqDataStr Issue(const char* aIssuer, const KeyPair& aKey, const char* aSubject, bool aIsCA,
                   uint32_t aSerial, const NameTable& aDns = NameTable(), const NameTable& aIps = NameTable());

  // A self-signed CA stored under aNickname with aTrust; its key pair stays in the database.
  ReqDataStr AddCA(const char* aNickname, const char* aSubject, const char* aTrust = "CT,C,C");

  // Writes aData to a file of the test's scratch folder and answers its path.
  std::string WriteScratch(const std::string& aName, const std::string& aData);
  std::string WriteScratch(const std::string& aName, const ReqDataStr& aData) {
    return WriteScratch(aName, ToString(aData));
  }

  qmtest::TempDir mDb;
  qmtest::TempDir mScratch;
  std::unique_ptr<PK11SlotInfo> mSlot;
  bool mNssUp = false;
};

}  // namespace certtest

#endif
