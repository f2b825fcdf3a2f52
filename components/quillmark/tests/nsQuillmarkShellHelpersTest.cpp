// The service's desktop helpers: paths and URLs, the home folder, the file manager, default
// programs, the trash, certificate keys, blob paths, outside entries and the compressing entry.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>

#include "QuillmarkTestSupport.h"
#include "jsapi.h"
#include "nsIDOMBlob.h"
#include "nsIIOEntry.h"
#include "nsIInputStream.h"
#include "nsIX509Cert.h"
#include "nsJSTestContext.h"
#include "nsNetUtil.h"
#include "nsOSShell.h"
#include "nsThreadUtils.h"

namespace fs = std::filesystem;
using namespace qmtest;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// GLib reads HOME and XDG_DATA_HOME once per process, so the private trash is set up before
// main: every case of this program that reaches GLib's trash sees this data folder.
struct TrashEnvironment {
  TrashEnvironment() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/qm-shell-test-XXXXXX";
    std::vector<char> buffer(base.begin(), base.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return;
    mRoot = buffer.data();
    fs::create_directories(mRoot + "/home/data");
    ::setenv("HOME", (mRoot + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (mRoot + "/home/data").c_str(), 1);
  }
  ~TrashEnvironment() {
    std::error_code ec;
    if (!mRoot.empty()) fs::remove_all(mRoot, ec);
  }
  std::string mRoot;
};
TrashEnvironment sTrash;

class ScopedEnv {
 public:
  ScopedEnv(const char* aName, const char* aValue) : mName(aName) {
    if (const char* old = std::getenv(aName)) mOld = old;
    if (aValue) {
      ::setenv(aName, aValue, 1);
    } else {
      ::unsetenv(aName);
    }
  }
  ~ScopedEnv() {
    if (mOld) {
      ::setenv(mName.c_str(), mOld->c_str(), 1);
    } else {
      ::unsetenv(mName.c_str());
    }
  }

 private:
  std::string mName;
  std::optional<std::string> mOld;
};

// Records every desktop request instead of making it; answers with the codes it is given.
class RecordingShell final : public nsOSShell {
 public:
  nsresult Trash(const std::string& aPath) override { return Record({"trash", aPath}, mTrashResult); }
  nsresult ShowItem(const std::string& aURI) override { return Record({"show", aURI}, mShowResult); }
  nsresult Launch(const std::vector<std::string>& aArgv) override {
    std::vector<std::string> request{"launch"};
    request.insert(request.end(), aArgv.begin(), aArgv.end());
    return Record(request, mLaunchResult);
  }
  std::vector<std::vector<std::string>> Requests() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
  }

  nsresult mTrashResult = NS_OK;
  nsresult mShowResult = NS_OK;
  nsresult mLaunchResult = NS_OK;

 private:
  nsresult Record(std::vector<std::string> aRequest, nsresult aResult) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRequests.push_back(std::move(aRequest));
    return aResult;
  }
  std::mutex mMutex;
  std::vector<std::vector<std::string>> mRequests;
};

