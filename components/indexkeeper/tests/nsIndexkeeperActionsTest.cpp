// The index actions: their query texts, what they do when a query or an extraction is refused or
// the request was cancelled, and the descriptions of real files.
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include "IndexkeeperTestSupport.h"
#include "nsHashPropertyBag.h"
#include "nsIIOEntry.h"
#include "nsIXQueryService.h"
#include "nsIndexkeeperAction.h"
#include "nsIndexkeeperCID.h"
#include "nsIndexkeeperConstants.h"
#include "nsIndexkeeperCrashManager.h"
#include "nsIndexkeeperDatabase.h"
#include "nsIndexkeeperEntryChangedOrAdded.h"
#include "nsIndexkeeperEntryFile.h"
#include "nsIndexkeeperEntryMoved.h"
#include "nsIndexkeeperEntryRemoved.h"
#include "nsIndexkeeperEntryStaled.h"
#include "nsIndexkeeperManager.h"
#include "nsIndexkeeperSimpleAction.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsVFSCID.h"
#include "prtime.h"

namespace fs = std::filesystem;
using namespace iktest;

namespace {

// Checks the index actions from their escaping helpers up to the stored result. The query tests
// swap the XQuery service for a recorder, run actions directly with a request they control and
// compare the recorded texts. The store tests run a real database over a temporary workspace and
// read its file with sqlite3; others hand descriptions and queries to outside tools. The fixture
// mounts the workspace, makes the database without starting it and registers its own crash
// manager. A test that wants the recorder calls FakeXQuery before it runs its first action.
constexpr int64_t kGoldenTimeMs = 1700000000123;  // 2023-11-14T22:13:20.123Z

// An XQuery service that records every compiled query and refuses those holding a given text.
class RecordingXQueryService final : public nsIXQueryService {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD CreateQuery(nsIXQuery** aResult) override;
  NS_IMETHOD CloseDatabase(nsIFile*) override { return NS_OK; }

  std::vector<std::string> mQueries;
  // While empty, nothing is refused; Execute checks for that, since a search for an empty text
  // would match every query.
  std::string mRefuse;  // a query holding this fails to execute
  std::string mAnswer;  // the answer of every query that runs
 private:
  ~RecordingXQueryService() = default;
};

class RecordingQuery final : public nsIXQuery {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit RecordingQuery(RecordingXQueryService* aService) : mService(aService) {}
  NS_IMETHOD Compile(const nsACString& aQuery, nsACString&) override {
    mText.assign(aQuery.BeginReading(), aQuery.Length());
    // Recorded at compile time, so a query that Execute then refuses is in the list too. The
    // expected counts below rely on that.
    mService->mQueries.push_back(mText);
    return NS_OK;
  }
  NS_IMETHOD Execute(nsIFile*, nsACString& aError, nsACString& aResult) override {
    if (!mService->mRefuse.empty() && mText.find(mService->mRefuse) != std::string::npos) {
      aError.Assign("refused");
      return NS_ERROR_FAILURE;
    }
    aResult.Assign(mService->mAnswer.c_str());
    return NS_OK;
  }

 private:
  ~RecordingQuery() = default;
  RefPtr<RecordingXQueryService> mService;
  std::string mText;
};
NS_IMPL_ISUPPORTS(RecordingQuery, nsIXQuery)
NS_IMPL_ISUPPORTS(RecordingXQueryService, nsIXQueryService)
NS_IMETHODIMP RecordingXQueryService::CreateQuery(nsIXQuery** aResult) {
  // The caller receives the new query with one reference. The definition stands down here because
  // it needs the complete RecordingQuery.
  NS_ADDREF(*aResult = new RecordingQuery(this));
  return NS_OK;
}

// A request whose status and state the test sets.
class FakeRequest final : public nsIActionRequest {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD GetName(nsACString& aName) override {
    aName.Assign("test");
    return NS_OK;
  }
  NS_IMETHOD GetStatus(nsresult* aStatus) override {
    *aStatus = mStatus;
    return NS_OK;
  }
  NS_IMETHOD GetState(uint16_t* aState) override {
    *aState = mState;
    return NS_OK;
  }
  // Only changes what the getters answer; no observer is told and nothing is interrupted. An
  // action notices the cancellation by asking for the status or the state.
  NS_IMETHOD Cancel(nsresult aStatus) override {
    mStatus = aStatus;
    mState = STATE_FINISHED;
    return NS_OK;
  }
  NS_IMETHOD Submit(nsIActionRunnable*, uint32_t, nsIEventTarget*, int32_t) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Public, so that a test can set a cancelled request back to running and use it again.
  nsresult mStatus = NS_OK;
  uint16_t mState = STATE_RUNNING;

 private:
  ~FakeRequest() = default;
};
NS_IMPL_ISUPPORTS(FakeRequest, nsIActionRequest)

// A file entry whose extraction cancels the request, as a regrouping does while it runs.
class CancellingEntry final : public nsIIndexkeeperEntry {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  CancellingEntry(nsIIndexkeeperEntry* aInner, FakeRequest* aRequest) : mInner(aInner), mRequest(aRequest) {}
  NS_IMETHOD GetIOEntry(nsIIOEntry** aResult) override { return mInner->GetIOEntry(aResult); }
  NS_IMETHOD GetMetadata(nsACString& aDescription, nsIndexkeeperNamespaceSet& aDeclarations) override {
    // The cancellation comes first, but the inner extraction still runs and may succeed. The
    // request is then the only sign that the result is no longer wanted.
    mRequest->Cancel(NS_BINDING_ABORTED);
    return mInner->GetMetadata(aDescription, aDeclarations);
  }
  NS_IMETHOD GetIndexerVersion(uint32_t* aVersion) override { return mInner->GetIndexerVersion(aVersion); }
  NS_IMETHOD GetPath(nsAString& aPath) override { return mInner->GetPath(aPath); }

 private:
  ~CancellingEntry() = default;
  nsCOMPtr<nsIIndexkeeperEntry> mInner;
  RefPtr<FakeRequest> mRequest;
};
NS_IMPL_ISUPPORTS(CancellingEntry, nsIIndexkeeperEntry)

// An entry whose IO entry cannot be had.
class NoIOEntry final : public nsIIndexkeeperEntry {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD GetIOEntry(nsIIOEntry**) override { return NS_ERROR_FILE_NOT_FOUND; }
  NS_IMETHOD GetMetadata(nsACString&, nsIndexkeeperNamespaceSet&) override { return NS_ERROR_FILE_NOT_FOUND; }
  NS_IMETHOD GetIndexerVersion(uint32_t* aVersion) override {
    *aVersion = 0;
    return NS_ERROR_FILE_NOT_FOUND;
  }
  // The path stays available, because the error description has to name the file even when nothing
  // else about it can be read.
  NS_IMETHOD GetPath(nsAString& aPath) override {
    aPath.Assign(Utf16("gone.png"));
    return NS_OK;
  }

