// Editions of workspace media: opening with and without a model, the text without its packet,
// the XMP, the blobs, and commits read back by outside programs.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "QuillmarkTestSupport.h"
#include "jsapi.h"
#include "nsComponentManagerUtils.h"
#include "nsFaultInjector.h"
#include "nsIMetadataFileFactory.h"
#include "nsIIOEntry.h"
#include "nsIIOTransaction.h"
#include "nsIQuillmarkFilesEdition.h"
#include "nsIQuillmarkFilesEditionManager.h"
#include "nsJSTestContext.h"
#include "nsMemory.h"
#include "nsPlatform.h"
#include "nsQuillmarkWaitManager.h"
#include "nsServiceManagerUtils.h"
#include "nsTestClock.h"
#include "nsThreadUtils.h"

namespace fs = std::filesystem;
using namespace qmtest;

namespace {

// Holds one real packet, x:xmpmeta bound to adobe:ns:meta/, beside a foo:xmpmeta element in
// another namespace. Taking the packet out must drop the first with its dc:format and keep the
// second, so matching on the local name alone would fail PacketsTakenOutOfTheText. Tests also
// compare files with these exact bytes after a rollback or a failed commit.
const char kSvg[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><metadata>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>image/svg+xml</dc:format>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>"
    "<foo:xmpmeta xmlns:foo=\"urn:foo\">kept</foo:xmpmeta></metadata><rect width=\"4\" height=\"4\"/></svg>\n";

// A packet whose one property is dc:title. The capital TITLE is the placeholder that TitlePacket
// replaces; the search is case-sensitive, so the dc:title tags before it do not match.
const char kTitlePacket[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
    "<rdf:li xml:lang=\"x-default\">TITLE</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";

// Puts aTitle into the packet as raw text, without escaping, so callers must pass characters that
// are valid XML text. TitlePacket("first") gives a list item that reads first.
std::string TitlePacket(const std::string& aTitle) {
  std::string packet = kTitlePacket;
  packet.replace(packet.find("TITLE"), 5, aTitle);
  return packet;
}

// Records the answer to one opening. The plain fields are written before the atomic mCount goes
// up, so a waiter that sees mCount == 1 also sees the final status, edition and thread. Raising
// the count earlier would let it read stale values. The listener keeps a reference to the edition,
// which therefore lives at least as long as the listener.
class OpenListener final : public nsIQuillmarkFilesEditionManagerCB {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD OnComplete(nsresult aStatus, nsIQuillmarkFilesEdition* aEdition) override {
    mStatus = aStatus;
    mEdition = aEdition;
    mOnMain = NS_IsMainThread();
    ++mCount;
    return NS_OK;
  }
  std::atomic<int> mCount{0};
  nsresult mStatus = NS_OK;
  bool mOnMain = false;
  nsCOMPtr<nsIQuillmarkFilesEdition> mEdition;

 private:
  ~OpenListener() = default;
};
NS_IMPL_ISUPPORTS(OpenListener, nsIQuillmarkFilesEditionManagerCB)

class EditionListener final : public nsIQuillmarkFilesEditionCB {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD OnComplete(nsresult aStatus) override {
    mStatus = aStatus;
    mOnMain = NS_IsMainThread();
    ++mCount;
    // Runs inside the callback, so a test can call the edition again from here. It comes after the
    // count; a test that waits on the main thread for a main-thread callback still sees its
    // effects, because the wait cannot look at the count until this method has returned.
    if (mThen) mThen();
    return NS_OK;
  }
  std::atomic<int> mCount{0};
  nsresult mStatus = NS_OK;
  bool mOnMain = false;
  std::function<void()> mThen;

 private:
  ~EditionListener() = default;
};
NS_IMPL_ISUPPORTS(EditionListener, nsIQuillmarkFilesEditionCB)

class BufferListener final : public nsIQuillmarkFilesEditionArrayBufferCB {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD OnComplete(nsresult aStatus, JS::Handle<JS::Value> aBuffer) override {
    // The bytes are copied out during the callback because the buffer belongs to the script engine
    // and the data pointer is not kept. Clearing first means that a value that is not an object,
    // or a buffer without data, leaves mBytes empty and not filled from an earlier answer.
    mStatus = aStatus;
    mBytes.clear();
    if (aBuffer.isObject()) {
      JSObject* object = &aBuffer.toObject();
      uint32_t length = JS_GetArrayBufferByteLength(object);
      const uint8_t* data = JS_GetArrayBufferData(object, nullptr);
      if (data) mBytes.assign(reinterpret_cast<const char*>(data), length);
    }
    ++mCount;
    return NS_OK;
  }
  std::atomic<int> mCount{0};
  nsresult mStatus = NS_OK;
  std::string mBytes;

 private:
  ~BufferListener() = default;
};
NS_IMPL_ISUPPORTS(BufferListener, nsIQuillmarkFilesEditionArrayBufferCB)

// A wait manager that records what the commit asked and, when told, blocks its waiter until
// released.
class FakeWaitRunnable final : public nsIIndexkeeperWaitRunnable {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit FakeWaitRunnable(std::function<void()> aRun) : mRun(std::move(aRun)) {}
  NS_IMETHOD Run() override {
    // An empty function is allowed and makes the wait end at once. That is the state of a
    // FakeWaitManager whose mRun was not set.
    if (mRun) mRun();
    return NS_OK;
  }

 private:
  ~FakeWaitRunnable() = default;
  std::function<void()> mRun;
};
NS_IMPL_ISUPPORTS(FakeWaitRunnable, nsIIndexkeeperWaitRunnable, nsIRunnable)

class FakeWaitManager final : public nsIIndexkeeperWaitManager {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD CreateWaitRunnable(const nsAString& aPath, uint32_t aPriority, uint32_t aMax,
                                nsIIndexkeeperWaitRunnable** aResult) override {
    // The lock guards mAsked, since a commit may ask from a thread other than the one running the
    // test. The request is recorded before mFail is looked at, so refused requests count too. Each
    // entry is path, priority and maximum joined by spaces, such as "/workspaces/w/a.svg 5000
    // 1000".
    std::lock_guard<std::mutex> lock(mMutex);
    mAsked.push_back(ToUTF8(aPath) + " " + std::to_string(aPriority) + " " + std::to_string(aMax));
    if (mFail) return NS_ERROR_FAILURE;
    // The runnable gets its own copy of mRun, with the reference handed to the caller. Whatever
    // the function captures by reference must outlive the runnable, so a test has to wait for its
    // commit before its locals go away.
    NS_ADDREF(*aResult = new FakeWaitRunnable(mRun));
    return NS_OK;
  }
  std::mutex mMutex;
  std::vector<std::string> mAsked;
  bool mFail = false;
  std::function<void()> mRun;

 private:
  ~FakeWaitManager() = default;
};
NS_IMPL_ISUPPORTS(FakeWaitManager, nsIIndexkeeperWaitManager)

// A handler that answers another MIME type than the real one it wraps.
class RetypedFile final : public nsIMetadataFile {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  RetypedFile(nsIMetadataFile* aReal, const std::string& aMime) : mReal(aReal), mMime(aMime) {}
  NS_IMETHOD GetMimeType(nsACString& aMimeType) override {
    aMimeType.Assign(mMime.c_str());
    return NS_OK;
  }
  NS_IMETHOD Open(const nsACString& aPath, int32_t aMode) override { return mReal->Open(aPath, aMode); }
  NS_IMETHOD Prepare() override { return mReal->Prepare(); }
  NS_IMETHOD GetIndexerVersion(int32_t* aVersion) override { return mReal->GetIndexerVersion(aVersion); }
  NS_IMETHOD GetXmp(nsIMetadataXmpMeta** aXmp) override { return mReal->GetXmp(aXmp); }
  NS_IMETHOD SetXmp(nsIMetadataXmpMeta* aXmp) override { return mReal->SetXmp(aXmp); }
  NS_IMETHOD Save(nsISupports* aOptions) override { return mReal->Save(aOptions); }

 private:
  ~RetypedFile() = default;
  nsCOMPtr<nsIMetadataFile> mReal;
  std::string mMime;
};
NS_IMPL_ISUPPORTS(RetypedFile, nsIMetadataFile)

// A factory that answers NS_OK without a handler for "*.none" and retypes "*.<n>.retyped" files
// by a table; everything else goes to the real factory.
class FakeFactory final : public nsIMetadataFileFactory {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit FakeFactory(nsIMetadataFileFactory* aReal) : mReal(aReal) {}
  NS_IMETHOD GetMetadataFile(const nsACString& aPath, nsIMetadataFile** aResult) override {
    const std::string path(aPath.BeginReading(), aPath.Length());
    *aResult = nullptr;
    // This ending is tested before the table, so mRetype cannot override it. The size check asks
    // for at least one character before the ending.
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".none") == 0) return NS_OK;
    for (const auto& [suffix, mime] : mRetype) {
      // The first matching entry wins, and an entry is a whole ending: "a.upper.svg" matches
      // ".upper.svg". The path must be longer than the ending, which also keeps the subtraction
      // from wrapping around.
      if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        nsCOMPtr<nsIMetadataFile> real;
        // The real factory is asked about the fixed name "x.svg", so every retyped file gets the
        // handler for that name, whatever its own name is. The file's contents must be something
        // that handler can read.
        nsresult rv = mReal->GetMetadataFile(NS_LITERAL_CSTRING("x.svg"), getter_AddRefs(real));
        if (NS_FAILED(rv)) return rv;
        NS_ADDREF(*aResult = new RetypedFile(real, mime));
        return NS_OK;
      }
    }
    return mReal->GetMetadataFile(aPath, aResult);
  }
  // Filled by a test before it opens anything. No lock guards it, so it must not change while an
  // opening may be running.
  std::vector<std::pair<std::string, std::string>> mRetype;
  nsCOMPtr<nsIMetadataFileFactory> mReal;