std::string Python(const std::string& aCode, const std::vector<std::string>& aArgs = {}) {
  std::vector<std::string> argv{kPython, "-c", aCode};
  argv.insert(argv.end(), aArgs.begin(), aArgs.end());
  CommandResult result = RunCommand(argv);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  if (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
  return result.out;
}

std::string ReadAll(nsIInputStream* aStream, nsresult* aRv) {
  std::string data;
  char buffer[4096];
  for (;;) {
    uint32_t n = 0;
    *aRv = aStream->Read(buffer, sizeof(buffer), &n);
    if (NS_FAILED(*aRv) || n == 0) return data;
    data.append(buffer, n);
  }
}

class QuillmarkShellHelpersTest : public QuillmarkTest {
 protected:
  void SetUp() override {
    QuillmarkTest::SetUp();
    if (HasFatalFailure()) return;
    mService = StartService();
    ASSERT_TRUE(mService);
  }
  void TearDown() override {
    mService = nullptr;
    QuillmarkTest::TearDown();
  }

  std::string Touch(const std::string& aName) {
    std::string path = mDir / aName;
    WriteFile(path, "content");
    return path;
  }
  nsCString Url(const std::string& aPath) {
    nsCString url;
    EXPECT_EQ(mService->PathToUri(NS_ConvertUTF8toUTF16(aPath.c_str()), url), NS_OK);
    return url;
  }
  nsresult Trash(const std::string& aArgument) {
    RefPtr<TestListener> listener = new TestListener();
    nsresult rv = mService->SendFileToTrash(NS_ConvertUTF8toUTF16(aArgument.c_str()), listener);
    if (NS_FAILED(rv)) return rv;
    EXPECT_TRUE(SpinUntil([&] { return listener->Count() == 1; }));
    EXPECT_TRUE(listener->AllOnMainThread());
    return listener->Status();
  }
  // A file entry for aName in the folder aFolder, outside every mount.
  nsCOMPtr<nsIIOEntry> ExternalEntry(const std::string& aFolder, const std::string& aName) {
    nsCOMPtr<nsIFile> folder;
    EXPECT_EQ(NS_NewNativeLocalFile(nsDependentCString(aFolder.c_str()), true, getter_AddRefs(folder)), NS_OK);
    nsCOMPtr<nsIIOEntry> entry;
    EXPECT_EQ(mService->GetExternalFileEntry(folder, NS_ConvertUTF8toUTF16(aName.c_str()),
                                             getter_AddRefs(entry)),
              NS_OK);
    return entry;
  }

  nsCOMPtr<nsIQuillmarkService> mService;
};

TEST_F(QuillmarkShellHelpersTest, PathsAndUrlsRoundTrip) {
  QM_REQUIRE(PathExists(kPython), "/usr/bin/python3 is not installed");
  const char* names[] = {"with space.txt", "hash#.txt", "per%25cent.txt", "bang!.txt", "\u00e9t\u00e9 \u6f22.txt",
                         "folder"};
  fs::create_directories(mDir / "folder");
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string path = name == std::string("folder") ? mDir / "folder" : Touch(name);
    nsCString url = Url(path);
    // Python's own file URL of the path, and the path its unquoting gives back.
    const std::string expected =
        Python("import pathlib, sys; print(pathlib.Path(sys.argv[1]).as_uri())", {path});
    EXPECT_EQ(std::string(url.get()).substr(0, expected.size()), expected);
    EXPECT_EQ(Python("import sys, urllib.parse; print(urllib.parse.unquote(sys.argv[1][7:]))", {url.get()}),
              path + (url.Last() == '/' ? "/" : ""));
    nsString back;
    ASSERT_EQ(mService->UriToPath(url, back), NS_OK);
    EXPECT_EQ(ToUTF8(back), path);
  }
  nsString path;
  EXPECT_TRUE(NS_FAILED(mService->UriToPath(NS_LITERAL_CSTRING("http://example.org/x"), path)));
  nsCString url;
  EXPECT_TRUE(NS_FAILED(mService->PathToUri(NS_LITERAL_STRING("relative/x"), url)));
}

TEST_F(QuillmarkShellHelpersTest, HomeComesFromUserProfile) {
  QM_REQUIRE(PathExists(kPython), "/usr/bin/python3 is not installed");
  const std::string home = mDir / "home dir";
  fs::create_directories(home);
  const struct {
    const char* mName;
    const char* mValue;
    nsresult mExpected;
  } cases[] = {
      {"unset", nullptr, NS_ERROR_UNEXPECTED},
      {"empty", "", NS_ERROR_FAILURE},
      {"set", home.c_str(), NS_OK},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.mName);
    ScopedEnv env("USERPROFILE", row.mValue);
    nsCString url("untouched");
    EXPECT_EQ(mService->GetHome(url), row.mExpected);
    if (row.mExpected == NS_OK) {
      std::string expected = Python("import pathlib, sys; print(pathlib.Path(sys.argv[1]).as_uri())", {home});
      EXPECT_EQ(std::string(url.get()).substr(0, expected.size()), expected);
    } else {
      EXPECT_STREQ(url.get(), "untouched");
    }
  }
}