 private:
  ~NoIOEntry() = default;
};
NS_IMPL_ISUPPORTS(NoIOEntry, nsIIndexkeeperEntry)

}  // namespace

// A workspace folder mounted through the platform's file provider at /workspaces/t/, with its
// database file in .db/, a database over it, and the test's own crash manager as the service.
class IndexkeeperActionsTest : public IndexkeeperTest {
 protected:
  void SetUp() override {
    // The base comes first: it registers mIOManager, which receives the provider below.
    IndexkeeperTest::SetUp();
    mRoot = mDir / "ws";
    fs::create_directories(mRoot + "/.db");
    mProvider = MountFolder(mRoot, "/workspaces/t/");
    ASSERT_TRUE(mProvider);
    mIOManager->mProviders.push_back(mProvider);
    mManager = new nsIndexkeeperManager();
    // Only constructed here. Most tests pass it to actions without starting it; those that need
    // requests or the watcher call Start themselves or make their own.
    mDatabase = new nsIndexkeeperDatabase(static_cast<nsIIndexkeeperManager*>(mManager),
                                          std::vector<nsCOMPtr<nsIIOProvider>>{mProvider});
    mCrash = new nsIndexkeeperCrashManager(0);
    // Initialised before it is registered, so that no lookup can obtain it half made.
    ASSERT_EQ(mCrash->Init(), NS_OK);
    ASSERT_EQ(NS_TestRegisterService(nullptr, NS_INDEXKEEPERCRASHMANAGER_CONTRACTID,
                                     static_cast<nsISupportsWeakReference*>(mCrash)),
              NS_OK);
    // Some tests call GetMetadata directly with no database started, so the property registry is
    // made here.
    ASSERT_EQ(nsIndexkeeperEntryFile::MakeXmpPropertyRegistry(), NS_OK);
  }
  void TearDown() override {
    // Stopped before the base class resets the services. The check covers a SetUp that ended
    // before the database existed.
    if (mDatabase) mDatabase->Stop();
    mDatabase = nullptr;
    mManager = nullptr;
    IndexkeeperTest::TearDown();
  }

  static nsCOMPtr<nsIIOProvider> MountFolder(const std::string& aFolder, const char* aMountPoint) {
    nsCOMPtr<nsIIOProvider> provider = do_CreateInstance(NS_FILEIOPROVIDER_CONTRACTID);
    nsCOMPtr<nsIIOProvider2> mount = do_QueryInterface(provider);
    // Querying a null pointer gives null, so this one test covers a failed creation as well as a
    // missing interface. SetUp turns the null into a test failure.
    if (!mount) return nullptr;
    RefPtr<nsHashPropertyBag> record = new nsHashPropertyBag();
    record->SetPropertyAsAString(NS_LITERAL_STRING(NS_IO_RECORD_MOUNT_POINT), Utf16(aMountPoint));
    // The folder comes without a final slash; one is added to make it a base address for the
    // relative paths of the entries.
    record->SetPropertyAsAUTF8String(NS_LITERAL_STRING(NS_IO_RECORD_BASE_URI),
                                     nsCString(("file://" + aFolder + "/").c_str()));
    // A name without a folder: the store turns up as ".db/metadatadb" below the workspace, which
    // is where the sqlite3 checks read it.
    record->SetPropertyAsACString(NS_LITERAL_STRING(NS_IO_RECORD_METADATA_DB), nsCString("metadatadb"));
    if (NS_FAILED(mount->MountRecord(static_cast<nsIWritablePropertyBag2*>(record.get())))) return nullptr;
    return provider;
  }

  // A file of the workspace with aBytes bytes, modified at aTimeMs.
  void MakeFile(const std::string& aPath, const std::string& aBytes, int64_t aTimeMs = kGoldenTimeMs) {
    const std::string full = mRoot + "/" + aPath;
    fs::create_directories(fs::path(full).parent_path());
    qmtest::WriteFile(full, aBytes);
    // The time is set after the writing, which would otherwise move it to now.
    SetTime(aPath, aTimeMs);
  }
  void SetTime(const std::string& aPath, int64_t aTimeMs) {
    // Splits milliseconds into whole seconds and nanoseconds: 1700000000123 becomes 1700000000 s
    // and 123000000 ns. The first element is the access time, the second the modification time.
    const struct timespec times[2] = {{time_t(aTimeMs / 1000), long(aTimeMs % 1000) * 1000000},
                                      {time_t(aTimeMs / 1000), long(aTimeMs % 1000) * 1000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, (mRoot + "/" + aPath).c_str(), times, 0), 0);
  }
  nsCOMPtr<nsIIndexkeeperEntry> Entry(const std::string& aPath) {
    // The database's own provider face reaches the files once it started; the folder's
    // provider reaches them at once.
    return new nsIndexkeeperEntryFile(mProvider, Utf16(aPath));
  }
  // Runs aAction as the request manager would, with aRequest (a running one by default).
  nsresult RunAction(nsIndexkeeperAction* aAction, FakeRequest* aRequest = nullptr) {
    RefPtr<FakeRequest> request = aRequest ? aRequest : new FakeRequest();
    // Tests pass an action straight from new, without a reference. Holding one for the length of
    // Run keeps an inner AddRef and Release pair from deleting the action halfway, and deletes it
    // at the end when nobody else kept it.
    nsCOMPtr<nsIActionRunnable> keep = aAction;
    return aAction->Run(request, 0);
  }
  // The service is returned so that the test can read mQueries and set mRefuse while the actions
  // find the same object by contract id.
  RefPtr<RecordingXQueryService> FakeXQuery() {
    RefPtr<RecordingXQueryService> service = new RecordingXQueryService();
    EXPECT_EQ(NS_TestRegisterService(nullptr, "@talvo/xquery/xqueryservice;1", static_cast<nsIXQueryService*>(service)),
              NS_OK);
    return service;
  }
  nsISupports* ManagerSupports() { return static_cast<nsIIndexkeeperManager*>(mManager.get()); }
  // Extracts without any query or store. A failure is reported but does not end the test, and the
  // text is returned as it stands.
  std::string Description(const std::string& aPath) {
    nsCString text;
    nsIndexkeeperNamespaceSet declared;
    EXPECT_EQ(Entry(aPath)->GetMetadata(text, declared), NS_OK);
    return std::string(text.get(), text.Length());
  }