 private:
  ~FakeFactory() = default;
};
NS_IMPL_ISUPPORTS(FakeFactory, nsIMetadataFileFactory)

class FilesEditionTest : public QuillmarkTest {
 protected:
  void SetUp() override {
    QuillmarkTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // rest would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    // The real factory must be fetched before the fake is registered under the same CID;
    // afterwards this lookup would find the fake. The fake goes in before StartService so that the
    // service starts with it in place.
    nsCOMPtr<nsIMetadataFileFactory> real = do_GetService(kFactoryCID);
    ASSERT_TRUE(real);
    mFactory = new FakeFactory(real);
    ASSERT_EQ(NS_TestRegisterService(&kFactoryCID, "@talvo/metadata/metadataFileFactory;1", mFactory), NS_OK);
    mService = StartService();
    ASSERT_TRUE(mService);
    fs::create_directories(Folder() + "/.medias");
    RefPtr<TestListener> listener = new TestListener();
    ASSERT_EQ(mService->OpenWorkspace(NS_LITERAL_STRING("w"), nsDependentCString(WorkspaceUri("w").c_str()), listener),
              NS_OK);
    // The workspace has to be open before any edition is requested, because the paths made by Io()
    // lie inside it. The call returning NS_OK only means it was accepted; the result comes through
    // the listener.
    ASSERT_TRUE(SpinUntil([&] { return listener->Count() == 1; }));
    ASSERT_EQ(listener->Status(), NS_OK);
    ASSERT_EQ(mService->GetFilesEditionManager(getter_AddRefs(mManager)), NS_OK);
    ASSERT_TRUE(mManager);
  }
  void TearDown() override {
    // Comes first so that a fault still armed by a failed test cannot hit the closing of the
    // workspace.
    NS_FaultInjectorReset();
    // The IO manager outlives the service and keeps its mounts: close the workspace.
    if (mService) {
      RefPtr<TestListener> listener = new TestListener();
      // A close that is refused at once is passed over, as its listener gets nothing to wait for.
      // For an accepted one the test clock is moved and pending events are run before the wait.
      // The wait uses EXPECT and not ASSERT, so the references below are dropped and the base
      // TearDown runs even if it times out.
      if (NS_SUCCEEDED(mService->CloseWorkspace(NS_LITERAL_STRING("w"), listener))) {
        nsTestClock::Advance(1100);
        NS_ProcessPendingEvents(nullptr);
        EXPECT_TRUE(SpinUntil([&] { return listener->Count() == 1; }));
      }
    }
    mManager = nullptr;
    mService = nullptr;
    QuillmarkTest::TearDown();
  }

  std::string Folder() { return mDir / "workspaces/w"; }
  // Native and Io name the same file from two sides. For "a.svg", Native gives its path on disk,
  // used by WriteFile, ReadFile and the outside programs, and Io gives "/workspaces/w/a.svg", the
  // path the edition manager takes. Mixing them up makes a test look at the wrong place.
  std::string Native(const std::string& aRelative) { return Folder() + "/" + aRelative; }
  static std::string Io(const std::string& aRelative) { return "/workspaces/w/" + aRelative; }

  // Opens an edition and waits for its callback; the status, and the edition in *aEdition.
  nsresult Open(const std::string& aMedia, const std::string& aModel,
                nsCOMPtr<nsIQuillmarkFilesEdition>* aEdition = nullptr) {
    RefPtr<OpenListener> listener = new OpenListener();
    // A refusal at once and a failure through the callback both come back as the return value, so
    // this helper cannot tell them apart. Tests that care which one happened call mManager->Open
    // themselves. After a refusal at once *aEdition is left untouched.
    nsresult rv = mManager->Open(NS_ConvertUTF8toUTF16(aMedia.c_str()), NS_ConvertUTF8toUTF16(aModel.c_str()), listener);
    if (NS_FAILED(rv)) return rv;
    EXPECT_TRUE(SpinUntil([&] { return listener->mCount == 1; }));
    EXPECT_TRUE(listener->mOnMain);
    // Success and an edition must come together: a good status with a null edition fails here, and
    // so does a bad status with an edition.
    EXPECT_EQ(NS_SUCCEEDED(listener->mStatus), listener->mEdition != nullptr);
    if (aEdition) *aEdition = listener->mEdition;
    return listener->mStatus;
  }
  // Returns null when the opening fails and records the failure without ending the test, so
  // callers must check the result before using it.
  nsCOMPtr<nsIQuillmarkFilesEdition> OpenOk(const std::string& aMedia, const std::string& aModel = "") {
    nsCOMPtr<nsIQuillmarkFilesEdition> edition;
    EXPECT_EQ(Open(aMedia, aModel, &edition), NS_OK) << aMedia;
    return edition;
  }
  // Shared by commit and rollback, which report in the same way: either a status at once, without
  // a callback, or exactly one callback on the main thread. As in Open, the two kinds of failure
  // look alike to the caller.
  nsresult End(nsIQuillmarkFilesEdition* aEdition, bool aCommit) {
    RefPtr<EditionListener> listener = new EditionListener();
    nsresult rv = aCommit ? aEdition->Commit(listener) : aEdition->Rollback(listener);
    if (NS_FAILED(rv)) return rv;
    EXPECT_TRUE(SpinUntil([&] { return listener->mCount == 1; }));
    EXPECT_TRUE(listener->mOnMain);
    return listener->mStatus;
  }
  nsresult Commit(nsIQuillmarkFilesEdition* aEdition) { return End(aEdition, true); }
  static std::string Content(nsIQuillmarkFilesEdition* aEdition) {
    nsCString content;
    EXPECT_EQ(aEdition->GetContent(content), NS_OK);
    // Built from pointer and length, so a zero byte inside the text would not cut it short and
    // byte-for-byte comparisons stay meaningful.
    return std::string(content.get(), content.Length());
  }
  static std::string Xmp(nsIQuillmarkFilesEdition* aEdition) {
    nsCString packet;
    EXPECT_EQ(aEdition->GetXmp(packet), NS_OK);
    return std::string(packet.get(), packet.Length());
  }
  static std::vector<std::string> BlobIds(nsIQuillmarkFilesEdition* aEdition) {
    uint32_t count = 0;
    char16_t** ids = nullptr;
    EXPECT_EQ(aEdition->GetBlobIds(&count, &ids), NS_OK);
    std::vector<std::string> out;
    // The caller owns both levels of the result: each string is freed after it is copied, then the
    // array itself. The array may be null when there are no ids. The list is sorted because the
    // edition's own order is not something the tests rely on.
    for (uint32_t i = 0; i < count; ++i) {
      out.push_back(ToUTF8(nsDependentString(ids[i])));
      NS_Free(ids[i]);
    }
    if (ids) NS_Free(ids);
    std::sort(out.begin(), out.end());
    return out;
  }
  // Files left in the profile's and the mounts' temporary folders.
  bool NoStagingLeft() {
    for (const auto& dir : {Folder() + "/.tmp", mProfile + "/talvo/.tmp"}) {
      // A folder that does not exist counts as empty, and so do leftover subfolders; only a
      // regular file at some depth means that a commit left its staging behind.
      if (!fs::exists(dir)) continue;
      for (const auto& item : fs::recursive_directory_iterator(dir)) {
        if (item.is_regular_file()) return false;
      }
    }
    return true;
  }