TEST_F(QuillmarkShellHelpersTest, DesktopRequestsTable) {
  RecordingShell shell;
  nsOSShell* previous = NS_OSSetShellForTesting(&shell);
  const std::string file = Touch("doc.txt");
  const std::string odd = Touch("quote\" and\nnewline.txt");
  const std::string program = Touch("tool");
  const std::string fileUrl = Url(file).get();
  const std::string oddUrl = Url(odd).get();
  std::string folderUrl = Url(mDir.path()).get();
  if (folderUrl.back() == '/') folderUrl.pop_back();

  enum Kind { kReveal, kOpen, kTrash };
  const struct {
    const char* mName;
    Kind mKind;
    std::string mArgument;
    std::string mVerb;
    std::string mParameters;
    nsresult mShowResult;
    nsresult mLaunchResult;
    nsresult mTrashResult;
    nsresult mExpected;
    std::vector<std::vector<std::string>> mRequests;
  } cases[] = {
      {"reveal a file URL", kReveal, fileUrl, "", "", NS_OK, NS_OK, NS_OK, NS_OK, {{"show", fileUrl}}},
      {"reveal a plain path", kReveal, file, "", "", NS_OK, NS_OK, NS_OK, NS_OK, {{"show", fileUrl}}},
      {"reveal a URL in capitals: a relative path", kReveal, "FILE:///x", "", "", NS_OK, NS_OK, NS_OK,
       NS_ERROR_FILE_UNRECOGNIZED_PATH, {}},
      {"reveal a path with a quote and a newline: one argument", kReveal, odd, "", "", NS_OK, NS_OK, NS_OK, NS_OK,
       {{"show", oddUrl}}},
      {"reveal a missing item", kReveal, mDir / "missing", "", "", NS_OK, NS_OK, NS_OK, NS_ERROR_FILE_NOT_FOUND, {}},
      {"reveal without a file manager: the folder opens", kReveal, file, "", "", NS_ERROR_NOT_AVAILABLE, NS_OK, NS_OK,
       NS_OK, {{"show", fileUrl}, {"launch", "xdg-open", folderUrl}}},
      {"open a file URL", kOpen, fileUrl, "open", "", NS_OK, NS_OK, NS_OK, NS_OK, {{"launch", "xdg-open", fileUrl}}},
      {"open with the empty verb", kOpen, file, "", "", NS_OK, NS_OK, NS_OK, NS_OK, {{"launch", "xdg-open", fileUrl}}},
      {"another verb", kOpen, file, "print", "", NS_OK, NS_OK, NS_OK, NS_ERROR_INVALID_ARG, {}},
      {"a program with parameters", kOpen, program, "open", "-a \"two words\"  last \"\"", NS_OK, NS_OK, NS_OK,
       NS_OK, {{"launch", program, "-a", "two words", "last", ""}}},
      {"a program that cannot start", kOpen, program, "open", "-x", NS_OK, NS_ERROR_FILE_EXECUTION_FAILED, NS_OK,
       NS_ERROR_FILE_EXECUTION_FAILED, {{"launch", program, "-x"}}},
      {"open a missing file", kOpen, mDir / "missing", "", "", NS_OK, NS_OK, NS_OK, NS_ERROR_FILE_NOT_FOUND, {}},
      {"trash a file URL", kTrash, fileUrl, "", "", NS_OK, NS_OK, NS_OK, NS_OK, {{"trash", file}}},
      {"a trash that refuses", kTrash, file, "", "", NS_OK, NS_OK, NS_ERROR_NOT_AVAILABLE, NS_ERROR_FAILURE,
       {{"trash", file}}},
      {"trash a relative path", kTrash, "doc.txt", "", "", NS_OK, NS_OK, NS_OK, NS_ERROR_FAILURE, {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.mName);
    RecordingShell recorder;
    recorder.mShowResult = row.mShowResult;
    recorder.mLaunchResult = row.mLaunchResult;
    recorder.mTrashResult = row.mTrashResult;
    NS_OSSetShellForTesting(&recorder);
    const nsString argument = NS_ConvertUTF8toUTF16(row.mArgument.c_str());
    nsresult rv = NS_OK;
    switch (row.mKind) {
      case kReveal:
        rv = mService->RevealInExplorer(argument);
        // The request itself runs on the pool.
        if (NS_SUCCEEDED(rv)) {
          EXPECT_TRUE(SpinUntil([&] { return recorder.Requests().size() >= row.mRequests.size(); }));
        }
        break;
      case kOpen:
        rv = mService->ShellExecute(NS_ConvertUTF8toUTF16(row.mVerb.c_str()), argument,
                                    NS_ConvertUTF8toUTF16(row.mParameters.c_str()));
        break;
      case kTrash:
        rv = Trash(row.mArgument);
        break;
    }
    EXPECT_EQ(rv, row.mExpected);
    EXPECT_EQ(recorder.Requests(), row.mRequests);
    NS_OSSetShellForTesting(&shell);
  }
  EXPECT_TRUE(PathExists(file)) << "a recorded trash moved nothing";
  NS_OSSetShellForTesting(previous);
}

TEST_F(QuillmarkShellHelpersTest, TheRealTrashKeepsTheFileAndItsRecord) {
  QM_REQUIRE(!sTrash.mRoot.empty(), "no private data folder");
  QM_REQUIRE_PROGRAM("trash-list");
  // The item must be on the data folder's volume for the home trash to take it.
  const std::string item = sTrash.mRoot + "/home/scratch file.txt";
  WriteFile(item, "scratch");
  EXPECT_EQ(Trash(item), NS_OK);
  EXPECT_FALSE(PathExists(item));
  const std::string trash = sTrash.mRoot + "/home/data/Trash";
  EXPECT_EQ(ReadFile(trash + "/files/scratch file.txt"), "scratch");
  EXPECT_TRUE(PathExists(trash + "/info/scratch file.txt.trashinfo"));
  CommandResult listed = RunCommand({"trash-list"});
  EXPECT_NE(listed.out.find(item), std::string::npos) << listed.out << listed.err;
  // Nothing at all to trash: the item stays absent and the listener learns of it.
  EXPECT_EQ(Trash(item), NS_ERROR_FAILURE);
}

TEST_F(QuillmarkShellHelpersTest, CertificateKeys) {
  QM_REQUIRE_PROGRAM("openssl");
  QM_REQUIRE(PathExists(kPython), "/usr/bin/python3 is not installed");
  const struct {
    const char* mName;
    std::vector<std::string> mKeyOptions;  // openssl req -newkey ...
    const char* mAlgorithm;                // null: the algorithm is refused
  } cases[] = {
      {"ec", {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"}, "ECDSA"},
      {"rsa", {"-newkey", "rsa:2048"}, "RSA"},
      {"dsa", {"-newkey", "dsa:" + mDir / "dsa.param"}, nullptr},
      {"ed25519", {"-newkey", "ed25519"}, nullptr},
  };
  ASSERT_EQ(RunCommand({"openssl", "genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024",
                        "-out", mDir / "dsa.param"})
                .exitCode,
            0);
  nsJSTestContext js;
  ASSERT_TRUE(js.cx());
  for (const auto& row : cases) {
    SCOPED_TRACE(row.mName);
    const std::string der = mDir / (std::string(row.mName) + ".der");
    std::vector<std::string> argv{"openssl", "req", "-x509", "-nodes", "-subj", "/CN=test", "-days", "2",
                                  "-keyout", mDir / (std::string(row.mName) + ".key"), "-outform", "DER",
                                  "-out", der};
    argv.insert(argv.end(), row.mKeyOptions.begin(), row.mKeyOptions.end());
    CommandResult made = RunCommand(argv);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string bytes = ReadFile(der);
    nsCOMPtr<nsIX509Cert> cert;
    ASSERT_EQ(NS_NewX509CertFromDER(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), getter_AddRefs(cert)),
              NS_OK);

    nsCString algorithm("untouched");
    EXPECT_EQ(mService->GetCertificatSubjectPublicKeyAlgorithm(cert, algorithm),
              row.mAlgorithm ? NS_OK : NS_ERROR_FAILURE);
    EXPECT_STREQ(algorithm.get(), row.mAlgorithm ? row.mAlgorithm : "untouched");

    // The key is the subject public key info as another reader encodes it.
    const std::string expected = Python(
        "import sys\n"
        "from cryptography import x509\n"
        "from cryptography.hazmat.primitives import serialization as s\n"
        "c = x509.load_der_x509_certificate(open(sys.argv[1], 'rb').read())\n"
        "print(c.public_key().public_bytes(s.Encoding.DER, s.PublicFormat.SubjectPublicKeyInfo).hex())",
        {der});
    uint32_t length = 0;
    ASSERT_EQ(mService->GetCertificatSubjectPublicKeyLength(cert, &length), NS_OK);
    EXPECT_EQ(length * 2, expected.size());
    if (row.mName == std::string("ec")) {
      EXPECT_EQ(length, 91u);
    } else if (row.mName == std::string("rsa")) {
      EXPECT_EQ(length, 294u);
    }

    for (int delta : {-1, 1, 0}) {
      SCOPED_TRACE(delta);
      JS::RootedValue buffer(js.cx());
      ASSERT_TRUE(js.Evaluate("var b = new Uint8Array(" + std::to_string(int(length) + delta) +
                                  "); for (var i = 0; i < b.length; i++) b[i] = 0xAA; b.buffer",
                              &buffer));
      EXPECT_EQ(mService->ExtractCertificatSubjectPublicKey(cert, buffer, js.cx()), delta ? NS_ERROR_FAILURE : NS_OK);
      JS::RootedValue hex(js.cx());
      ASSERT_TRUE(js.Evaluate("var h = ''; for (var i = 0; i < b.length; i++) h += (b[i] < 16 ? '0' : '') + "
                              "b[i].toString(16); h",
                              &hex));
      const std::string got = NS_JSStringToUTF8(js.cx(), hex.toString());
      if (delta) {
        EXPECT_EQ(got, std::string(size_t(int(length) + delta) * 2, 'a')) << "a refused buffer was written";
      } else {
        EXPECT_EQ(got, expected);
      }
    }
  }

  // No certificate, or a value that is no buffer.
  uint32_t length = 7;
  EXPECT_EQ(mService->GetCertificatSubjectPublicKeyLength(nullptr, &length), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(length, 7u);
  nsCString algorithm;
  EXPECT_EQ(mService->GetCertificatSubjectPublicKeyAlgorithm(nullptr, algorithm), NS_ERROR_INVALID_ARG);
  JS::RootedValue notBuffer(js.cx(), JS::Int32Value(3));
  EXPECT_EQ(mService->ExtractCertificatSubjectPublicKey(nullptr, notBuffer, js.cx()), NS_ERROR_INVALID_ARG);
  // Bytes that are no certificate never make one.
  nsCOMPtr<nsIX509Cert> none;
  EXPECT_TRUE(NS_FAILED(NS_NewX509CertFromDER(reinterpret_cast<const uint8_t*>("\x30\x03\x02\x01\x01"), 5,
                                              getter_AddRefs(none))));
  EXPECT_FALSE(none);
}

TEST_F(QuillmarkShellHelpersTest, BlobPaths) {
  const std::string path = Touch("blob.bin");
  nsCOMPtr<nsIFile> file;
  ASSERT_EQ(NS_NewNativeLocalFile(nsDependentCString(path.c_str()), true, getter_AddRefs(file)), NS_OK);
  nsCOMPtr<nsIDOMBlob> fileBlob, memoryFile, memoryBlob;
  ASSERT_EQ(NS_NewFileBlob(file, getter_AddRefs(fileBlob)), NS_OK);
  const nsString name(NS_LITERAL_STRING("made.txt"));
  ASSERT_EQ(NS_NewMemoryBlob("abc", 3, &name, getter_AddRefs(memoryFile)), NS_OK);
  ASSERT_EQ(NS_NewMemoryBlob("abc", 3, nullptr, getter_AddRefs(memoryBlob)), NS_OK);

  nsString got;
  EXPECT_EQ(mService->GetBlobFilePath(fileBlob, got), NS_OK);
  EXPECT_EQ(ToUTF8(got), path);
  for (nsIDOMBlob* blob : {memoryFile.get(), memoryBlob.get(), static_cast<nsIDOMBlob*>(nullptr)}) {
    nsString untouched(NS_LITERAL_STRING("untouched"));
    EXPECT_EQ(mService->GetBlobFilePath(blob, untouched), NS_ERROR_INVALID_ARG);
    EXPECT_EQ(ToUTF8(untouched), "untouched");
  }
}

// An entry that records what its Put was given and keeps the bytes in memory.
class RecordingEntry final : public nsIIOEntry {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetExists(bool*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetSize(uint64_t* aSize) override {
    *aSize = 4242;
    return NS_OK;
  }
  NS_IMETHOD GetLastModifiedTime(PRTime*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetIsDirectory(bool*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetSpec(nsAString&) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetPrivateInput(nsIInputStream**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetInput(nsIInputStream**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetWriteEntry(nsIIOEntry**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD Put(nsIInputStream* aData, int64_t aLastModified, int64_t aLength, uint32_t aFlags) override {
    mLastModified = aLastModified;
    mLength = aLength;
    mFlags = aFlags;
    nsresult rv = NS_OK;
    mStored = ReadAll(aData, &rv);
    return rv;
  }
  NS_IMETHOD GetIsWritable(bool*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetUuid(nsACString&) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetTargetEntry(nsIIOEntry**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetPath(nsAString&) override { return NS_ERROR_NOT_IMPLEMENTED; }

  int64_t mLastModified = 0;
  int64_t mLength = 0;
  uint32_t mFlags = 0;
  std::string mStored;

 private:
  ~RecordingEntry() = default;
};
NS_IMPL_ISUPPORTS(RecordingEntry, nsIIOEntry)

TEST_F(QuillmarkShellHelpersTest, CompressingEntryStoresGzip) {
  QM_REQUIRE_PROGRAM("gzip");
  QM_REQUIRE(PathExists(kPython), "/usr/bin/python3 is not installed");
  fs::create_directories(mDir / "gz");
  std::mt19937 random(16);
  for (size_t size : {size_t(0), size_t(1), size_t(0x7fff), size_t(0x8000), size_t(0x8001), size_t(3 << 20)}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    for (char& c : data) c = char(random());
    const std::string name = "data" + std::to_string(size) + ".gz";
    nsCOMPtr<nsIIOEntry> plain = ExternalEntry(mDir / "gz", name);
    ASSERT_TRUE(plain);
    nsCOMPtr<nsIIOEntry> gz;
    ASSERT_EQ(mService->GetGZEntry(plain, getter_AddRefs(gz)), NS_OK);
    nsCOMPtr<nsIInputStream> source;
    ASSERT_EQ(NS_NewByteInputStream(getter_AddRefs(source), data.data(), int32_t(data.size())), NS_OK);
    ASSERT_EQ(gz->Put(source, 0, int64_t(data.size()), 0), NS_OK);

    const std::string stored = mDir / ("gz/" + name);
    EXPECT_EQ(RunCommand({"gzip", "-t", stored}).exitCode, 0);
    WriteFile(mDir / "gz/plain", data);
    EXPECT_EQ(Python("import gzip, sys; print(gzip.decompress(open(sys.argv[1], 'rb').read()) == "
                     "open(sys.argv[2], 'rb').read())",
                     {stored, mDir / "gz/plain"}),
              "True");
    nsCOMPtr<nsIInputStream> input;
    ASSERT_EQ(gz->GetInput(getter_AddRefs(input)), NS_OK);
    nsresult rv = NS_OK;
    EXPECT_TRUE(ReadAll(input, &rv) == data);
    EXPECT_EQ(rv, NS_OK);
    // The stored form and its size are the wrapped entry's.
    nsCOMPtr<nsIInputStream> privateInput;
    ASSERT_EQ(gz->GetPrivateInput(getter_AddRefs(privateInput)), NS_OK);
    EXPECT_TRUE(ReadAll(privateInput, &rv) == ReadFile(stored));
    uint64_t storedSize = 0;
    ASSERT_EQ(gz->GetSize(&storedSize), NS_OK);
    EXPECT_EQ(storedSize, fs::file_size(stored));
  }

  // The wrapped entry takes the compressed stream whole, whatever length the caller named.
  RefPtr<RecordingEntry> recorder = new RecordingEntry();
  nsCOMPtr<nsIIOEntry> gz;
  ASSERT_EQ(mService->GetGZEntry(recorder, getter_AddRefs(gz)), NS_OK);
  nsCOMPtr<nsIInputStream> source;
  ASSERT_EQ(NS_NewCStringInputStream(getter_AddRefs(source), NS_LITERAL_CSTRING("hello")), NS_OK);
  ASSERT_EQ(gz->Put(source, 1234, 5, 1), NS_OK);
  EXPECT_EQ(recorder->mLength, -1);
  EXPECT_EQ(recorder->mLastModified, 1234);
  EXPECT_EQ(recorder->mFlags, 1u);
  EXPECT_EQ(recorder->mStored.substr(0, 2), "\x1f\x8b");
  uint64_t size = 0;
  ASSERT_EQ(gz->GetSize(&size), NS_OK);
  EXPECT_EQ(size, 4242u);

  // Never a file entry, even around one; no entry at all is refused.
  nsCOMPtr<nsIIOEntry> plain = ExternalEntry(mDir / "gz", "x.gz");
  ASSERT_EQ(mService->GetGZEntry(plain, getter_AddRefs(gz)), NS_OK);
  nsCOMPtr<nsIIOFileEntry> asFile = do_QueryInterface(plain);
  EXPECT_TRUE(asFile);
  asFile = do_QueryInterface(gz);
  EXPECT_FALSE(asFile);
  nsCOMPtr<nsIIOEntry> none;
  EXPECT_EQ(mService->GetGZEntry(nullptr, getter_AddRefs(none)), NS_ERROR_INVALID_ARG);

  // Stored bytes that are not gzip, or gzip cut short, read as corrupted.
  const std::string good = mDir / "gz/data32768.gz";
  const std::string whole = ReadFile(good);
  for (const std::string& bytes : {std::string("plain text, not gzip"), whole.substr(0, whole.size() / 2)}) {
    WriteFile(mDir / "gz/bad.gz", bytes);
    nsCOMPtr<nsIIOEntry> bad;
    ASSERT_EQ(mService->GetGZEntry(ExternalEntry(mDir / "gz", "bad.gz"), getter_AddRefs(bad)), NS_OK);
    nsCOMPtr<nsIInputStream> input;
    ASSERT_EQ(bad->GetInput(getter_AddRefs(input)), NS_OK);
    nsresult rv = NS_OK;
    (void)ReadAll(input, &rv);
    EXPECT_EQ(rv, NS_ERROR_FILE_CORRUPTED);
  }
}

}  // namespace
