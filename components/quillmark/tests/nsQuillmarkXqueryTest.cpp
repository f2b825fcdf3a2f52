// The query bridge on its own: the two messages built and split, the local and remote routes,
// the time-out on the test clock, and answers that must not reach an observer twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "QuillmarkTestSupport.h"
#include "nsIFile.h"
#include "nsIObserverService.h"
#include "nsIXQueryService.h"
#include "nsIpc.h"
#include "nsPlatform.h"
#include "nsQuillmarkXquery.h"
#include "nsServiceManagerUtils.h"
#include "nsTestClock.h"
#include "nsThreadUtils.h"

using namespace qmtest;

namespace {

// The IPC observer service as the bridge sees it: records what is sent, delivers nothing.
class SentRecorder final : public nsIObserverService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD AddObserver(nsIObserver*, const char* aTopic, bool) override {
    // Filled during a bridge's Init, which lets a test see which topic a bridge observes for its
    // kind of process.
    mObserved.push_back(aTopic);
    return NS_OK;
  }
  NS_IMETHOD RemoveObserver(nsIObserver*, const char*) override { return NS_OK; }
  NS_IMETHOD NotifyObservers(nsISupports*, const char* aTopic, const char16_t* aData) override {
    // Null data is recorded as an empty string, because a dependent string cannot be built on a
    // null pointer.
    mSent.push_back({aTopic, NS_ConvertUTF16toUTF8(nsDependentString(aData ? aData : u"")).get()});
    return NS_OK;
  }
  NS_IMETHOD EnumerateObservers(const char*, nsISimpleEnumerator**) override { return NS_ERROR_NOT_IMPLEMENTED; }

  std::vector<std::string> mObserved;
  // Topic and text in the order sent. As nothing is delivered, the tests play the other process by
  // calling Observe on the bridge themselves.
  std::vector<std::pair<std::string, std::string>> mSent;

 private:
  ~SentRecorder() = default;
};
NS_IMPL_ISUPPORTS(SentRecorder, nsIObserverService)

// Queries that answer "result:<query>", or fail to compile when the text is "bad"; records the
// database paths asked for.
class RecordingQuery final : public nsIXQuery {
 public:
  NS_DECL_ISUPPORTS
  explicit RecordingQuery(std::vector<std::string>* aFiles, std::mutex* aMutex) : mFiles(aFiles), mMutex(aMutex) {}
  NS_IMETHOD Compile(const nsACString& aQuery, nsACString& aError) override {
    // Kept before the check, since Execute takes no query text and has to echo this one.
    mQuery.Assign(aQuery);
    if (mQuery.EqualsLiteral("bad")) {
      aError.AssignLiteral("XPST0003: syntax error at 0");
      return NS_ERROR_FAILURE;
    }
    return NS_OK;
  }
  NS_IMETHOD Execute(nsIFile* aDatabase, nsACString&, nsACString& aResult) override {
    nsCString path;
    (void)aDatabase->GetNativePath(path);
    {
      // Queries may run on several pool threads at once and share one list, so the append is made
      // under the service's mutex.
      std::lock_guard<std::mutex> lock(*mMutex);
      mFiles->push_back(path.get());
    }
    aResult.AssignLiteral("result:");
    aResult.Append(mQuery);
    return NS_OK;
  }

 private:
  ~RecordingQuery() = default;
  // List and mutex belong to the service that made the query, so the service has to outlive it.
  // The fixture holds a reference to the service for that long.
  std::vector<std::string>* mFiles;
  std::mutex* mMutex;
  nsCString mQuery;
};
NS_IMPL_ISUPPORTS(RecordingQuery, nsIXQuery)

class RecordingXQueryService final : public nsIXQueryService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateQuery(nsIXQuery** aResult) override {
    nsCOMPtr<nsIXQuery> query = new RecordingQuery(&mFiles, &mMutex);
    query.forget(aResult);
    return NS_OK;
  }
  NS_IMETHOD CloseDatabase(nsIFile*) override { return NS_OK; }
  std::vector<std::string> Files() {
    // Hands out a copy made under the lock, so the caller can read it while pool threads go on
    // appending.
    std::lock_guard<std::mutex> lock(mMutex);
    return mFiles;
  }

 private:
  ~RecordingXQueryService() = default;
  std::mutex mMutex;
  std::vector<std::string> mFiles;
};
NS_IMPL_ISUPPORTS(RecordingXQueryService, nsIXQueryService)