  static constexpr nsCID kFactoryCID = {0x0b2a8645, 0x34a0, 0x4498, {0xa3, 0x6e, 0x52, 0x5e, 0x64, 0x10, 0x24, 0x57}};
  RefPtr<FakeFactory> mFactory;
  nsCOMPtr<nsIQuillmarkService> mService;
  nsCOMPtr<nsIQuillmarkFilesEditionManager> mManager;
};

TEST_F(FilesEditionTest, HandlersTheEditionCannotUse) {
  // All three names reach the same SVG handler and differ only in the type reported, so the
  // different outcomes below come from the type string alone. The files hold valid SVG, which
  // rules out a parsing failure as the reason for a refusal.
  mFactory->mRetype = {{".upper.svg", "IMAGE/PNG"}, {".textxml.svg", "text/xml"}, {".maff.svg", "application/x-maff"}};
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  for (const char* name : {"a.none", "a.upper.svg", "a.textxml.svg", "a.maff.svg"}) WriteFile(Native(name), svg);
  EXPECT_EQ(Open(Io("a.none"), ""), NS_ERROR_NOT_IMPLEMENTED) << "a factory's success without a handler";
  EXPECT_EQ(Open(Io("a.upper.svg"), ""), NS_ERROR_NOT_IMPLEMENTED) << "types compare case-sensitively";
  // Opening and having editable text are separate: this type opens with success, and then both the
  // text and the blob calls are refused on the live edition.
  nsCOMPtr<nsIQuillmarkFilesEdition> textXml = OpenOk(Io("a.textxml.svg"));
  ASSERT_TRUE(textXml);
  nsCString content;
  EXPECT_EQ(textXml->GetContent(content), NS_ERROR_NOT_IMPLEMENTED) << "text/xml has no editable text";
  EXPECT_EQ(textXml->AddNativeBlob(NS_LITERAL_STRING("b"), reinterpret_cast<const uint8_t*>("x"), 1),
            NS_ERROR_NOT_IMPLEMENTED);
  // An archive kind keeps blobs of its own, without a model.
  nsCOMPtr<nsIQuillmarkFilesEdition> maff = OpenOk(Io("a.maff.svg"));
  ASSERT_TRUE(maff);
  EXPECT_EQ(maff->AddNativeBlob(NS_LITERAL_STRING("b"), reinterpret_cast<const uint8_t*>("x"), 1), NS_OK);
}

TEST_F(FilesEditionTest, WithoutMetadataComponentsOpeningsAnswerNotAvailable) {
  // The order matters. The old service and manager are let go and the module reset before the
  // factory is unregistered, then a new service starts without one. Keeping the old service would
  // test an instance that was started while the factory was still there.
  mManager = nullptr;
  mService = nullptr;
  ResetModule();
  ASSERT_EQ(NS_TestUnregisterService(&kFactoryCID, "@talvo/metadata/metadataFileFactory;1"), NS_OK);
  mService = StartService();
  ASSERT_TRUE(mService);
  ASSERT_EQ(mService->GetFilesEditionManager(getter_AddRefs(mManager)), NS_OK);
  WriteFile(Native("a.svg"), "<svg/>");
  EXPECT_EQ(Open(Io("a.svg"), ""), NS_ERROR_NOT_AVAILABLE);
  // Later tests of this process find the real factory again.
  EXPECT_EQ(NS_TestRegisterService(&kFactoryCID, "@talvo/metadata/metadataFileFactory;1", mFactory->mReal), NS_OK);
}