  std::string mRoot;
  nsCOMPtr<nsIIOProvider> mProvider;
  RefPtr<nsIndexkeeperManager> mManager;
  RefPtr<nsIndexkeeperDatabase> mDatabase;
  RefPtr<nsIndexkeeperCrashManager> mCrash;
};

TEST(IndexkeeperEscapeTest, EntitiesInOnePass) {
  // Each character is replaced once and the result is not scanned again, so "&amp;" becomes
  // "&amp;amp;". Tab, line feed and carriage return turn into references because an XML parser
  // would normalise them inside an attribute. Braces are a separate step, as they start an
  // expression in an XQuery element constructor but are plain text in a string literal.
  const struct {
    const char* mIn;
    const char* mXml;
    const char* mBraces;
  } cases[] = {
      {"a&&b", "a&amp;&amp;b", "a&&b"},
      {"<>", "&lt;&gt;", "<>"},
      {"say \"x\"", "say &quot;x&quot;", "say \"x\""},
      {"{a}", "{a}", "&#123;a&#125;"},
      {"t\tl\nc\r", "t&#9;l&#10;c&#13;", "t\tl\nc\r"},
      {"&amp;", "&amp;amp;", "&amp;"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // Both functions change their argument in place, so each works on its own copy.
    nsCString xml(c.mIn), braces(c.mIn);
    EXPECT_EQ(nsIndexkeeperAction::EscapeXmlText(xml), NS_OK);
    EXPECT_EQ(nsIndexkeeperAction::EscapeBraces(braces), NS_OK);
    EXPECT_STREQ(xml.get(), c.mXml) << c.mIn;
    EXPECT_STREQ(braces.get(), c.mBraces) << c.mIn;
  }
}

TEST(IndexkeeperEscapeTest, PathsXmlCannotCarryAreNotIndexable) {
  // Tab and line feed are the control characters of this sample, and XML 1.0 allows them; 0x01 and
  // 0x1B below have no XML form, not even as a reference.
  EXPECT_TRUE(nsIndexkeeperAction::IsIndexablePath(Utf16("a/b c\td\n.png")));
  EXPECT_TRUE(nsIndexkeeperAction::IsIndexablePath(Utf16("caf\xc3\xa9/\xf0\x9f\x98\x80.svg")));
  EXPECT_FALSE(nsIndexkeeperAction::IsIndexablePath(Utf16("a\x01.png")));
  EXPECT_FALSE(nsIndexkeeperAction::IsIndexablePath(Utf16("a\x1b.png")));
  // A high surrogate followed by "." forms no character. The emoji above is stored as a surrogate
  // pair too, but a complete one, and is accepted.
  const char16_t lone[] = {u'a', 0xD800, u'.', u'p', 0};
  EXPECT_FALSE(nsIndexkeeperAction::IsIndexablePath(nsString(lone)));
}

TEST(IndexkeeperEscapeTest, DatesWithAndWithoutFraction) {
  nsCString with, without;
  // Milliseconds of zero drop the fraction altogether: ".123Z" in the first case, a bare "Z" in
  // the second.
  nsIndexkeeperAction::FormatDate(kGoldenTimeMs, with);
  nsIndexkeeperAction::FormatDate(1700000000000, without);
  EXPECT_STREQ(with.get(), "2023-11-14T22:13:20.123Z");
  EXPECT_STREQ(without.get(), "2023-11-14T22:13:20Z");
}

TEST_F(IndexkeeperActionsTest, QueryTextsOfTheActions) {
  RefPtr<RecordingXQueryService> xquery = FakeXQuery();
  // The size of 1234 bytes comes back as xs:unsignedLong(1234) in both queries that describe this
  // file.
  MakeFile("a/b.png", std::string(1234, 'x'));
  MakeFile("c/b.png", "y");
  xquery->mRefuse = "updateDescription";  // the added file falls back to its error form
  EXPECT_EQ(RunAction(new nsIndexkeeperEntryChangedOrAdded(ManagerSupports(), mDatabase, Entry("a/b.png"))), NS_OK);
  EXPECT_EQ(RunAction(new nsIndexkeeperEntryStaled(ManagerSupports(), mDatabase, Entry("a/b.png"))), NS_OK);
  EXPECT_EQ(RunAction(new nsIndexkeeperEntryMoved(ManagerSupports(), mDatabase, Entry("a/b.png"), Entry("c/b.png"))),
            NS_OK);
  EXPECT_EQ(RunAction(new nsIndexkeeperEntryRemoved(ManagerSupports(), mDatabase, Entry("a/b.png"))), NS_OK);
  // An empty query text succeeds without reaching the service.
  EXPECT_EQ(RunAction(new nsIndexkeeperSimpleAction(ManagerSupports(), mDatabase, nsCString())), NS_OK);
  const std::string p = "declare namespace im=\"ns.talvo.metadata\";im";
  // The added file gives two queries, the refused update and its error form. Staling, moving and
  // removing give one each and the simple action none, which makes 5.
  ASSERT_EQ(xquery->mQueries.size(), 5u);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // rest of the element depends on the extraction and is not compared.
  EXPECT_EQ(xquery->mQueries[0].rfind(p + ":updateDescription(\"a/b.png\",<rdf:Description rdf:about=\"a/b.png\" ", 0), 0u)
      << xquery->mQueries[0];
  // 19 is the length of the closing tag (18) plus the parenthesis that ends the function call.
  EXPECT_EQ(xquery->mQueries[0].substr(xquery->mQueries[0].size() - 19), "</rdf:Description>)");
  uint32_t version = 0;
  // Asked from the entry and not written as a number, so the expected text follows the version
  // that the entry reports.
  Entry("a/b.png")->GetIndexerVersion(&version);
  EXPECT_EQ(xquery->mQueries[1], p + ":staleOrErrorDescription(\"a/b.png\",xs:unsignedLong(1234),xs:dateTime(\"2023-11-"
                                     "14T22:13:20.123Z\"),xs:unsignedLong(" + std::to_string(version) +
                                     "),fn:false(),fn:true())");
  // The stale form differs from the error form in three arguments: version 0, then stale true and
  // error false.
  EXPECT_EQ(xquery->mQueries[2], p + ":staleOrErrorDescription(\"a/b.png\",xs:unsignedLong(1234),xs:dateTime(\"2023-11-"
                                     "14T22:13:20.123Z\"),xs:unsignedLong(0),fn:true(),fn:false())");
  EXPECT_EQ(xquery->mQueries[3], p + ":moveDescription(\"a/b.png\",\"c/b.png\")");
  EXPECT_EQ(xquery->mQueries[4], p + ":removeDescription(\"a/b.png\")");
}

// The refusal cases of the actions, each on a fresh record of the crash manager.
TEST_F(IndexkeeperActionsTest, RefusalsAndCancellations) {
  RefPtr<RecordingXQueryService> xquery = FakeXQuery();
  MakeFile("q/a&b{1}.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  // The crash manager's record is keyed by the path with its mount point, while the queries carry
  // the path relative to the workspace.
  const nsString key = Utf16("/workspaces/t/q/a&b{1}.svg");
  const std::string prefix = "declare namespace im=\"ns.talvo.metadata\";im:";

  // A path with "&" and braces: entities in the path, braces as references only inside the element.
  EXPECT_EQ(RunAction(new nsIndexkeeperEntryChangedOrAdded(ManagerSupports(), mDatabase, Entry("q/a&b{1}.svg"))), NS_OK);
  // The expected text shows the order of the escapes: "&" becomes "&amp;" first and the braces
  // "&#123;" and "&#125;" after it. The other way round, the "&" of the brace references would be
  // escaped again.
  ASSERT_EQ(xquery->mQueries.size(), 1u);
  EXPECT_EQ(xquery->mQueries[0].rfind(prefix + "updateDescription(\"q/a&amp;b{1}.svg\",<rdf:Description rdf:about=\"q/a&amp;b&#123;1&#125;.svg\"", 0), 0u)
      << xquery->mQueries[0];
  EXPECT_TRUE(mCrash->Record().empty()) << "the attempt ended";

  // Extraction refused: two unfinished attempts on record give the error query, and the
  // attempt record is cleared afterwards.
  xquery->mQueries.clear();
  // Both calls are still allowed. It is the action's own attempt, the third, that gets refused.
  ASSERT_TRUE(mCrash->startExtract(key));
  ASSERT_TRUE(mCrash->startExtract(key));
  EXPECT_EQ(RunAction(new nsIndexkeeperEntryChangedOrAdded(ManagerSupports(), mDatabase, Entry("q/a&b{1}.svg"))), NS_OK);
  ASSERT_EQ(xquery->mQueries.size(), 1u);
  EXPECT_NE(xquery->mQueries[0].find("staleOrErrorDescription(\"q/a&amp;b{1}.svg\""), std::string::npos);
  EXPECT_NE(xquery->mQueries[0].find("fn:false(),fn:true())"), std::string::npos);
  EXPECT_TRUE(mCrash->Record().empty()) << "stopExtract was called after the refusal";

  // Cancelled before the run: no query, NS_BINDING_ABORTED.
  xquery->mQueries.clear();
  RefPtr<FakeRequest> cancelled = new FakeRequest();
  // The action returns the request's own status, so this is also the code expected from the run.
  cancelled->Cancel(NS_BINDING_ABORTED);
  EXPECT_EQ(RunAction(new nsIndexkeeperEntryChangedOrAdded(ManagerSupports(), mDatabase, Entry("q/a&b{1}.svg")), cancelled),
            NS_BINDING_ABORTED);
  EXPECT_TRUE(xquery->mQueries.empty());

  // Cancelled while extracting: no query, but the attempt is ended, so later regroupings
  // cannot make the file look like a crasher.
  RefPtr<FakeRequest> running = new FakeRequest();
  nsCOMPtr<nsIIndexkeeperEntry> cancelling = new CancellingEntry(Entry("q/a&b{1}.svg"), running);
  // Three rounds, because two unfinished attempts are enough for a refusal: if the rounds left
  // their attempts open, the third would get the error query.
  for (int i = 0; i < 3; ++i) {
    // The previous round left the request cancelled and finished; without the reset the action
    // would stop before it extracts.
    running->mStatus = NS_OK;
    running->mState = nsIActionRequest::STATE_RUNNING;
    EXPECT_EQ(RunAction(new nsIndexkeeperEntryChangedOrAdded(ManagerSupports(), mDatabase, cancelling), running),
              NS_BINDING_ABORTED);
    EXPECT_TRUE(mCrash->Record().empty()) << i;
  }
  EXPECT_TRUE(xquery->mQueries.empty());

  // Update refused: the error query follows in the same run, NS_OK.
  xquery->mRefuse = "updateDescription";
  EXPECT_EQ(RunAction(new nsIndexkeeperEntryChangedOrAdded(ManagerSupports(), mDatabase, Entry("q/a&b{1}.svg"))), NS_OK);
  // The refused update and the error query that follows it, both recorded.
  ASSERT_EQ(xquery->mQueries.size(), 2u);
  EXPECT_NE(xquery->mQueries[1].find("staleOrErrorDescription"), std::string::npos);

  // No IO entry: size 0 and the current time.
  xquery->mQueries.clear();
  nsCOMPtr<nsIIndexkeeperEntry> gone = new NoIOEntry();
  // In whole seconds, like the time read back below, where the fraction is left out. Comparing
  // microseconds could make the written time look earlier than this one.
  const PRTime before = PR_Now() / 1000000;
  EXPECT_EQ(RunAction(new nsIndexkeeperEntryChangedOrAdded(ManagerSupports(), mDatabase, gone)), NS_OK);
  ASSERT_EQ(xquery->mQueries.size(), 1u);
  std::smatch match;
  // The fraction is optional because a time of exactly zero milliseconds is written without one.
  // The "$" ties the match to the end, so these are the last five arguments of the query.
  const std::regex error(R"(xs:unsignedLong\(0\),xs:dateTime\("(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(\.\d+)?Z"\),xs:unsignedLong\(0\),fn:false\(\),fn:true\(\)\)$)");
  ASSERT_TRUE(std::regex_search(xquery->mQueries[0], match, error)) << xquery->mQueries[0];
  // Cleared as a whole, which leaves the zone offsets at zero, so the fields are taken as UTC like
  // the "Z" in the text.
  PRExplodedTime when{};
  when.tm_year = std::stoi(match[1]);
  // NSPR counts months from 0, the text counts them from 1.
  when.tm_month = std::stoi(match[2]) - 1;
  when.tm_mday = std::stoi(match[3]);
  when.tm_hour = std::stoi(match[4]);
  when.tm_min = std::stoi(match[5]);
  when.tm_sec = std::stoi(match[6]);
  const PRTime written = PR_ImplodeTime(&when) / 1000000;
  EXPECT_GE(written, before);

  // Move refused: a REMOVE of the source and an ADD of the destination are queued, NS_OK.
  xquery->mRefuse = "moveDescription";
  MakeFile("q/c.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  // Started only for this last case, which needs its follow-up requests to reach the queue.
  ASSERT_EQ(mDatabase->Start(), NS_OK);
  WaitIdle();
  // Drops the requests that the start itself queued, so that the lines below belong to the move.
  mRecorder->Take();
  EXPECT_EQ(RunAction(new nsIndexkeeperEntryMoved(ManagerSupports(), mDatabase, Entry("q/old.svg"), Entry("q/c.svg"))),
            NS_OK);
  WaitIdle();
  // Both lines have to be there, in either order, with priority 0 for the add and 20 for the
  // remove. Further lines are not an error.
  const std::vector<std::string> lines = mRecorder->Take();
  for (const char* line : {"add 0", "remove 20"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

// Descriptions of real files, each checked by xmllint.
TEST_F(IndexkeeperActionsTest, DescriptionsOfFiles) {
  QM_REQUIRE_PROGRAM("xmllint");
  const std::string example = std::string(QM_WORKSPACE_EXAMPLE_DIR) + "/.medias/image.svg";
  // A whole second on purpose: the expected date has no fraction, and the 7 bytes of "nothing"
  // give the fileSize.
  MakeFile("none.unknownkind", "nothing", 1700000000000);
  fs::copy_file(example, mRoot + "/image.svg");
  // Copying gives the file a new time, so the known one is set afterwards.
  SetTime("image.svg", kGoldenTimeMs);
  // Property values that look like markup, and a second binding of one prefix.
  MakeFile("tricky.svg",
           "<svg xmlns=\"http://www.w3.org/2000/svg\"><metadata><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
           "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">see xmlns:x=\"u\" and rdf:Description &lt;b&gt; {x}"
           "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta></metadata></svg>");

  const struct {
    const char* mPath;
    std::vector<std::string> mHas;
    std::vector<std::string> mHasNot;  // in the element's start tag
  } cases[] = {
      {"none.unknownkind",
       {"<rdf:Description rdf:about=\"none.unknownkind\" ", "xmp:ModifyDate=\"2023-11-14T22:13:20Z\"",
        "im:fileSize=\"7\"", "im:indexerVersion=\"0\" im:error=\"true\">",
        "<im:EmbeddedMetadata></im:EmbeddedMetadata><im:WebMetadata></im:WebMetadata></rdf:Description>"},
       {"xmlns:xml", "xmlns:dc"}},
      {"image.svg",
       {"xmp:ModifyDate=\"2023-11-14T22:13:20.123Z\"", "im:error=\"false\">", "<dc:title>", "<xmp:Rating>4</xmp:Rating>",
        "DejaVu Sans", "<dcterms:requires>", "xmlns:dc=\"http://purl.org/dc/elements/1.1/\""},
       {"xmlns:stEvt"}},
      {"tricky.svg", {"im:error=\"false\">", "see xmlns:x=\"u\" and rdf:Description &lt;b&gt; {x}</rdf:li>"}, {"xmlns:x="}},
  };
  for (const auto& c : cases) {
    const std::string text = Description(c.mPath);
    for (const auto& part : c.mHas) EXPECT_NE(text.find(part), std::string::npos) << c.mPath << ": " << part << "\n" << text;
    // The forbidden declarations are looked for only up to the first ">". Further on they may be
    // legitimate, as in tricky.svg, whose description text itself contains an xmlns:x binding.
    const std::string startTag = text.substr(0, text.find('>'));
    for (const auto& part : c.mHasNot) EXPECT_EQ(startTag.find(part), std::string::npos) << c.mPath << ": " << part;
    if (std::string(c.mPath) == "image.svg") {
      EXPECT_EQ(text.find("dc:creator"), std::string::npos) << "unregistered";
    }
    const std::string file = mDir / "description.xml";
    qmtest::WriteFile(file, text);
    // With --noout xmllint only parses, so its exit code tells whether the description is
    // well-formed when it stands alone.
    qmtest::CommandResult lint = qmtest::RunCommand({"xmllint", "--noout", file});
    EXPECT_EQ(lint.exitCode, 0) << c.mPath << ": " << lint.err << "\n" << text;
  }
}

// Two sources that bind one prefix to different URIs give one declaration on the element and
// the second binding on the children that need it.
TEST(IndexkeeperExtractTest, OneDeclarationPerPrefix) {
  const std::string first =
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:p=\"urn:one\"><p:a>1</p:a></rdf:Description></rdf:RDF>";
  const std::string second =
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:p=\"urn:two\" xmlns:xmp=\"urn:not-xmp\"><p:b>2</p:b></rdf:Description></rdf:RDF>";
  // Both calls share the map and the content: the first binding of a prefix stays in the map, and
  // each call appends its properties to the content.
  std::map<std::string, std::string> bindings;
  nsCString content;
  ASSERT_EQ(nsIndexkeeperEntryFile::ExtractContent(nsCString(first.c_str()), content, bindings), NS_OK);
  ASSERT_EQ(nsIndexkeeperEntryFile::ExtractContent(nsCString(second.c_str()), content, bindings), NS_OK);
  // The map gains neither "urn:two" nor the xmp binding. The description element uses xmp itself,
  // for xmp:ModifyDate, so another URI for that prefix has to stay on the child.
  EXPECT_EQ(bindings, (std::map<std::string, std::string>{{"p", "urn:one"}}));
  EXPECT_STREQ(content.get(), "<p:a>1</p:a><p:b xmlns:p=\"urn:two\" xmlns:xmp=\"urn:not-xmp\">2</p:b>");
  // The words appear only as text inside another element, which is not enough to count as a
  // description.
  EXPECT_EQ(nsIndexkeeperEntryFile::ExtractContent(nsCString("<a>rdf:Description</a>"), content, bindings),
            NS_ERROR_FAILURE);
}

// The pass after a start, against a store that an earlier run filled and changes made while no
// watcher ran; the store is read with the sqlite3 program.
TEST_F(IndexkeeperActionsTest, TheSynchronisationPassRepairsWhatChangedMeanwhile) {
  QM_REQUIRE_PROGRAM("sqlite3");
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  for (const char* path : {".medias/keep.svg", ".medias/gone.svg", ".medias/touched.svg", ".medias/stale.svg",
                           ".medias/baddate.svg", ".medias/becomes-dir.svg", ".medias/c/inside.svg"})
    MakeFile(path, svg);
  // The one file here with real metadata; the bare svg files get error descriptions. It also
  // brings the first pass to 8 files.
  fs::copy_file(std::string(QM_WORKSPACE_EXAMPLE_DIR) + "/.medias/image.svg", mRoot + "/.medias/image.svg");
  const std::string db = mRoot + "/.db/metadatadb";
  auto sql = [&](const std::string& aStatement) {
    qmtest::CommandResult result = qmtest::RunCommand({"sqlite3", db, aStatement});
    EXPECT_EQ(result.exitCode, 0) << aStatement << ": " << result.err;
    return result.out;
  };
  // Each run of a database: started, idle, stopped; answers the index requests it queued.
  auto run = [&]() {
    // A new database object each time, over the same folder and store, behaves like a restart of
    // the indexer.
    RefPtr<nsIndexkeeperDatabase> database = new nsIndexkeeperDatabase(
        static_cast<nsIIndexkeeperManager*>(mManager), std::vector<nsCOMPtr<nsIIOProvider>>{mProvider});
    EXPECT_EQ(database->Start(), NS_OK);
    WaitIdle();
    database->Stop();
    // Requests still running after Stop have to end before the lines are taken and before sqlite3
    // touches the store.
    WaitIdle();
    std::map<std::string, int> kinds;
    for (const std::string& line : mRecorder->Take()) {
      const std::string kind = line.substr(0, line.find(' '));
      // The start's own work and the staling are left out. Any other kind is counted,
      // cancellations included, so an unexpected one breaks the comparison.
      if (kind != "initDb" && kind != "synchronize" && kind != "stale") ++kinds[kind];
    }
    return kinds;
  };
  // Only the databases made by run may work on the store from here on.
  mDatabase->Stop();
  mRecorder->Take();
  EXPECT_EQ(run(), (std::map<std::string, int>{{"add", 8}}));

  // Meanwhile: a new file, a file gone, one a millisecond newer, a description made stale and
  // one whose date does not parse, a file that became a folder, a folder renamed to a work
  // folder's name; the file without metadata keeps its error description untouched.
  MakeFile(".medias/new.svg", svg);
  fs::remove(mRoot + "/.medias/gone.svg");
  // One millisecond is the smallest step the stored dates can show, so a comparison in whole
  // seconds would miss this file.
  SetTime(".medias/touched.svg", kGoldenTimeMs + 1);
  // (The stale form clears the error flag; an error description is renewed only by a change.)
  sql("UPDATE descriptions SET stale = 1, error = 0 WHERE path = '.medias/stale.svg';"
      "UPDATE descriptions SET modify_date = 'yesterday' WHERE path = '.medias/baddate.svg';");
  fs::remove(mRoot + "/.medias/becomes-dir.svg");
  MakeFile(".medias/becomes-dir.svg/a.svg", svg);
  // The file in it vanishes from its old path and is not picked up at the new one: it counts as a
  // removal without an add.
  fs::rename(mRoot + "/.medias/c", mRoot + "/.medias/c.db");
  EXPECT_EQ(sql("SELECT error FROM descriptions WHERE path = '.medias/keep.svg';"), "1\n");
  // Added are new.svg and becomes-dir.svg/a.svg. Changed are touched, stale and baddate. Removed
  // are gone.svg, the former file becomes-dir.svg and c/inside.svg.
  EXPECT_EQ(run(), (std::map<std::string, int>{{"add", 2}, {"change", 3}, {"remove", 3}}));

  // The store now lists exactly the indexable files, with their sizes; no description is stale.
  std::vector<std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(mRoot + "/.medias")) {
    const std::string path = item.path().string().substr(mRoot.size() + 1);
    // Leaves out the file below c.db, which the indexer skips as well.
    if (item.is_regular_file() && path.find(".db/") == std::string::npos)
      files.push_back(path + "|" + std::to_string(fs::file_size(item.path())));
  }
  // SQLite orders text by its bytes unless told otherwise, and so does std::string, so the two
  // lists can be compared as one text.
  std::sort(files.begin(), files.end());
  std::string expected;
  for (const auto& file : files) expected += file + "\n";
  EXPECT_EQ(sql("SELECT path || '|' || file_size FROM descriptions ORDER BY path;"), expected);
  EXPECT_EQ(sql("SELECT count(*) FROM descriptions WHERE stale != 0;"), "0\n");
  // Shows that the second pass left the description of an unchanged file with its content.
  EXPECT_NE(sql("SELECT description FROM descriptions WHERE path = '.medias/image.svg';").find("<xmp:Rating>4</xmp:Rating>"),
            std::string::npos);

  // A start with nothing changed queues nothing.
  EXPECT_EQ(run(), (std::map<std::string, int>{}));
}

// The update and stale texts are XQuery as an outside engine reads them: with stub functions
// declared after the prolog, basex evaluates each to its arguments.
TEST_F(IndexkeeperActionsTest, UpdateAndStaleTextsAreXQuery) {
  QM_REQUIRE_PROGRAM("basex");
  RefPtr<RecordingXQueryService> xquery = FakeXQuery();
  // Puts an ampersand, a space, braces, a tab and quotation marks into one path, so each escape is
  // needed in the literal, in the attribute or in both.
  const std::string path = "q/a&b {1}\t\"x\".svg";
  MakeFile(path,
           "<svg xmlns=\"http://www.w3.org/2000/svg\"><metadata><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
           "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">{braces} &amp; &lt;tags&gt;</rdf:li></rdf:Alt>"
           "</dc:description></rdf:Description></rdf:RDF></x:xmpmeta></metadata></svg>");
  EXPECT_EQ(RunAction(new nsIndexkeeperEntryChangedOrAdded(ManagerSupports(), mDatabase, Entry(path))), NS_OK);
  EXPECT_EQ(RunAction(new nsIndexkeeperEntryStaled(ManagerSupports(), mDatabase, Entry(path))), NS_OK);
  ASSERT_EQ(xquery->mQueries.size(), 2u);
  const std::string prolog = "declare namespace im=\"ns.talvo.metadata\";";
  const std::string stubs =
      "declare namespace rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\";"
      "declare namespace dc=\"http://purl.org/dc/elements/1.1/\";"
      "declare function im:updateDescription($p as xs:string, $d as element()) as xs:string {"
      " string-join(($p, string($d/@rdf:about), string($d//dc:description), string($d/@im:error)), '|') };"
      "declare function im:staleOrErrorDescription($p as xs:string, $s as xs:unsignedLong, $d as xs:dateTime,"
      " $v as xs:unsignedLong, $stale as xs:boolean, $error as xs:boolean) as xs:string {"
      " string-join(($p, string($s), string($d), string($v), string($stale), string($error)), '|') };";
  // Read from the disk, since the length of the text above is not worth counting by hand.
  const std::string size = std::to_string(fs::file_size(mRoot + "/" + path));
  // The path appears twice in the first line, once from the string argument and once from
  // rdf:about. Both must decode to the same text although they are escaped differently.
  const std::string expected[] = {
      path + "|" + path + "|{braces} & <tags>|false",
      path + "|" + size + "|2023-11-14T22:13:20.123Z|0|true|false",
  };
  for (size_t i = 0; i < 2; ++i) {
    std::string text = xquery->mQueries[i];
    // Both texts have to start with exactly this declaration, because the stubs are inserted right
    // behind it.
    ASSERT_EQ(text.rfind(prolog, 0), 0u);
    // XQuery wants namespace declarations before functions, and the im prefix must be bound before
    // a function uses it. Behind the prolog and in front of the call is the place that satisfies
    // both.
    text.insert(prolog.size(), stubs);
    const std::string file = mDir / ("query" + std::to_string(i) + ".xq");
    qmtest::WriteFile(file, text);
    qmtest::CommandResult result = qmtest::RunCommand({"basex", file});
    EXPECT_EQ(result.exitCode, 0) << result.err << "\n" << text;
    EXPECT_EQ(result.out, expected[i]) << text;
  }
}

// Each sample container: the description keeps exactly the registered top-level properties
// of what exempi reads in the file (without the thumbnails, which binary kinds leave out).
TEST_F(IndexkeeperActionsTest, SampleFilesKeepTheRegisteredPropertiesExempiReads) {
  QM_REQUIRE_PROGRAM("exempi");
  QM_REQUIRE_TESTDATA("exempi/testfiles/BlueSquare.jpg");
  // Written as "{namespace}name", the way Python's ElementTree spells a tag, and joined by spaces,
  // at which the script splits them again.
  std::string registered;
  for (const auto& property : kIndexkeeperXmpProperties)
    registered += std::string(registered.empty() ? "" : " ") + "{" + property.mNamespace + "}" + property.mName;
  // The script collects the properties from exempi's dump both as child elements and as
  // attributes, since XMP allows simple values in either form, and intersects them with the
  // registered ones. It compares our tags as a sorted list, so a property written twice fails too.
  // On success it prints how many were kept.
  const std::string script = R"PY(
import sys, xml.etree.ElementTree as ET
RDF = '{http://www.w3.org/1999/02/22-rdf-syntax-ns#}'
registered = set(sys.argv[3].split(' ')) - {'{http://ns.adobe.com/xap/1.0/}Thumbnails'}
description = ET.parse(sys.argv[1]).getroot()
ours = [child.tag for child in description.find('{ns.talvo.metadata}EmbeddedMetadata')]
dump = open(sys.argv[2], encoding='utf-8').read()
dump = dump[dump.index('<x:xmpmeta'):]
theirs = set()
for block in ET.fromstring(dump).find(RDF + 'RDF').findall(RDF + 'Description'):
    theirs.update(child.tag for child in block)
    theirs.update(name for name in block.attrib if name != RDF + 'about')
expected = sorted(theirs & registered)
if sorted(ours) != expected:
    print('ours', sorted(ours), 'expected', expected)
    sys.exit(1)
print(len(ours))
)PY";
  const std::string scriptFile = mDir / "compare.py";
  qmtest::WriteFile(scriptFile, script);
  size_t kept = 0;
  for (const auto& item : fs::directory_iterator(qmtest::TestDataDir() + "/exempi/testfiles")) {
    const std::string name = item.path().filename().string();
    SCOPED_TRACE(name);
    fs::create_directories(mRoot + "/.medias");
    fs::copy_file(item.path(), mRoot + "/.medias/" + name, fs::copy_options::overwrite_existing);
    const std::string descriptionFile = mDir / (name + ".description.xml");
    qmtest::WriteFile(descriptionFile, Description(".medias/" + name));
    qmtest::CommandResult dump = qmtest::RunCommand({"exempi", "-x", item.path().string()});
    // Ends the whole test, because without a dump there is nothing to compare with.
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    const std::string dumpFile = mDir / (name + ".exempi.xml");
    qmtest::WriteFile(dumpFile, dump.out);
    qmtest::CommandResult compared =
        qmtest::RunCommand({"/usr/bin/python3", scriptFile, descriptionFile, dumpFile, registered});
    EXPECT_EQ(compared.exitCode, 0) << compared.out << compared.err;
    // The output is a bare number on success. After a mismatch it starts with "ours", which reads
    // as 0.
    kept += std::strtoul(compared.out.c_str(), nullptr, 10);
  }
  // Guards against a pass without content: if both sides were empty for each sample, the
  // comparisons alone would succeed.
  EXPECT_GT(kept, 0u) << "the samples hold registered properties";
}

// Random changes under a running database with the real watcher: once everything settled the
// store lists exactly the indexable files with their sizes, and a restart queues nothing.
TEST_F(IndexkeeperActionsTest, RandomChangesEndWithTheStoreMatchingTheFiles) {
  QM_REQUIRE_PROGRAM("sqlite3");
  const std::string medias = mRoot + "/.medias";
  // Beside the workspace and so unwatched, but in the same temporary folder, which lets the
  // renames below move whole folders in and out.
  const std::string outside = mDir / "outside";
  fs::create_directories(medias);
  fs::create_directories(outside);
  ASSERT_EQ(mDatabase->Start(), NS_OK);
  WaitIdle();
  // The watcher sets its watches up on its own thread: files are made until one is heard.
  bool heard = false;
  // At most 40 tries of 500 ms, about 20 s. The lines are not taken in between, so an add that
  // arrives late is still found by the next try.
  for (int i = 0; i < 40 && !heard; ++i) {
    qmtest::WriteFile(medias + "/ready" + std::to_string(i) + ".svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    heard = mRecorder->WaitForSubmission("add", 500);
  }
  ASSERT_TRUE(heard) << "the watcher reported nothing";
  // Settled: idle, and no request came during a further half second.
  auto settle = [&] {
    for (int round = 0; round < 60; ++round) {
      WaitIdle();
      // Forgets what came before, so that the Take after the pause shows only requests made during
      // it. The second wait lets those finish before the decision.
      mRecorder->Take();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      WaitIdle();
      if (mRecorder->Take().empty()) return;
    }
    ADD_FAILURE() << "the indexer never settled";
  };
  settle();

  // The fixed seed gives the same number sequence on each run. The picks can still differ, as the
  // number and the listing order of the ready files are not fixed.
  std::mt19937 random(20231114);
  std::vector<std::string> files;  // relative to .medias
  for (const auto& item : fs::directory_iterator(medias)) files.push_back(item.path().filename().string());
  int made = 0;
  const char* extensions[] = {".svg", ".txt", ".html"};
  // Answers a reference into files, so that a branch can update the entry in place. The list must
  // not be empty, which the size test of the first branch ensures.
  auto pick = [&]() -> std::string& { return files[random() % files.size()]; };
  for (int step = 0; step < 60; ++step) {
    const int what = int(random() % 6);
    // The counter rises with each step, so no name is used twice and no rename hits an existing
    // file. The same number names the folders below.
    const std::string name = "f" + std::to_string(made++) + extensions[random() % 3];
    std::error_code ec;
    // Below three files a step always creates one, whatever was drawn. This refills the list after
    // a folder was moved out and keeps the picks valid.
    if (what == 0 || files.size() < 3) {  // create
      const std::string folder = random() % 3 == 0 ? "sub" + std::to_string(random() % 3) + "/" : "";
      fs::create_directories(medias + "/" + folder);
      qmtest::WriteFile(medias + "/" + folder + name, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
      files.push_back(folder + name);
    } else if (what == 1) {  // write
      // Appends 1 to 100 spaces, so the size changes each time and a missed write shows in the
      // final comparison.
      std::ofstream(medias + "/" + pick(), std::ios::app) << std::string(random() % 100 + 1, ' ');
    } else if (what == 2) {  // rename, same or other extension
      std::string& from = pick();
      // The new name stays in the file's own folder: "sub1/f4.svg" becomes something like
      // "sub1/f9.txt".
      const std::string to = fs::path(from).parent_path().string().empty()
                                 ? name
                                 : fs::path(from).parent_path().string() + "/" + name;
      fs::rename(medias + "/" + from, medias + "/" + to, ec);
      // Updated only when the rename worked; files has to follow what is really on the disk.
      if (!ec) from = to;
    } else if (what == 3) {  // remove
      std::string& victim = pick();
      fs::remove(medias + "/" + victim, ec);
      // Fills the gap with the last entry and shortens the list; the order does not matter.
      victim = files.back();
      files.pop_back();
    } else if (what == 4) {  // a folder moved inside
      const std::string folder = "sub" + std::to_string(random() % 3);
      const std::string target = "moved" + std::to_string(made);
      // The folder may not exist yet, or may have been moved away by an earlier step; then this
      // step does nothing.
      if (fs::is_directory(medias + "/" + folder)) {
        fs::rename(medias + "/" + folder, medias + "/" + target, ec);
        // The slash belongs to the prefix. With "moved8" as the target, "sub1/f4.svg" turns into
        // "moved8/f4.svg".
        if (!ec)
          for (auto& file : files)
            if (file.rfind(folder + "/", 0) == 0) file = target + file.substr(folder.size());
      }
    } else {  // a folder moved out, or one moved in from outside
      if (random() % 2 == 0) {
        const std::string folder = "sub" + std::to_string(random() % 3);
        if (fs::is_directory(medias + "/" + folder)) {
          // The watcher sees only the folder leave, so the store has to drop each file in it
          // without a separate event.
          fs::rename(medias + "/" + folder, outside + "/" + folder + std::to_string(made), ec);
          if (!ec)
            files.erase(std::remove_if(files.begin(), files.end(),
                                       [&](const std::string& f) { return f.rfind(folder + "/", 0) == 0; }),
                        files.end());
        }
      } else {
        const std::string folder = "in" + std::to_string(made);
        fs::create_directories(outside + "/" + folder);
        // The file is complete before its folder arrives, so the watched side gets no event for
        // the file itself and has to look into the new folder.
        qmtest::WriteFile(outside + "/" + folder + "/" + name, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        fs::rename(outside + "/" + folder, medias + "/" + folder, ec);
        if (!ec) files.push_back(folder + "/" + name);
      }
    }
    // A short rest after each tenth step lets the indexer work on some changes while others are
    // still to come.
    if (step % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  settle();

  std::vector<std::string> onDisk;
  // The expectation comes from the disk and not from files, which only steers the steps.
  for (const auto& item : fs::recursive_directory_iterator(medias))
    if (item.is_regular_file())
      onDisk.push_back(item.path().string().substr(mRoot.size() + 1) + "|" + std::to_string(fs::file_size(item.path())));
  std::sort(onDisk.begin(), onDisk.end());
  std::string expected;
  for (const auto& line : onDisk) expected += line + "\n";
  qmtest::CommandResult stored = qmtest::RunCommand(
      {"sqlite3", mRoot + "/.db/metadatadb", "SELECT path || '|' || file_size FROM descriptions ORDER BY path;"});
  ASSERT_EQ(stored.exitCode, 0) << stored.err;
  EXPECT_EQ(stored.out, expected);

  // A restart finds nothing to do.
  mDatabase->Stop();
  // The first database must be done with the store before a second one opens it.
  WaitIdle();
  mRecorder->Take();
  RefPtr<nsIndexkeeperDatabase> again = new nsIndexkeeperDatabase(static_cast<nsIIndexkeeperManager*>(mManager),
                                                                  std::vector<nsCOMPtr<nsIIOProvider>>{mProvider});
  ASSERT_EQ(again->Start(), NS_OK);
  WaitIdle();
  again->Stop();
  WaitIdle();
  std::vector<std::string> queued;
  // Only the start's own requests are left out. Unlike in the synchronisation test a stale request
  // counts here, so the restart must not queue one either.
  for (const std::string& line : mRecorder->Take())
    if (line.rfind("initDb", 0) != 0 && line.rfind("synchronize", 0) != 0) queued.push_back(line);
  EXPECT_EQ(queued, std::vector<std::string>{});
}