struct Answer {
  nsresult mStatus;
  std::string mResult;
  std::string mError;
  bool mOnMainThread;
};

class AnswerRecorder final : public nsIXQueryExecuteObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnComplete(nsIXQuery* aQuery, nsresult aStatus, const nsACString& aResult,
                        const nsACString& aError) override {
    // The bridge answers with text alone and passes no query object, on the local route as well as
    // the remote one.
    EXPECT_EQ(aQuery, nullptr);
    // Appended, not overwritten, so the size of the list shows whether an observer was answered
    // twice.
    mAnswers.push_back({aStatus, nsCString(aResult).get(), nsCString(aError).get(), NS_IsMainThread()});
    return NS_OK;
  }
  std::vector<Answer> mAnswers;

 private:
  ~AnswerRecorder() = default;
};
NS_IMPL_ISUPPORTS(AnswerRecorder, nsIXQueryExecuteObserver)

constexpr nsCID kXQueryServiceCID = NS_XQUERYSERVICE_CID;

class QuillmarkXqueryTest : public QuillmarkTest {
 protected:
  void SetUp() override {
    QuillmarkTest::SetUp();
    mIpc = new SentRecorder();
    mXQuery = new RecordingXQueryService();
    ASSERT_EQ(NS_TestRegisterService(nullptr, NS_IPCOBSERVERSERVICE_CONTRACTID, mIpc), NS_OK);
    ASSERT_EQ(NS_TestRegisterService(&kXQueryServiceCID, nullptr, mXQuery), NS_OK);
  }

  // A parent's bridge sends its requests away when both flags are true. With aRemote true and
  // aReady false it runs them in this process.
  RefPtr<nsQuillmarkXquery> Bridge(bool aRemote, bool aReady) {
    RefPtr<nsQuillmarkXquery> bridge = new nsQuillmarkXquery(aRemote, aReady);
    EXPECT_EQ(bridge->Init(), NS_OK);
    return bridge;
  }

  // The number the bridge put into the last request it sent.
  std::string LastRequestNumber() {
    if (mIpc->mSent.empty()) return "";
    const std::string& text = mIpc->mSent.back().second;
    const size_t first = text.find('!');
    return text.substr(first + 1, text.find('!', first + 1) - first - 1);
  }

  RefPtr<SentRecorder> mIpc;
  RefPtr<RecordingXQueryService> mXQuery;
};