// The rule in the table: an existing media is opened as itself and the model then need not exist;
// a missing media takes its text from the model; with neither, the answer is file not found. A
// model may be a workspace path or a file URL, whose escapes are decoded, so "mod%C3%A8le.svg"
// finds the file named with the bytes C3 A8. A relative model is refused even when the media
// exists.
TEST_F(FilesEditionTest, OpeningByMediaAndModel) {
  WriteFile(Native(".medias/a.svg"), kSvg);
  WriteFile(Native(".medias/m.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"><g id=\"model\"/></svg>");
  WriteFile(Native("My Model.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"><g id=\"spaced\"/></svg>");
  WriteFile(Native("mod\xC3\xA8le.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"><g id=\"accent\"/></svg>");
  const std::string base = DirUrl(Folder());
  struct Case {
    std::string media, model;
    nsresult status;
    std::string contentHas;  // text the edition's content must hold
  } cases[] = {
      {Io(".medias/a.svg"), "", NS_OK, "<rect"},
      {Io(".medias/a.svg"), Io(".medias/none.svg"), NS_OK, "<rect"},
      {Io(".medias/new.svg"), Io(".medias/m.svg"), NS_OK, "id=\"model\""},
      {Io(".medias/new.svg"), "", NS_ERROR_FILE_NOT_FOUND, ""},
      {Io(".medias/new.svg"), Io(".medias/none.svg"), NS_ERROR_FILE_NOT_FOUND, ""},
      {Io(".medias/new.svg"), base + "My%20Model.svg", NS_OK, "id=\"spaced\""},
      {Io(".medias/new.svg"), base + "mod%C3%A8le.svg", NS_OK, "id=\"accent\""},
      {Io(".medias/new.svg"), base + "missing.svg", NS_ERROR_FILE_NOT_FOUND, ""},
      {Io(".medias/a.svg"), "m.svg", NS_ERROR_INVALID_ARG, ""},
      {Io(".medias/../.medias/a.svg"), "", NS_ERROR_FILE_UNRECOGNIZED_PATH, ""},
  };
  for (const auto& c : cases) {
    nsCOMPtr<nsIQuillmarkFilesEdition> edition;
    EXPECT_EQ(Open(c.media, c.model, &edition), c.status) << c.media << " " << c.model;
    // Failing cases give no edition, so their empty contentHas is not looked at. For the others
    // the marker tells which file the text came from: "<rect" is the media, the id values are the
    // models.
    if (edition) {
      EXPECT_NE(Content(edition).find(c.contentHas), std::string::npos) << c.model;
    }
  }
  // Refused at once, without a call.
  RefPtr<OpenListener> listener = new OpenListener();
  EXPECT_EQ(mManager->Open(NS_LITERAL_STRING("workspaces/w/a.svg"), EmptyString(), listener), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(mManager->Open(EmptyString(), EmptyString(), listener), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(mManager->Open(NS_ConvertUTF8toUTF16(Io(".medias/a.svg").c_str()), EmptyString(), nullptr),
            NS_ERROR_INVALID_ARG);
  // Runs whatever is queued, so a callback that a refused call had wrongly posted would be counted
  // before the check for zero.
  NS_ProcessPendingEvents(nullptr);
  EXPECT_EQ(listener->mCount, 0);
}

TEST_F(FilesEditionTest, OpenedFromAPoolThreadCallsBackOnTheMainThread) {
  WriteFile(Native(".medias/a.svg"), kSvg);
  RefPtr<OpenListener> listener = new OpenListener();
  nsCOMPtr<nsIEventTarget> pool = do_GetService("@talvo/talvothreadpool;1");
  nsresult rv = NS_ERROR_FAILURE;
  nsCOMPtr<nsIRunnable> call = NS_NewRunnableFunction([&] {
    rv = mManager->Open(NS_ConvertUTF8toUTF16(Io(".medias/a.svg").c_str()), EmptyString(), listener);
  });
  // The dispatch is synchronous because the lambda captures rv and listener by reference and rv is
  // read on the next line. Only the call is finished by then; the opening itself is waited for
  // separately.
  ASSERT_EQ(pool->Dispatch(call, NS_DISPATCH_SYNC), NS_OK);
  ASSERT_EQ(rv, NS_OK);
  ASSERT_TRUE(SpinUntil([&] { return listener->mCount == 1; }));
  EXPECT_TRUE(listener->mOnMain);
  EXPECT_EQ(listener->mStatus, NS_OK);
}

// Each row lists what must be gone from the text and what must stay. p2.html has two scripts with
// the packet id, and only the first, which holds the actual packet, is taken out. a.zvf shows that
// a packet without the xpacket wrapper is found as well. In a.playlist the RDF is the document
// itself, so single properties go, CreatorTool and pl:requires, while pl:title and pl:item stay.
TEST_F(FilesEditionTest, PacketsTakenOutOfTheText) {
  const std::string html0 = "<html><head><title>t</title></head><body><p>a &amp; b</p></body></html>\n";
  const std::string packetScript =
      "<script type=\"text/xml\"><?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>"
      "</x:xmpmeta><?xpacket end=\"w\"?></script>";
  struct Case {
    std::string name, text;
    std::vector<std::string> gone, kept;
  } cases[] = {
      {"p0.html", html0, {}, {}},
      {"p1.html", "<html><head>" + packetScript + "<title>t</title></head><body/></html>", {"W5M0Mp"}, {"<title>"}},
      {"p2.html",
       "<html><head>" + packetScript + "<script type=\"text/xml\">W5M0MpCehiHzreSzNTczkc9d second</script></head></html>",
       {"xmpmeta"},
       {"second"}},
      {"a.zvf",
       "<zvf><head><script type=\"text/xml\"><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta></script></head><body/></zvf>",
       {"xmpmeta"},
       {"<body"}},
      {"a.svg", kSvg, {"x:xmpmeta", "dc:format"}, {"foo:xmpmeta", "<rect"}},
      {"a.playlist",
       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
       "xmlns:pl=\"urn:pl\"><rdf:Description rdf:about=\"\" xmp:CreatorTool=\"ed\" pl:title=\"kept\">"
       "<pl:requires>r</pl:requires><pl:item>i</pl:item></rdf:Description>"
       "</rdf:RDF>",
       {"CreatorTool", "requires"},
       {"pl:title=\"kept\"", "<pl:item"}},
  };
  for (const auto& c : cases) {
    WriteFile(Native(c.name), c.text);
    nsCOMPtr<nsIQuillmarkFilesEdition> edition = OpenOk(Io(c.name));
    ASSERT_TRUE(edition) << c.name;
    const std::string content = Content(edition);
    // Compared byte for byte, so parsing and writing the page again would be caught if it changed
    // so much as the "&amp;" or the final newline.
    if (c.name == "p0.html") {
      EXPECT_EQ(content, html0) << "a page without a packet keeps its bytes";
    }
    for (const auto& text : c.gone) EXPECT_EQ(content.find(text), std::string::npos) << c.name << ": " << text;
    for (const auto& text : c.kept) EXPECT_NE(content.find(text), std::string::npos) << c.name << ": " << text;
    // Only these two are checked as XML, since removal must leave a well-formed document there.
    // The HTML texts are not held to XML rules.
    if (c.name == "a.svg" || c.name == "a.playlist") {
      QM_REQUIRE_PROGRAM("xmllint");
      CommandResult lint = RunCommand({"xmllint", "--noout", "-"}, content);
      EXPECT_EQ(lint.exitCode, 0) << c.name << ": " << lint.err;
    }
  }
  WriteFile(Native("bad.svg"), "<svg><unclosed></svg>");
  // An SVG with mismatched tags fails at the opening, not later when its text is asked for. The
  // helper accepts either a refusal at once or a failed callback here.
  EXPECT_TRUE(NS_FAILED(Open(Io("bad.svg"), "")));
  WriteFile(Native("b.png"), ReadFile(TestDataDir() + "/exempi/testfiles/BlueSquare.png"));
  // An image opens normally, for its XMP, but has no text to read or replace. Both directions are
  // refused and not answered with an empty string.
  nsCOMPtr<nsIQuillmarkFilesEdition> png = OpenOk(Io("b.png"));
  ASSERT_TRUE(png);
  nsCString text;
  EXPECT_EQ(png->GetContent(text), NS_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(png->SetContent(NS_LITERAL_CSTRING("x")), NS_ERROR_NOT_IMPLEMENTED);
}

TEST_F(FilesEditionTest, XmpEditedByPacketsAndTemplates) {
  WriteFile(Native("a.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  nsCOMPtr<nsIQuillmarkFilesEdition> edition = OpenOk(Io("a.svg"));
  ASSERT_TRUE(edition);
  // A file without a packet answers success with an empty string; having no XMP is not an error.
  EXPECT_EQ(Xmp(edition), "");
  EXPECT_EQ(edition->RemoveProperties(NS_LITERAL_CSTRING("not xmp")), NS_OK) << "nothing to remove from";
  ASSERT_EQ(edition->SetXmp(nsDependentCString(TitlePacket("first").c_str())), NS_OK);
  EXPECT_TRUE(NS_FAILED(edition->SetXmp(NS_LITERAL_CSTRING("<not-xmp"))));
  EXPECT_NE(Xmp(edition).find("first"), std::string::npos) << "a bad packet keeps the old XMP";

  // The wrapper declares every prefix used by the two templates below, so each call only has to
  // supply the properties themselves.
  const std::string dcOpen =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\">";
  const std::string dcClose = "</rdf:Description></rdf:RDF></x:xmpmeta>";
  // Adding merges into the present XMP: the three new properties appear and the earlier title
  // "first" is still there. SetXmp would have replaced it.
  ASSERT_EQ(edition->AddProperties(nsDependentCString(
                (dcOpen + "<dc:subject><rdf:Bag><rdf:li>s</rdf:li></rdf:Bag></dc:subject>"
                          "<photoshop:City>Lyon</photoshop:City><xmpMM:DocumentID>d1</xmpMM:DocumentID>" +
                 dcClose)
                    .c_str())),
            NS_OK);
  std::string xmp = Xmp(edition);
  for (const char* text : {"first", ">s<", "Lyon", "d1"}) EXPECT_NE(xmp.find(text), std::string::npos) << text;
  // Empty values delete; the others stay.
  ASSERT_EQ(edition->RemoveProperties(nsDependentCString(
                (dcOpen + "<dc:subject><rdf:Bag/></dc:subject><photoshop:City></photoshop:City>" + dcClose).c_str())),
            NS_OK);
  xmp = Xmp(edition);
  EXPECT_EQ(xmp.find("Lyon"), std::string::npos);
  // The angle brackets are part of the search because a lone "s" occurs all over the packet. Title
  // and DocumentID are not named in the removal template, which is why they survive.
  EXPECT_EQ(xmp.find(">s<"), std::string::npos);
  EXPECT_NE(xmp.find("first"), std::string::npos);
  EXPECT_NE(xmp.find("d1"), std::string::npos);
}

TEST_F(FilesEditionTest, BlobsFromScriptAndNativeCallers) {
  QM_REQUIRE_TESTDATA("exempi/testfiles/BlueSquare.png");
  WriteFile(Native("m.png"), ReadFile(TestDataDir() + "/exempi/testfiles/BlueSquare.png"));
  WriteFile(Native("b.png"), ReadFile(TestDataDir() + "/exempi/testfiles/BlueSquare.png"));
  // Without a model a PNG keeps no blobs of its own.
  nsCOMPtr<nsIQuillmarkFilesEdition> alone = OpenOk(Io("b.png"));
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->AddNativeBlob(NS_LITERAL_STRING("a"), reinterpret_cast<const uint8_t*>("x"), 1),
            NS_ERROR_NOT_IMPLEMENTED);

  // The same PNG now has a model, and that is what lets the edition hold blobs while it is open.
  // The file format still cannot store them, which shows only at the commit near the end of this
  // test.
  nsCOMPtr<nsIQuillmarkFilesEdition> edition = OpenOk(Io("b.png"), Io("m.png"));
  ASSERT_TRUE(edition);
  EXPECT_EQ(BlobIds(edition), std::vector<std::string>());
  nsCOMPtr<nsIArray> existing;
  ASSERT_EQ(edition->GetExistingBlobIds(getter_AddRefs(existing)), NS_OK);
  // Starts at 9 so that a GetLength that wrote nothing would fail the check for zero.
  uint32_t length = 9;
  ASSERT_EQ(existing->GetLength(&length), NS_OK);
  EXPECT_EQ(length, 0u);

  nsJSTestContext cx;
  ASSERT_TRUE(cx.cx());
  // The sizes cover empty, one byte, the inline threshold itself (0x40000, 262144 bytes) and one
  // byte over it. Up to the threshold the buffer comes from script and the callbacks have run
  // before the calls return; above it the work goes to a job and the callback comes later.
  for (uint32_t size : {0u, 1u, 0x40000u, 0x40001u}) {
    JS::Rooted<JS::Value> value(cx);
    if (size <= 0x40000) {
      ASSERT_TRUE(cx.Evaluate("(function(){var b=new ArrayBuffer(" + std::to_string(size) +
                                  ");var v=new Uint8Array(b);for(var i=0;i<v.length;i++)v[i]=i%251;return b;})()",
                              &value));
    } else {
      // A buffer made natively, whose memory a detach frees.
      JSObject* made = JS_NewArrayBuffer(cx, size);
      ASSERT_TRUE(made);
      uint8_t* memory = JS_GetArrayBufferData(made, nullptr);
      // The pattern repeats every 251 bytes, which does not divide a power of two, so a block
      // copied to the wrong offset shows up. Byte 262144, the last of the largest buffer, holds
      // 262144 % 251 = 100.
      for (uint32_t i = 0; i < size; ++i) memory[i] = uint8_t(i % 251);
      value.setObject(*made);
    }
    const std::string id = "s" + std::to_string(size);
    RefPtr<EditionListener> added = new EditionListener();
    ASSERT_EQ(edition->AddBlob(NS_ConvertUTF8toUTF16(id.c_str()), value, added, cx), NS_OK);
    // Read straight after the call, before the main thread has run any event. A count of 1 means
    // the callback ran inside AddBlob, a count of 0 that it is still to come.
    EXPECT_EQ(added->mCount.load(), size <= 0x40000 ? 1 : 0) << "inline only up to the threshold: " << size;
    if (size > 0x40000) {
      // Script detaches its buffer at once; the job works on its own bytes.
      JS::Rooted<JSObject*> object(cx, &value.toObject());
      ASSERT_TRUE(JS_DetachArrayBuffer(cx, object));
    }
    ASSERT_TRUE(SpinUntil([&] { return added->mCount == 1; }));
    EXPECT_EQ(added->mStatus, NS_OK) << size;

    RefPtr<BufferListener> got = new BufferListener();
    ASSERT_EQ(edition->GetBlob(NS_ConvertUTF8toUTF16(id.c_str()), got, cx), NS_OK);
    EXPECT_EQ(got->mCount.load(), size <= 0x40000 ? 1 : 0) << size;
    ASSERT_TRUE(SpinUntil([&] { return got->mCount == 1; }));
    EXPECT_EQ(got->mStatus, NS_OK);
    // Must be an ASSERT, because the loop below indexes mBytes up to size.
    ASSERT_EQ(got->mBytes.size(), size);
    bool same = true;
    for (uint32_t i = 0; i < size; ++i) same = same && uint8_t(got->mBytes[i]) == i % 251;
    EXPECT_TRUE(same) << size;
  }
  // A second blob under a present id is refused and the first stays.
  EXPECT_EQ(edition->AddNativeBlob(NS_LITERAL_STRING("s1"), reinterpret_cast<const uint8_t*>("zz"), 2),
            NS_ERROR_FILE_ALREADY_EXISTS);
  uint32_t n = 0;
  uint8_t* bytes = nullptr;
  ASSERT_EQ(edition->GetNativeBlob(NS_LITERAL_STRING("s1"), &n, &bytes), NS_OK);
  // Length 1 and not 2 shows that the refused bytes "zz" did not replace the first blob. The
  // returned memory belongs to the caller, who frees it.
  EXPECT_EQ(n, 1u);
  NS_Free(bytes);
  EXPECT_EQ(edition->GetNativeBlob(NS_LITERAL_STRING("none"), &n, &bytes), NS_ERROR_FILE_NOT_FOUND);
  // Removing an id that is not there succeeds, so callers need not check first. An empty id is
  // different: it is a bad argument.
  EXPECT_EQ(edition->RemoveBlob(NS_LITERAL_STRING("none")), NS_OK);
  EXPECT_EQ(edition->RemoveBlob(EmptyString()), NS_ERROR_INVALID_ARG);

  // Not an ArrayBuffer, no callback.
  JS::Rooted<JS::Value> number(cx, JS::Int32Value(3));
  RefPtr<EditionListener> refused = new EditionListener();
  EXPECT_EQ(edition->AddBlob(NS_LITERAL_STRING("n"), number, refused, cx), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(edition->GetBlob(NS_LITERAL_STRING("s1"), nullptr, cx), NS_ERROR_INVALID_ARG);

  // By path: a trailing slash at once, a folder through the callback; the callback may call
  // the edition again.
  fs::create_directories(Native("dir"));
  EXPECT_EQ(edition->AddBlobByPath(NS_LITERAL_STRING("d"), NS_LITERAL_STRING("x/"), refused), NS_ERROR_INVALID_ARG);
  RefPtr<EditionListener> folder = new EditionListener();
  // The call is accepted with NS_OK because the text of the path is valid. That it names a folder
  // is found out only when the path is looked at on disk, so this failure arrives through the
  // listener.
  ASSERT_EQ(edition->AddBlobByPath(NS_LITERAL_STRING("d"), NS_ConvertUTF8toUTF16(Io("dir").c_str()), folder), NS_OK);
  ASSERT_TRUE(SpinUntil([&] { return folder->mCount == 1; }));
  EXPECT_EQ(folder->mStatus, NS_ERROR_INVALID_ARG);
  WriteFile(Native("file.bin"), "0123456789");
  RefPtr<EditionListener> byPath = new EditionListener();
  std::vector<std::string> idsInside;
  // The ids are read from within the callback, which shows that the new blob is already visible
  // there and that the edition can take calls at that moment. A lock held across the callback
  // could hang here.
  byPath->mThen = [&] { idsInside = BlobIds(edition); };
  ASSERT_EQ(edition->AddBlobByPath(NS_LITERAL_STRING("f"), NS_ConvertUTF8toUTF16(Io("file.bin").c_str()), byPath),
            NS_OK);
  ASSERT_TRUE(SpinUntil([&] { return byPath->mCount == 1; }));
  EXPECT_EQ(byPath->mStatus, NS_OK);
  // The exact list also proves what is missing: neither "d", the folder, nor "n", the value that
  // was no buffer, left an entry behind.
  EXPECT_EQ(idsInside, (std::vector<std::string>{"f", "s0", "s1", "s262144", "s262145"}));

  // A PNG cannot keep blobs: the commit says so and the file stays as it was.
  const std::string before = ReadFile(Native("b.png"));
  EXPECT_EQ(Commit(edition), NS_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(ReadFile(Native("b.png")), before);
  EXPECT_TRUE(NoStagingLeft());
  // A failed commit ends the edition just as a good one does, so later calls answer file not
  // found.
  EXPECT_EQ(edition->RemoveAllBlobs(), NS_ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesEditionTest, WidgetBlobsCommittedIntoTheArchive) {
  QM_REQUIRE_PROGRAM("unzip");
  QM_REQUIRE_PROGRAM("zip");
  fs::create_directories(mDir / "wgt");
  WriteFile(mDir / "wgt/config.xml", "<widget xmlns=\"http://www.w3.org/ns/widgets\"/>");
  // The -j option drops the folder part, so config.xml sits at the root of the archive.
  CommandResult made = RunCommand({"zip", "-q", "-j", Native("clock.wgt"), mDir / "wgt/config.xml"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  WriteFile(Native("face.bin"), "face bytes");
  nsCOMPtr<nsIQuillmarkFilesEdition> edition = OpenOk(Io("clock.wgt"));
  ASSERT_TRUE(edition);
  // The length passed is 6, without the terminating zero, and the archive must give back exactly
  // those bytes. One blob comes from memory and one by path, so both routes are followed through
  // to the committed file.
  ASSERT_EQ(edition->AddNativeBlob(NS_LITERAL_STRING("n"), reinterpret_cast<const uint8_t*>("native"), 6), NS_OK);
  RefPtr<EditionListener> byPath = new EditionListener();
  ASSERT_EQ(edition->AddBlobByPath(NS_LITERAL_STRING("face"), NS_ConvertUTF8toUTF16(Io("face.bin").c_str()), byPath),
            NS_OK);
  ASSERT_TRUE(SpinUntil([&] { return byPath->mCount == 1; }));
  ASSERT_EQ(byPath->mStatus, NS_OK);
  ASSERT_EQ(Commit(edition), NS_OK);
  EXPECT_EQ(RunCommand({"unzip", "-p", Native("clock.wgt"), "blobs/face"}).out, "face bytes");
  EXPECT_EQ(RunCommand({"unzip", "-p", Native("clock.wgt"), "blobs/n"}).out, "native");
  // The commit adds to the archive and keeps the entries it already had.
  EXPECT_NE(RunCommand({"unzip", "-p", Native("clock.wgt"), "config.xml"}).out.find("<widget"), std::string::npos);
  nsCOMPtr<nsIQuillmarkFilesEdition> again = OpenOk(Io("clock.wgt"));
  ASSERT_TRUE(again);
  // The blobs go into the archive as "blobs/" plus the id, and a fresh edition of the file finds
  // them again under the bare ids.
  EXPECT_EQ(BlobIds(again), (std::vector<std::string>{"face", "n"}));
}

// Crosses three choices: whether the media exists, whether the text was set, and whether the XMP
// was set. All eight commits must succeed, including those in which nothing was changed.
TEST_F(FilesEditionTest, CommitMatrix) {
  const std::string model = "<svg xmlns=\"http://www.w3.org/2000/svg\"><g id=\"model\"/></svg>\n";
  WriteFile(Native("m.svg"), model);
  struct Case {
    bool mediaExists, content, xmp;
  } cases[] = {{true, false, false}, {true, true, false}, {true, false, true}, {true, true, true},
               {false, false, false}, {false, true, false}, {false, false, true}, {false, true, true}};
  int i = 0;
  for (const auto& c : cases) {
    const std::string name = "c" + std::to_string(i++) + ".svg";
    const std::string mediaText = "<svg xmlns=\"http://www.w3.org/2000/svg\"><g id=\"media\"/></svg>\n";
    if (c.mediaExists) WriteFile(Native(name), mediaText);
    nsCOMPtr<nsIQuillmarkFilesEdition> edition = OpenOk(Io(name), Io("m.svg"));
    ASSERT_TRUE(edition) << name;
    if (c.content) {
      ASSERT_EQ(edition->SetContent(NS_LITERAL_CSTRING(
                    "<svg xmlns=\"http://www.w3.org/2000/svg\"><g id=\"script\"/></svg>\n")),
                NS_OK);
    }
    if (c.xmp) {
      ASSERT_EQ(edition->SetXmp(nsDependentCString(TitlePacket("T" + name).c_str())), NS_OK);
    }
    ASSERT_EQ(Commit(edition), NS_OK) << name;
    const std::string text = ReadFile(Native(name));
    // Text set by the caller wins, then the media's own text, then the model's. For example c4.svg
    // has no media and no edits, so committing creates it with id="model", while c7.svg holds
    // id="script" together with its title.
    const char* expected = c.content ? "id=\"script\"" : c.mediaExists ? "id=\"media\"" : "id=\"model\"";
    EXPECT_NE(text.find(expected), std::string::npos) << name << ": " << text;
    // Checks both ways: the title must be in the file when XMP was set and absent when it was not.
    // The name is part of the title, so one case cannot pass on the text of another.
    EXPECT_EQ(text.find("T" + name) != std::string::npos, c.xmp) << name << ": " << text;
    // After a commit the edition is over: another commit and reading the text answer file not
    // found. Rollback is the exception and still succeeds, so cleanup code may call it without
    // knowing whether the commit happened.
    EXPECT_EQ(Commit(edition), NS_ERROR_FILE_NOT_FOUND) << "a second commit";
    EXPECT_EQ(End(edition, false), NS_OK) << "a rollback after the commit";
    nsCString content;
    EXPECT_EQ(edition->GetContent(content), NS_ERROR_FILE_NOT_FOUND);
  }
  EXPECT_TRUE(NoStagingLeft());
}

TEST_F(FilesEditionTest, RollbackLeavesTheFileAndEndsTheEdition) {
  WriteFile(Native("a.svg"), kSvg);
  nsCOMPtr<nsIQuillmarkFilesEdition> edition = OpenOk(Io("a.svg"));
  ASSERT_TRUE(edition);
  ASSERT_EQ(edition->SetContent(NS_LITERAL_CSTRING("<svg/>")), NS_OK);
  // The rollback drops the new text that was set but not written. The file must then equal kSvg
  // byte for byte, packet included, and a second rollback is harmless.
  EXPECT_EQ(End(edition, false), NS_OK);
  EXPECT_EQ(ReadFile(Native("a.svg")), kSvg);
  EXPECT_EQ(edition->SetContent(NS_LITERAL_CSTRING("<svg/>")), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Commit(edition), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(End(edition, false), NS_OK);
}

TEST_F(FilesEditionTest, DroppedEditionStillCommitsAndCallsBack) {
  WriteFile(Native("a.svg"), kSvg);
  RefPtr<EditionListener> listener = new EditionListener();
  {
    nsCOMPtr<nsIQuillmarkFilesEdition> edition = OpenOk(Io("a.svg"));
    ASSERT_TRUE(edition);
    ASSERT_EQ(edition->SetXmp(nsDependentCString(TitlePacket("dropped").c_str())), NS_OK);
    // The block ends right after the commit is accepted, which drops the test's only reference to
    // the edition. The running commit therefore has to keep alive whatever it needs until it has
    // called the listener.
    ASSERT_EQ(edition->Commit(listener), NS_OK);
  }
  ASSERT_TRUE(SpinUntil([&] { return listener->mCount == 1; }));
  EXPECT_EQ(listener->mStatus, NS_OK);
  EXPECT_NE(ReadFile(Native("a.svg")).find("dropped"), std::string::npos);
}

TEST_F(FilesEditionTest, FailedCommitsLeaveTheTargetAsItWas) {
  WriteFile(Native("a.svg"), kSvg);
  // Enrolled by another live transaction: in use.
  {
    nsCOMPtr<nsIQuillmarkFilesEdition> edition = OpenOk(Io("a.svg"));
    ASSERT_TRUE(edition);
    ASSERT_EQ(edition->SetContent(NS_LITERAL_CSTRING("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")), NS_OK);
    // A second transaction takes the file after the edition was opened and before its commit. The
    // commit then fails at once or through the callback with the locked status, and does not wait
    // for the other transaction. Leaving the block releases that transaction, so the next block
    // can open the same file.
    nsCOMPtr<nsIIOTransactionService> transactions = do_GetService(kIOTransactionServiceCID);
    nsCOMPtr<nsIIOManager> io = do_GetService(kIOManagerCID);
    ASSERT_TRUE(transactions && io);
    nsCOMPtr<nsIIOTransaction> other;
    ASSERT_EQ(transactions->CreateTransaction(getter_AddRefs(other)), NS_OK);
    nsCOMPtr<nsIIOEntry> entry;
    ASSERT_EQ(io->GetEntry(NS_ConvertUTF8toUTF16(Io("a.svg").c_str()), 0, other, 1, getter_AddRefs(entry)), NS_OK);
    EXPECT_EQ(Commit(edition), NS_ERROR_FILE_IS_LOCKED);
    EXPECT_EQ(ReadFile(Native("a.svg")), kSvg);
  }
  // Content the handler cannot read: its failure.
  {
    nsCOMPtr<nsIQuillmarkFilesEdition> edition = OpenOk(Io("a.svg"));
    ASSERT_TRUE(edition);
    // SetContent takes the broken text without parsing it. The failure comes when the commit hands
    // it to the handler, and the file must be untouched by then.
    ASSERT_EQ(edition->SetContent(NS_LITERAL_CSTRING("<svg")), NS_OK);
    EXPECT_TRUE(NS_FAILED(Commit(edition)));
    EXPECT_EQ(ReadFile(Native("a.svg")), kSvg);
  }
  // Every write, flush and rename of a commit failed in turn: all old or all new.
  for (nsFaultKind kind : {nsFaultKind::Write, nsFaultKind::Flush, nsFaultKind::Rename}) {
    // Fails the first operation of the kind, then the second, and so on, until a commit succeeds
    // because it has fewer than nth of them. If a commit did three writes, rounds 1 to 3 would
    // fail and round 4 would end the loop. The limit of 200 stops a commit that keeps failing for
    // some other reason.
    for (uint32_t nth = 1;; ++nth) {
      ASSERT_LT(nth, 200u);
      WriteFile(Native("f.svg"), kSvg);
      nsCOMPtr<nsIQuillmarkFilesEdition> edition = OpenOk(Io("f.svg"));
      ASSERT_TRUE(edition);
      // The id carries the round number, so a success is proved by the text of this very round.
      const std::string next = "<svg xmlns=\"http://www.w3.org/2000/svg\"><g id=\"n" + std::to_string(nth) + "\"/></svg>";
      ASSERT_EQ(edition->SetContent(nsDependentCString(next.c_str())), NS_OK);
      nsresult rv;
      {
        // The fault lives only in this block, so that it hits the commit and is gone before the
        // file is read back and before the next round writes its start file.
        nsAutoFaultInjection fault(kind, nth, NS_ERROR_FILE_NO_DEVICE_SPACE);
        rv = Commit(edition);
      }
      const std::string now = ReadFile(Native("f.svg"));
      // If the very first fault did not make the commit fail, the loop would end after one round
      // without having tested anything, so this is reported as an error.
      if (nth == 1) {
        EXPECT_TRUE(NS_FAILED(rv)) << "the commit never reached a step of kind " << int(kind);
      }
      if (NS_SUCCEEDED(rv)) {
        EXPECT_NE(now.find("id=\"n" + std::to_string(nth)), std::string::npos);
        break;
      }
      EXPECT_EQ(now, kSvg) << int(kind) << " " << nth;
    }
  }
  EXPECT_TRUE(NoStagingLeft());
}

TEST_F(FilesEditionTest, OutsideReadersSeeTheCommittedXmp) {
  QM_REQUIRE_PROGRAM("exempi");
  QM_REQUIRE_TESTDATA("exempi/testfiles/BlueSquare.jpg");
  WriteFile(Native("a.svg"), kSvg);
  WriteFile(Native("p.html"), "<html><head><title>t</title></head><body/></html>");
  WriteFile(Native("x.xml"), "<doc/>");
  WriteFile(Native("b.jpg"), ReadFile(TestDataDir() + "/exempi/testfiles/BlueSquare.jpg"));
  WriteFile(Native("b.png"), ReadFile(TestDataDir() + "/exempi/testfiles/BlueSquare.png"));
  // A file with a version the commit carries over.
  CommandResult set = RunCommand({"exempi", "-w", "-n", "http://ns.adobe.com/xap/1.0/mm/", "-s", "xmpMM:VersionID",
                                  "-v", "7", Native("b.jpg")});
  // Without a version in the file, the check after the loop would say nothing about the commit, so
  // a tool that cannot write it stops the test here.
  QM_REQUIRE(set.exitCode == 0, "exempi -w could not set the version: " + set.err);
  // The name b.png is listed twice on purpose. Index 4 writes a long title and index 5 the short
  // "qz5" over it, so the second packet is shorter than the one it replaces and must still be
  // readable from outside.
  const std::vector<std::string> names = {"a.svg", "p.html", "x.xml", "b.jpg", "b.png", "b.png"};
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // The second PNG commit writes a shorter packet.
    const std::string title = i == 5 ? "qz5" : "title-" + std::to_string(i) + "-long-enough-to-shrink-later";
    nsCOMPtr<nsIQuillmarkFilesEdition> edition = OpenOk(Io(name));
    ASSERT_TRUE(edition) << name;
    // This replaces the whole XMP with a packet holding only a title. The VersionID found in b.jpg
    // afterwards was therefore carried over by the commit and did not come from the caller.
    ASSERT_EQ(edition->SetXmp(nsDependentCString(TitlePacket(title).c_str())), NS_OK);
    ASSERT_EQ(Commit(edition), NS_OK) << name;
    CommandResult dump = RunCommand({"exempi", "-x", Native(name)});
    EXPECT_NE(dump.out.find(title), std::string::npos) << name << ": " << dump.out << dump.err;
  }
  CommandResult version = RunCommand({"exempi", "-g", "xmpMM:VersionID", Native("b.jpg")});
  EXPECT_NE(version.out.find("7"), std::string::npos) << version.out << version.err;
  // On a developer's machine a missing exiftool skips this part quietly; in CI the program is
  // required, so the check cannot disappear there unnoticed.
  if (HaveProgram("exiftool") || InCI()) {
    QM_REQUIRE_PROGRAM("exiftool");
    for (const char* name : {"b.jpg", "b.png"}) {
      CommandResult tool = RunCommand({"exiftool", "-s3", "-XMP-dc:Title", Native(name)});
      EXPECT_EQ(tool.exitCode, 0) << tool.err;
      EXPECT_FALSE(tool.out.empty()) << name;
    }
  }
  // Three commits of one SVG leave one packet.
  for (int round = 0; round < 3; ++round) {
    nsCOMPtr<nsIQuillmarkFilesEdition> edition = OpenOk(Io("a.svg"));
    ASSERT_TRUE(edition);
    ASSERT_EQ(edition->AddProperties(nsDependentCString(TitlePacket("r" + std::to_string(round)).c_str())), NS_OK);
    ASSERT_EQ(Commit(edition), NS_OK);
  }
  const std::string svg = ReadFile(Native("a.svg"));
  size_t packets = 0;
  // Counts by searching again from one character after each hit. Appending a packet at each
  // commit, where the old one should be replaced, would give more than one after these rounds.
  for (size_t at = svg.find("<x:xmpmeta"); at != std::string::npos; at = svg.find("<x:xmpmeta", at + 1)) ++packets;
  EXPECT_EQ(packets, 1u) << svg;
  size_t wrappers = 0;
  for (size_t at = svg.find("<?xpacket begin"); at != std::string::npos; at = svg.find("<?xpacket begin", at + 1)) {
    ++wrappers;
  }
  // A wrapper is optional for a packet inside an SVG, so none is accepted, but more than one would
  // mean that old wrappers pile up.
  EXPECT_LE(wrappers, 1u) << svg;
}

TEST_F(FilesEditionTest, WaitManagerRunsAfterTheCommit) {
  WriteFile(Native("a.svg"), kSvg);
  RefPtr<FakeWaitManager> waits = new FakeWaitManager();
  std::atomic<bool> release{false};
  std::atomic<bool> waiting{false};
  // Tells the test that the waiter has started, then holds it there until release is set. Both
  // flags are atomic because the waiter runs on another thread while the main thread spins. The
  // lambda refers to locals, so the commit has to finish before the test returns.
  waits->mRun = [&] {
    waiting = true;
    while (!release) std::this_thread::yield();
  };
  ASSERT_EQ(NS_TestRegisterService(&kQuillmarkIndexkeeperWaitManagerCID, "@talvo/indexkeeprwaitmanager;1", waits),
            NS_OK);
  nsCOMPtr<nsIQuillmarkFilesEdition> edition = OpenOk(Io("a.svg"));
  ASSERT_TRUE(edition);
  ASSERT_EQ(edition->SetXmp(nsDependentCString(TitlePacket("waited").c_str())), NS_OK);
  RefPtr<EditionListener> listener = new EditionListener();
  ASSERT_EQ(edition->Commit(listener), NS_OK);
  // From here the commit is known to be held inside the waiter, so the checks below see the state
  // between the transaction's end and the callback.
  ASSERT_TRUE(SpinUntil([&] { return waiting.load(); }));
  // The transaction committed before the wait; the edition is already over.
  EXPECT_NE(ReadFile(Native("a.svg")).find("waited"), std::string::npos);
  nsCString content;
  EXPECT_EQ(edition->GetContent(content), NS_ERROR_FILE_NOT_FOUND);
  release = true;
  ASSERT_TRUE(SpinUntil([&] { return listener->mCount == 1; }));
  EXPECT_EQ(listener->mStatus, NS_OK);
  // Exactly one request, for the path as the edition knows it and not the path on disk, with the
  // two numbers the commit passes.
  EXPECT_EQ(waits->mAsked, (std::vector<std::string>{Io("a.svg") + " 5000 1000"}));

  // A failing manager gives no waiter and the commit goes on.
  waits->mFail = true;
  nsCOMPtr<nsIQuillmarkFilesEdition> second = OpenOk(Io("a.svg"));
  ASSERT_TRUE(second);
  EXPECT_EQ(Commit(second), NS_OK);
  // The second entry shows that the manager was asked again, so the commit succeeded in spite of
  // the refusal and not because the request was left out.
  EXPECT_EQ(waits->mAsked.size(), 2u);
  // The registration is global to the process, so it is taken back here. Otherwise commits in
  // later tests would go on asking this fake.
  NS_TestUnregisterService(&kQuillmarkIndexkeeperWaitManagerCID, "@talvo/indexkeeprwaitmanager;1");
}

}  // namespace

namespace {

TEST_F(FilesEditionTest, CommitFromAFileModelWhileTheMainThreadCallsTheEdition) {
  const std::string model = "<svg xmlns=\"http://www.w3.org/2000/svg\"><g id=\"outside\"/></svg>\n";
  fs::create_directories(mDir / "models");
  WriteFile(mDir / "models/Outside Model.svg", model);
  // The model lies outside the workspace and is given as a file URL with an escaped space. As
  // made.svg does not exist yet, its text has to come from that model even though nothing else was
  // set.
  nsCOMPtr<nsIQuillmarkFilesEdition> edition =
      OpenOk(Io("made.svg"), DirUrl(mDir / "models") + "Outside%20Model.svg");
  ASSERT_TRUE(edition);
  RefPtr<EditionListener> listener = new EditionListener();
  ASSERT_EQ(edition->Commit(listener), NS_OK);
  // The main thread keeps calling while the pool commits; the commit never waits for it.
  int calls = 0;
  // The condition itself makes the calls, once per turn of the loop, so they overlap the commit
  // running elsewhere. The status of GetContent is ignored because it changes along the way: the
  // edition stops answering once the commit ends it. A deadlock between the two threads would show
  // up as a timeout.
  ASSERT_TRUE(SpinUntil([&] {
    nsCString content;
    (void)edition->GetContent(content);
    ++calls;
    return listener->mCount == 1;
  }));
  EXPECT_EQ(listener->mStatus, NS_OK);
  EXPECT_NE(ReadFile(Native("made.svg")).find("id=\"outside\""), std::string::npos);
  EXPECT_GT(calls, 0);
}

}  // namespace

namespace {

TEST_F(FilesEditionTest, ReadOnlyMountRefusesTheCommit) {
  // "/resources/" is mounted read-only: the commit is refused whatever the file's mode bits say
  // (the tests may run as root).
  const std::string file = mDir / "app/res/r.svg";
  WriteFile(file, kSvg);
  nsCOMPtr<nsIQuillmarkFilesEdition> edition = OpenOk("/resources/r.svg");
  ASSERT_TRUE(edition);
  // Opening and editing work on a read-only mount because neither touches the file; the refusal
  // comes only with the commit, which must leave no staged file behind.
  ASSERT_EQ(edition->SetContent(NS_LITERAL_CSTRING("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")), NS_OK);
  EXPECT_EQ(Commit(edition), NS_ERROR_FILE_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(file), kSvg);
  EXPECT_TRUE(NoStagingLeft());
}

}  // namespace