TEST_F(QuillmarkXqueryTest, MessagesAreBuiltAndSplit) {
  // Rows that go through: what the builder writes splits back into the fields it was given,
  // except that a "!" of the database URL travels as "%21".
  struct Row {
    const char* mDb;
    uint64_t mId;
    const char* mQuery;
    const char* mDbSent;
  };
  // The rows cover both ends of the number's range, an empty query, and queries holding "!".
  // Splitting stops after the second "!", so the query needs no escaping: "q!" comes back as "q!".
  const Row rows[] = {
      {"file:///w/.db/metadatadb", 0, "declare namespace im='x'; im:init()!!", "file:///w/.db/metadatadb"},
      {"file:///w/.db/metadatadb", 7, "", "file:///w/.db/metadatadb"},
      {"file:///w!1/.db/metadatadb", 18446744073709551615ull, "q!", "file:///w%211/.db/metadatadb"},
  };
  for (const Row& row : rows) {
    const nsCString text = nsQuillmarkXquery::BuildRequest(nsDependentCString(row.mDb), row.mId,
                                                           nsDependentCString(row.mQuery));
    nsString db, number, query;
    ASSERT_TRUE(nsQuillmarkXquery::SplitMessage(NS_ConvertUTF8toUTF16(text), db, number, query)) << text.get();
    // The split leaves "%21" as it is. It is turned back into "!" later, when the URL becomes a
    // file path.
    EXPECT_EQ(std::string(NS_ConvertUTF16toUTF8(db).get()), row.mDbSent);
    // Starts at 1, a number no row uses, so a parse that reported success without writing would be
    // caught.
    uint64_t id = 1;
    EXPECT_TRUE(nsQuillmarkXquery::ParseNumber(number, &id));
    EXPECT_EQ(id, row.mId);
    EXPECT_EQ(std::string(NS_ConvertUTF16toUTF8(query).get()), row.mQuery);
  }
  // The status is written as an unsigned decimal: NS_ERROR_FAILURE is 0x80004005, which is
  // 2147500037. The text comes last, so its own "!" stays unescaped.
  EXPECT_EQ(std::string(nsQuillmarkXquery::BuildAnswer(3, NS_ERROR_FAILURE, NS_LITERAL_CSTRING("e!")).get()),
            "3!2147500037!e!");

  // Answers in a parent with the remote route: good ones reach their observer once; malformed
  // ones fail Observe and reach nobody.
  RefPtr<nsQuillmarkXquery> bridge = Bridge(true, true);
  struct AnswerRow {
    std::string mText;  // "N" stands for the pending request's number
    nsresult mObserve;
    // Looked at only when mObserve is a success. The malformed rows fill it with NS_OK to no
    // effect.
    nsresult mStatus;
  };
  // After the two good rows come too few fields, an empty first field, signs, a stray letter and
  // an empty status. The zeros are refused for their length, being more than the 20 digits of the
  // largest 64-bit number, though their value would fit. 18446744073709551616 is 2^64, one above
  // that largest number, and 4294967296 is 2^32, one above the largest 32-bit status.
  const AnswerRow answers[] = {
      {"N!0!r!s", NS_OK, NS_OK},
      {"N!2147500037!boom", NS_OK, NS_ERROR_FAILURE},
      {"", NS_ERROR_FAILURE, NS_OK},
      {"N", NS_ERROR_FAILURE, NS_OK},
      {"N!0", NS_ERROR_FAILURE, NS_OK},
      {"!N!0!x", NS_ERROR_FAILURE, NS_OK},
      {"+N!0!x", NS_ERROR_FAILURE, NS_OK},
      {"N!-0!x", NS_ERROR_FAILURE, NS_OK},
      {"Nx!0!x", NS_ERROR_FAILURE, NS_OK},
      {"N!!x", NS_ERROR_FAILURE, NS_OK},
      {"000000000000000000000!0!x", NS_ERROR_FAILURE, NS_OK},
      {"18446744073709551616!0!x", NS_ERROR_FAILURE, NS_OK},
      {"N!4294967296!x", NS_ERROR_FAILURE, NS_OK},
  };
  for (const AnswerRow& row : answers) {
    RefPtr<AnswerRecorder> observer = new AnswerRecorder();
    // Each row sends a request of its own, so there is a pending observer that a wrongly accepted
    // answer could reach.
    ASSERT_EQ(bridge->Execute(NS_LITERAL_CSTRING("file:///w/db"), NS_LITERAL_CSTRING("q"), observer), NS_OK);
    std::string text = row.mText;
    const size_t n = text.find('N');
    if (n != std::string::npos) text.replace(n, 1, LastRequestNumber());
    nsString data = NS_ConvertUTF8toUTF16(text.c_str());
    EXPECT_EQ(bridge->Observe(nullptr, "talvo.quillmark.query.answer", data.get()), row.mObserve) << text;
    // Observers are called from the event queue. The malformed rows need this step too, or a wrong
    // delivery would still be waiting when the list is checked.
    NS_ProcessPendingEvents(nullptr);
    if (NS_SUCCEEDED(row.mObserve)) {
      ASSERT_EQ(observer->mAnswers.size(), 1u) << text;
      EXPECT_EQ(observer->mAnswers[0].mStatus, row.mStatus);
      EXPECT_TRUE(observer->mAnswers[0].mOnMainThread);
      // The one text of the answer goes to the result or to the error according to the status, and
      // the other stays empty. "r!s" arrives whole because just the first two "!" split.
      EXPECT_EQ(observer->mAnswers[0].mResult, NS_SUCCEEDED(row.mStatus) ? "r!s" : "");
      EXPECT_EQ(observer->mAnswers[0].mError, NS_SUCCEEDED(row.mStatus) ? "" : "boom");
    } else {
      EXPECT_TRUE(observer->mAnswers.empty()) << text;
    }
  }
}

TEST_F(QuillmarkXqueryTest, ARemoteRequestTimesOutOnceAndLaterAnswersAreDropped) {
  // Switched on before the requests are made, so that their time-outs are measured on the test
  // clock.
  nsTestClock::Enable();
  RefPtr<nsQuillmarkXquery> bridge = Bridge(true, true);
  // A parent's bridge observes answers and not requests, so it does not serve queries for others.
  EXPECT_EQ(mIpc->mObserved, std::vector<std::string>{"talvo.quillmark.query.answer"});
  RefPtr<AnswerRecorder> timedOut = new AnswerRecorder();
  RefPtr<AnswerRecorder> answered = new AnswerRecorder();
  ASSERT_EQ(bridge->Execute(NS_LITERAL_CSTRING("file:///w/db"), NS_LITERAL_CSTRING("a"), timedOut), NS_OK);
  // Numbers start at 0 for a new bridge and go up by one per request. The literal answers below
  // rely on this.
  ASSERT_EQ(LastRequestNumber(), "0");
  ASSERT_EQ(bridge->Execute(NS_LITERAL_CSTRING("file:///w/db"), NS_LITERAL_CSTRING("b"), answered), NS_OK);
  ASSERT_EQ(LastRequestNumber(), "1");
  ASSERT_EQ(mIpc->mSent.size(), 2u);
  EXPECT_EQ(mIpc->mSent[0].first, "talvo.quillmark.query.execute");
  EXPECT_EQ(mIpc->mSent[0].second, "file:///w/db!0!a");

  // The second request is answered first, so the match has to be by number and not by order of
  // sending.
  EXPECT_EQ(bridge->Observe(nullptr, "talvo.quillmark.query.answer", u"1!0!one"), NS_OK);
  // A well-formed answer whose number is no longer pending, or never was, is dropped and still
  // gives NS_OK. Observe keeps its failure code for text it cannot split or parse.
  EXPECT_EQ(bridge->Observe(nullptr, "talvo.quillmark.query.answer", u"1!0!twice"), NS_OK);
  EXPECT_EQ(bridge->Observe(nullptr, "talvo.quillmark.query.answer", u"99!0!unknown"), NS_OK);
  // Together with the step of 1 below this makes 5000: silent at 4999, timed out at 5000.
  nsTestClock::Advance(4999);
  NS_ProcessPendingEvents(nullptr);
  EXPECT_TRUE(timedOut->mAnswers.empty());
  nsTestClock::Advance(1);
  NS_ProcessPendingEvents(nullptr);
  ASSERT_EQ(timedOut->mAnswers.size(), 1u);
  EXPECT_EQ(timedOut->mAnswers[0].mStatus, NS_ERROR_NET_TIMEOUT);
  EXPECT_EQ(timedOut->mAnswers[0].mResult, "");
  // Request 0 has already had its time-out, so this late answer must not reach its observer as a
  // second one.
  EXPECT_EQ(bridge->Observe(nullptr, "talvo.quillmark.query.answer", u"0!0!late"), NS_OK);
  // Also carries the clock far past the time-out of request 1, which was answered in time and must
  // not get a time-out on top.
  nsTestClock::Advance(10000);
  NS_ProcessPendingEvents(nullptr);
  EXPECT_EQ(timedOut->mAnswers.size(), 1u);
  ASSERT_EQ(answered->mAnswers.size(), 1u);
  EXPECT_EQ(answered->mAnswers[0].mResult, "one");
  EXPECT_TRUE(mXQuery->Files().empty()) << "remote requests do not run here";
}

TEST_F(QuillmarkXqueryTest, ALocalRequestRunsOnThePoolWithoutATimeOut) {
  nsTestClock::Enable();
  // The pref is on but the indexer's process has not reported: the request stays here.
  RefPtr<nsQuillmarkXquery> bridge = Bridge(true, false);
  qmtest::TempDir dir;
  // The path part "a%21b" has to reach the query as "a!b". The directory is not created, since the
  // recording query only notes the path and opens nothing.
  const std::string url = "file://" + dir.path() + "/a%21b/metadatadb";
  RefPtr<AnswerRecorder> good = new AnswerRecorder();
  RefPtr<AnswerRecorder> bad = new AnswerRecorder();
  ASSERT_EQ(bridge->Execute(nsDependentCString(url.c_str()), NS_LITERAL_CSTRING("q!1"), good), NS_OK);
  ASSERT_EQ(bridge->Execute(nsDependentCString(url.c_str()), NS_LITERAL_CSTRING("bad"), bad), NS_OK);
  // A null observer is allowed: the query still runs, and its only trace is an entry in Files.
  ASSERT_EQ(bridge->Execute(nsDependentCString(url.c_str()), NS_LITERAL_CSTRING("q"), nullptr), NS_OK);
  ASSERT_TRUE(SpinUntil([&] { return good->mAnswers.size() == 1 && bad->mAnswers.size() == 1; }));
  EXPECT_TRUE(mIpc->mSent.empty());
  EXPECT_EQ(good->mAnswers[0].mStatus, NS_OK);
  EXPECT_EQ(good->mAnswers[0].mResult, "result:q!1");
  EXPECT_EQ(bad->mAnswers[0].mStatus, NS_ERROR_FAILURE);
  EXPECT_EQ(bad->mAnswers[0].mError, "XPST0003: syntax error at 0");
  // Three requests but two paths, because "bad" stops at Compile and never reaches Execute. The
  // run with no observer can be waited for only through this list.
  ASSERT_TRUE(SpinUntil([&] { return mXQuery->Files().size() == 2; }));
  // Both entries come from the same URL, so it does not matter which query ran first.
  EXPECT_EQ(mXQuery->Files()[0], dir.path() + "/a!b/metadatadb");
  // Goes past the 5000 at which a remote request would time out, to show that a local one gets no
  // second answer.
  nsTestClock::Advance(6000);
  NS_ProcessPendingEvents(nullptr);
  EXPECT_EQ(good->mAnswers.size(), 1u);
}

// Only the indexer's process serves requests; its answers carry the run's code and text.
TEST_F(QuillmarkXqueryTest, TheIndexersProcessAnswersRequestsOtherChildrenIgnoreThem) {
  // Set before the bridge is made, because Init chooses the topic to observe by the kind of
  // process.
  NS_TestSetProcessType(3);
  RefPtr<nsQuillmarkXquery> other = Bridge(false, false);
  EXPECT_TRUE(mIpc->mObserved.empty());
  // Handed over directly although this bridge observes nothing. It gives NS_OK and must do no
  // work, which the counts at the end confirm.
  EXPECT_EQ(other->Observe(nullptr, "talvo.quillmark.query.execute", u"file:///w/db!4!q"), NS_OK);

  NS_TestSetProcessType(kIpcIndexerProcessType);
  RefPtr<nsQuillmarkXquery> indexer = Bridge(false, false);
  EXPECT_EQ(mIpc->mObserved, std::vector<std::string>{"talvo.quillmark.query.execute"});
  EXPECT_EQ(indexer->Observe(nullptr, "talvo.quillmark.query.answer", u"4!0!x"), NS_OK) << "not its topic";
  // The database field is empty, so the request is malformed and refused with no answer sent.
  EXPECT_EQ(indexer->Observe(nullptr, "talvo.quillmark.query.execute", u"!4!q"), NS_ERROR_FAILURE);
  EXPECT_EQ(indexer->Observe(nullptr, "talvo.quillmark.query.execute", u"file:///w/db!4!q!"), NS_OK);
  EXPECT_EQ(indexer->Observe(nullptr, "talvo.quillmark.query.execute", u"file:///w/db!5!bad"), NS_OK);
  ASSERT_TRUE(SpinUntil([&] { return mIpc->mSent.size() == 2; }));
  std::vector<std::string> texts;
  for (auto& sent : mIpc->mSent) {
    EXPECT_EQ(sent.first, "talvo.quillmark.query.answer");
    texts.push_back(sent.second);
  }
  // The two requests may finish on the pool in either order. Sorting puts the answer to 4 before
  // the answer to 5.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts[0], "4!0!result:q!");
  // A query that does not compile is still answered, with its failure code in decimal and the
  // error text in the place of the result.
  EXPECT_EQ(texts[1], "5!2147500037!XPST0003: syntax error at 0");
  // One path, from request 4 alone: "bad" does not get past Compile, and the malformed request is
  // refused before any query is made.
  EXPECT_EQ(mXQuery->Files().size(), 1u) << "the request from the other child ran nowhere";
}

}  // namespace
