// Dependency requests: the tree, the link closure and the font search, against a scripted query
// service and against the real database.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "QuillmarkTestSupport.h"
#include "json/nsJsonUtils.h"
#include "nsHashPropertyBag.h"
#include "nsIArray.h"
#include "nsIIOUuidManager.h"
#include "nsIQuillmarkFilesDependencies.h"
#include "nsISupportsPrimitives.h"
#include "nsIThreadPool.h"
#include "nsIWritablePropertyBag2.h"
#include "nsLogCapture.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsTestClock.h"
#include "nsThreadUtils.h"
#include "nsVariant.h"

namespace fs = std::filesystem;
using namespace qmtest;

namespace {

// The first parenthesis opens the call and the second the sequence of string literals, so a whole
// text ends in "))". QueriedPaths and the tests that compare texts rely on exactly this spelling.
const std::string kLinksPrefix = "declare namespace im=\"ns.talvo.metadata\";im:getLinkedAssets((";
const std::string kFontsPrefix = "declare namespace im=\"ns.talvo.metadata\";im:findFonts((";

// The paths of a getLinkedAssets text, unescaped.
std::vector<std::string> QueriedPaths(const std::string& aText) {
  std::vector<std::string> paths;
  // The 2 drops the closing "))". The text must begin with the prefix, which Answer checks before
  // it calls this.
  std::string body = aText.substr(kLinksPrefix.size(), aText.size() - kLinksPrefix.size() - 2);
  size_t i = 0;
  while (i < body.size()) {
    // Steps over the comma between two literals; the ++i that starts the loop below then steps
    // over the opening quotation mark.
    if (body[i] == ',') ++i;
    std::string path;
    for (++i; i < body.size(); ++i) {
      // A doubled quotation mark is one escaped mark, so it has to be tested before the single
      // mark that ends the literal. For example "e&amp;""x" is read as e&"x.
      if (body[i] == '"' && i + 1 < body.size() && body[i + 1] == '"') {
        path += '"';
        ++i;
      } else if (body[i] == '"') {
        // The break skips the loop's own ++i, so the closing mark is passed here; i is left on the
        // comma or at the end.
        ++i;
        break;
      } else if (body.compare(i, 5, "&amp;") == 0) {
        path += '&';
        // Four here and one from the loop's ++i pass the five characters of the entity.
        i += 4;
      } else {
        path += body[i];
      }
    }
    paths.push_back(path);
  }
  return paths;
}

// An XQuery service whose answers the test writes: link answers per path (an asset object's
// members after "uri"), and one font answer. Records every text.
class ScriptedXQuery final : public nsIXQueryService {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIXQUERYSERVICE

  std::mutex mMutex;
  // Guarded by mMutex, because Execute may run on another thread than the test; tests read it
  // through Texts().
  std::vector<std::string> mTexts;
  std::map<std::string, std::string> mAssets;  // path -> members after "uri" (or a whole object)
  // The default finds nothing and misses nothing, which is a valid answer for tests that do not
  // look at fonts.
  std::string mFontAnswer = R"({"found":[],"notFound":[]})";
  nsresult mFailWith = NS_OK;  // Execute fails with this when set
  std::atomic<bool> mHold{false};  // Execute waits while set (20 s at most)
  // Raised before Execute starts to wait on mHold, so a test can tell that a query is being held.
  std::atomic<int> mEntered{0};

  // Returns a copy made under the lock, so the caller can go on comparing while further queries
  // arrive.
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mTexts;
  }

  // Plays the engine for one query. The text is recorded before a scripted failure is returned, so
  // failed queries show up in Texts() too. A text that does not start with the link prefix is
  // taken for the font query.
  nsresult Answer(const std::string& aText, nsACString& aError, nsACString& aResult) {
    std::lock_guard<std::mutex> lock(mMutex);
    mTexts.push_back(aText);
    if (NS_FAILED(mFailWith)) {
      aError.Assign("XPTY0004: scripted failure");
      return mFailWith;
    }
    std::string out;
    if (aText.compare(0, kLinksPrefix.size(), kLinksPrefix) == 0) {
      for (const std::string& path : QueriedPaths(aText)) {
        auto it = mAssets.find(path);
        // A path without a scripted asset is left out of the answer and is no error, like a file
        // nothing is known about.
        if (it == mAssets.end()) continue;
        out += out.empty() ? "[" : ",";
        // A value that starts with a brace is used as the whole object, which lets a test leave
        // out or spoil "uri". Otherwise the path is written in as it stands, so a path that has a
        // scripted answer must not need JSON escaping.
        out += it->second[0] == '{' ? it->second : "{\"uri\":\"" + path + "\"," + it->second + "}";
      }
      // With no asset matched, out never got its opening bracket, so the empty array is written in
      // full.
      out = out.empty() ? "[]" : out + "]";
    } else {
      out = mFontAnswer;
    }
    aResult.Assign(out.data(), uint32_t(out.size()));
    return NS_OK;
  }

 private:
  ~ScriptedXQuery() = default;
};

// One query: Compile only stores the text, and Execute hands it to the service, which picks the
// answer. Compile therefore has to come first and never reports an error itself.
class ScriptedQuery final : public nsIXQuery {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIXQUERY
  explicit ScriptedQuery(ScriptedXQuery* aService) : mService(aService) {}

 private:
  ~ScriptedQuery() = default;
  // A strong reference, so the service lives at least as long as the queries it made.
  RefPtr<ScriptedXQuery> mService;
  std::string mText;
};

NS_IMPL_ISUPPORTS(ScriptedXQuery, nsIXQueryService)
NS_IMPL_ISUPPORTS(ScriptedQuery, nsIXQuery)

NS_IMETHODIMP ScriptedXQuery::CreateQuery(nsIXQuery** aResult) {
  // The reference added here is the caller's to release.
  NS_ADDREF(*aResult = new ScriptedQuery(this));
  return NS_OK;
}
NS_IMETHODIMP ScriptedXQuery::CloseDatabase(nsIFile*) { return NS_OK; }
NS_IMETHODIMP ScriptedQuery::Compile(const nsACString& aQuery, nsACString&) {
  // Copies the text, since the caller's string need not outlive this call while Execute needs it
  // later.
  mText.assign(aQuery.BeginReading(), aQuery.Length());
  return NS_OK;
}
NS_IMETHODIMP ScriptedQuery::Execute(nsIFile*, nsACString& aError, nsACString& aResult) {
  ++mService->mEntered;
  // Waits in steps of one millisecond, 20000 at most, so a test that never clears mHold cannot
  // block the thread for good. mMutex is not held here, so Texts() still answers during the wait.
  for (int i = 0; i < 20000 && mService->mHold; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return mService->Answer(mText, aError, aResult);
}

// Records the one answer and the thread it came on.
class Observer final : public nsIQuillmarkFilesDependenciesObserver {
 public:
  // References may be taken on one thread and dropped on another, so the count has to be atomic.
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD OnComplete(nsresult aStatus, nsIPropertyBag* aResult) override {
    mStatus = aStatus;
    mResult = aResult;
    mThread = NS_GetCurrentThreadRaw();
    // Raised last: a test that waits for mCount to change then finds the status, result and thread
    // already stored, although those are plain fields.
    ++mCount;
    return NS_OK;
  }
  std::atomic<int> mCount{0};
  nsresult mStatus = NS_OK;
  nsCOMPtr<nsIPropertyBag> mResult;
  // Holds no reference; it is only compared with other thread pointers and may outlast the thread.
  nsIThread* mThread = nullptr;

 private:
  ~Observer() = default;
};
NS_IMPL_ISUPPORTS(Observer, nsIQuillmarkFilesDependenciesObserver)

nsCOMPtr<nsIPropertyBag2> Bag(nsIPropertyBag* aBag, const char16_t* aKey) {
  // A null bag, a missing key and a member that is not a bag all come out as null, so callers can
  // chain lookups and test only the last result.
  nsCOMPtr<nsIPropertyBag2> bag = do_QueryInterface(aBag);
  nsCOMPtr<nsIPropertyBag2> child;
  if (bag) (void)bag->GetPropertyAsInterface(nsDependentString(aKey), NS_GET_IID(nsIPropertyBag2), getter_AddRefs(child));
  return child;
}

// The node of a workspace path ("a/b/c.xml", "" for the root) in a result's "assets".
nsCOMPtr<nsIPropertyBag2> Node(nsIPropertyBag* aResult, const std::string& aPath) {
  nsCOMPtr<nsIPropertyBag2> node = Bag(aResult, u"assets");
  size_t start = 0;
  // Goes down one "childs" bag per path part and stops at the first part that is missing. The
  // empty path never enters the loop and gives the root; "docs/" gives the same node as "docs".
  while (node && start < aPath.size()) {
    size_t slash = aPath.find('/', start);
    if (slash == std::string::npos) slash = aPath.size();
    nsCOMPtr<nsIPropertyBag2> childs = Bag(node, u"childs");
    node = childs ? Bag(childs, NS_ConvertUTF8toUTF16(aPath.substr(start, slash - start).c_str()).get()) : nullptr;
    // For "a/b/c.xml" start goes 0, 2, 4 and then 10, which is past the length of 9 and ends the
    // loop.
    start = slash + 1;
  }
  return node;
}

// A bag's keys, sorted.
std::set<std::string> Keys(nsIPropertyBag* aBag) {
  std::set<std::string> keys;
  nsCOMPtr<nsISimpleEnumerator> properties;
  if (!aBag || NS_FAILED(aBag->GetEnumerator(getter_AddRefs(properties)))) return keys;
  for (;;) {
    nsCOMPtr<nsISupports> item;
    // The end of the enumeration may show as an error or as a null item, so both stop the loop.
    if (NS_FAILED(properties->GetNext(getter_AddRefs(item))) || !item) break;
    nsCOMPtr<nsIProperty> property = do_QueryInterface(item);
    nsString name;
    property->GetName(name);
    keys.insert(ToUTF8(name));
  }
  return keys;
}

// The strings of a member: an array of nsISupportsString or a variant array of strings.
std::vector<std::string> Strings(nsIPropertyBag* aBag, const char16_t* aKey) {
  std::vector<std::string> out;
  nsCOMPtr<nsIPropertyBag2> bag = do_QueryInterface(aBag);
  if (!bag) return out;
  nsCOMPtr<nsIArray> array;
  // The array form is tried first. Only when the member cannot be had as an nsIArray is it read as
  // a variant below.
  if (NS_SUCCEEDED(bag->GetPropertyAsInterface(nsDependentString(aKey), NS_GET_IID(nsIArray), getter_AddRefs(array)))) {
    uint32_t length = 0;
    array->GetLength(&length);
    for (uint32_t i = 0; i < length; ++i) {
      nsCOMPtr<nsISupportsString> text;
      array->QueryElementAt(i, NS_GET_IID(nsISupportsString), getter_AddRefs(text));
      nsString data;
      if (text) text->GetData(data);
      // An element that is not a string still adds an empty one, so a wrong element shows up in a
      // comparison and does not vanish.
      out.push_back(ToUTF8(data));
    }
    return out;
  }
  // A missing member gives an empty vector, the same as an empty list; tests that must tell them
  // apart look at Keys().
  nsCOMPtr<nsIVariant> value;
  if (NS_FAILED(bag->Get(nsDependentString(aKey), getter_AddRefs(value))) || !value) return out;
  nsCString json;
  if (NS_FAILED(JsonUtils::serializeToJSON(value, json))) return out;
  // ["a","b"]: paths of these tests hold no quotation marks.
  std::string text(json.get(), json.Length());
  size_t i = 0;
  // Takes the text between each pair of marks. In ["a","b"] the first pair is at 1 and 3, the
  // search goes on from 4, and the next pair is at 5 and 7.
  while ((i = text.find('"', i)) != std::string::npos) {
    size_t end = text.find('"', i + 1);
    out.push_back(text.substr(i + 1, end - i - 1));
    i = end + 1;
  }
  return out;
}

// A null bag or one that cannot be serialized gives an empty string, which no JSON text equals, so
// a comparison with expected JSON fails.
std::string Json(nsIPropertyBag* aBag) {
  nsCString json;
  if (!aBag || NS_FAILED(JsonUtils::serializeToJSON(aBag, json))) return "";
  return std::string(json.get(), json.Length());
}

// False for a null node and for a missing flag as well, so a false answer does not prove that the
// tree names the path. Tests that need this check the node itself.
bool Exists(nsIPropertyBag2* aNode) {
  bool exists = false;
  return aNode && NS_SUCCEEDED(aNode->GetPropertyAsBool(nsDependentString(u"exists"), &exists)) && exists;
}

// Holds the service, its interfaces and the names of the open workspaces. A test first calls
// Start() to choose the scripted or the real query service, puts files into the folder, and then
// calls Open(); Request or the longer Start sends the work. With the scripted service, answers go
// into mXQuery before the request that needs them.
class DependenciesTest : public QuillmarkTest {
 protected:
  void SetUp() override {
    QuillmarkTest::SetUp();
    if (HasFatalFailure()) return;
    // Turned on before a test starts the service, since Close later moves this clock by hand.
    nsTestClock::Enable();
  }
  void TearDown() override {
    while (mService && !mOpen.empty()) Close(*mOpen.begin());
    // What was obtained from the service is dropped before the service itself, and the base class
    // tears down last.
    mDeps = nullptr;
    mUuids = nullptr;
    mService = nullptr;
    QuillmarkTest::TearDown();
  }

  // Starts the service on the scripted query service, or on the real one.
  void Start(bool aScripted = true) {
    if (aScripted) {
      mXQuery = new ScriptedXQuery();
      // Registered before StartService, so a lookup of the contract ID finds the scripted service.
      // mXQuery keeps a reference through which the test writes answers.
      ASSERT_EQ(NS_TestRegisterService(&kXQueryServiceCID, NS_XQUERYSERVICE_CONTRACTID, mXQuery), NS_OK);
    }
    const nsModule* module = QuillmarkModule();
    ASSERT_TRUE(module);
    // The table ends with an entry whose cid is null. The UUID manager is made by the module's own
    // constructor and registered by hand, so it too is in place before the service starts.
    for (const nsModule::CIDEntry* entry = module->mCIDs; entry->cid; ++entry) {
      if (!entry->cid->Equals(kUuidManagerCID)) continue;
      nsCOMPtr<nsISupports> made;
      ASSERT_EQ(entry->constructorProc(nullptr, NS_GET_IID(nsISupports), getter_AddRefs(made)), NS_OK);
      ASSERT_EQ(NS_TestRegisterService(&kUuidManagerCID, NS_IOUUIDMANAGER_CONTRACTID, made), NS_OK);
    }
    mService = StartService();
    ASSERT_TRUE(mService);
    ASSERT_EQ(mService->GetUuidManager(getter_AddRefs(mUuids)), NS_OK);
    ASSERT_EQ(mService->GetFilesDependencies(getter_AddRefs(mDeps)), NS_OK);
    ASSERT_TRUE(mDeps);
    // Runs events that the start left on this thread, so they do not mix with those of the test.
    NS_ProcessPendingEvents(nullptr);
  }

  std::string Folder(const std::string& aName = "ws") { return mDir / ("workspaces/" + aName); }
  void Put(const std::string& aRelative, const std::string& aData = "x", const std::string& aWs = "ws") {
    const fs::path path = fs::path(Folder(aWs)) / aRelative;
    // The parent folders are made first, because tests put files several levels deep.
    fs::create_directories(path.parent_path());
    WriteFile(path.string(), aData);
  }
  void Open(const std::string& aName = "ws") {
    // Opening is asynchronous: the call's own result says only that it was accepted, and the
    // listener brings the outcome. The name is recorded only after success, so TearDown closes
    // just what was opened.
    RefPtr<TestListener> listener = new TestListener();
    ASSERT_EQ(mService->OpenWorkspace(NS_ConvertUTF8toUTF16(aName.c_str()),
                                      nsDependentCString(WorkspaceUri(aName).c_str()), listener),
              NS_OK);
    ASSERT_TRUE(SpinUntil([&] { return listener->Count() == 1; }));
    ASSERT_EQ(listener->Status(), NS_OK);
    mOpen.insert(aName);
  }
  void Close(const std::string& aName) {
    RefPtr<TestListener> listener = new TestListener();
    ASSERT_EQ(mService->CloseWorkspace(NS_ConvertUTF8toUTF16(aName.c_str()), listener), NS_OK);
    nsTestClock::Advance(1100);
    NS_ProcessPendingEvents(nullptr);
    ASSERT_TRUE(SpinUntil([&] { return listener->Count() == 1; }));
    // TearDown passes a reference to the set's own element, so aName must not be used after this
    // erase.
    mOpen.erase(aName);
  }

  nsresult Start(const std::vector<std::string>& aFiles, Observer* aObserver, nsIPropertyBag* aOptions = nullptr,
                 const std::string& aWs = "ws") {
    // This vector owns the UTF-16 text that the pointers below refer to. It has to be filled
    // completely first, as growing it moves the strings and, for short ones, their characters too.
    std::vector<std::u16string> files;
    for (const auto& file : aFiles) files.push_back(NS_ConvertUTF8toUTF16(file.c_str()).get());
    std::vector<const char16_t*> pointers;
    for (const auto& file : files) pointers.push_back(file.c_str());
    // With no files the pointer is not meaningful and the count of 0 decides.
    return mDeps->GetDependencies(NS_ConvertUTF8toUTF16(aWs.c_str()), pointers.data(), aObserver, aOptions,
                                  uint32_t(pointers.size()));
  }
  // One request, waited for; the status, and the result in *aResult.
  nsresult Request(const std::vector<std::string>& aFiles, nsCOMPtr<nsIPropertyBag>* aResult,
                   nsIPropertyBag* aOptions = nullptr, const std::string& aWs = "ws") {
    RefPtr<Observer> observer = new Observer();
    nsresult rv = Start(aFiles, observer, aOptions, aWs);
    // Request expects the call itself to be accepted, so the failures its callers check came
    // through the observer. Calls refused at once are tested with GetDependencies directly.
    EXPECT_EQ(rv, NS_OK);
    if (NS_FAILED(rv)) return rv;
    EXPECT_TRUE(SpinUntil([&] { return observer->mCount == 1; }));
    // Gives a second answer, sent by mistake, the chance to arrive before the count is checked
    // again.
    NS_ProcessPendingEvents(nullptr);
    EXPECT_EQ(observer->mCount, 1);
    EXPECT_EQ(observer->mThread, NS_GetCurrentThreadRaw());
    // A failed request must come without a result, not with a half-built tree.
    if (NS_FAILED(observer->mStatus)) {
      EXPECT_FALSE(observer->mResult);
    }
    *aResult = observer->mResult;
    return observer->mStatus;
  }
  std::string UuidOf(const std::string& aRelative) {
    nsCString id;
    // The UUID manager takes paths from the root above the workspaces, and the "ws" workspace is
    // fixed here. A folder needs its closing slash, as in ".medias/".
    EXPECT_EQ(mUuids->GetUuid(NS_ConvertUTF8toUTF16(("/workspaces/ws/" + aRelative).c_str()), id), NS_OK);
    return std::string(id.get(), id.Length());
  }

  // Stays null after Start(false), so tests on the real database must not touch it.
  RefPtr<ScriptedXQuery> mXQuery;
  nsCOMPtr<nsIQuillmarkService> mService;
  nsCOMPtr<nsIIOUuidManager> mUuids;
  nsCOMPtr<nsIQuillmarkFilesDependencies> mDeps;
  std::set<std::string> mOpen;
};

// The members of an asset after its "uri": each one empty unless given; "-" leaves it out.
std::string Asset(const std::map<std::string, std::string>& aMembers = {}) {
  // The values are raw JSON, so a string has to bring its own quotation marks. Asset({{"base",
  // "-"}}) leaves "base" out and keeps the other defaults; a member name that is not in this table
  // is ignored.
  static const std::pair<const char*, const char*> kDefaults[] = {
      {"requires", "[]"}, {"jsload", "[]"},   {"jsconstruct", "{}"}, {"base", "\"\""},
      {"filedatamodel", "[]"}, {"externals", "[]"}, {"fonts", "[]"}};
  std::string out;
  for (const auto& member : kDefaults) {
    auto given = aMembers.find(member.first);
    const std::string value = given == aMembers.end() ? member.second : given->second;
    if (value == "-") continue;
    // The comma depends on what was written so far and not on the position, so leaving out the
    // first member does not produce a leading comma.
    if (!out.empty()) out += ",";
    out += std::string("\"") + member.first + "\":" + value;
  }
  return out;
}

std::string Requires(const std::vector<std::string>& aPaths) {
  std::string out = "[";
  // A size above 1 means something already follows the opening bracket. {"b", "c"} gives
  // [{"path":"b"},{"path":"c"}]. Paths are not escaped here, so a caller with a quotation mark in
  // a path writes the JSON escape itself.
  for (const auto& path : aPaths) out += (out.size() > 1 ? "," : "") + std::string("{\"path\":\"") + path + "\"}";
  return out + "]";
}

}  // namespace

// ---- The request ---------------------------------------------------------------------------

TEST_F(DependenciesTest, NoFilesGiveTheEmptyTreeWithoutAQuery) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Open());
  nsCOMPtr<nsIPropertyBag> result;
  ASSERT_EQ(Request({}, &result), NS_OK);
  // "base" and "jsconstruct" are absent because no asset was answered; the request in
  // NoFontsAskedMeansNoFontQuery, which has one, gets both keys.
  EXPECT_EQ(Keys(result), (std::set<std::string>{"assets", "externals", "filedatamodel", "jsload"}));
  EXPECT_EQ(Json(result), R"({"assets":{"exists":true,"size":0,"childs":{}},"jsload":[],"filedatamodel":[],"externals":[]})");
  EXPECT_TRUE(mXQuery->Texts().empty());
}

// These requests fail in the call itself, so the caller learns of it from the return value and the
// observer must stay silent.
TEST_F(DependenciesTest, RefusedRequestsNeverCallTheObserver) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Open());
  RefPtr<Observer> observer = new Observer();
  // The null second entry serves the last case: a count of 1 never reaches it, a count of 2 does.
  const char16_t* files[] = {u"a.xml", nullptr};
  struct Case {
    const char16_t* workspace;
    const char16_t** files;
    uint32_t count;
    nsIQuillmarkFilesDependenciesObserver* observer;
    nsresult expected;
  } cases[] = {
      {u"ws", files, 1, nullptr, NS_ERROR_UNEXPECTED},
      {u"ws/sub", files, 1, observer, NS_ERROR_INVALID_ARG},
      {u"ws\\sub", files, 1, observer, NS_ERROR_INVALID_ARG},
      {u"ws!x", files, 1, observer, NS_ERROR_INVALID_ARG},
      {u"", files, 1, observer, NS_ERROR_INVALID_ARG},
      {u".", files, 1, observer, NS_ERROR_INVALID_ARG},
      {u"..", files, 1, observer, NS_ERROR_INVALID_ARG},
      {u"ws", nullptr, 1, observer, NS_ERROR_INVALID_ARG},
      {u"ws", files, 2, observer, NS_ERROR_INVALID_ARG},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mDeps->GetDependencies(nsDependentString(c.workspace), c.files, c.observer, nullptr, c.count), c.expected)
        << ToUTF8(nsDependentString(c.workspace)) << " " << c.count;
  }
  // An answer posted by mistake gets the chance to run before the count is read.
  SpinUntil([] { return true; });
  NS_ProcessPendingEvents(nullptr);
  EXPECT_EQ(observer->mCount, 0);
}

TEST_F(DependenciesTest, BadPathsAndClosedWorkspacesFailWithNoResult) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Open());
  nsCOMPtr<nsIPropertyBag> result;
  // One bad path fails the whole request, although "a.xml" beside it is well formed.
  EXPECT_EQ(Request({"a.xml", ""}, &result), NS_ERROR_FAILURE);
  EXPECT_EQ(Request({"/a.xml"}, &result), NS_ERROR_FAILURE);
  // The workspace "other" was never opened. Its name is valid, so the call is accepted and the
  // failure comes through the observer.
  EXPECT_TRUE(NS_FAILED(Request({"a.xml"}, &result, nullptr, "other")));
  // A path the IO layer refuses says nothing about the disk outside the workspace.
  EXPECT_TRUE(NS_FAILED(Request({"../outside.xml"}, &result)));
  // Paths are checked before the link search, so none of these requests reached the query service.
  EXPECT_TRUE(mXQuery->Texts().empty());
}

TEST_F(DependenciesTest, AnswersComeOnTheCallingThreadAlsoOffTheMainThread) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Put("a.svg");
  ASSERT_NO_FATAL_FAILURE(Open());
  nsCOMPtr<nsIThread> thread;
  ASSERT_EQ(NS_NewThread(getter_AddRefs(thread)), NS_OK);
  RefPtr<Observer> observer = new Observer();
  // A plain pointer is enough, as it is only compared with the thread the observer recorded.
  nsIThread* target = thread.get();
  std::atomic<bool> done{false};
  nsresult rv = NS_ERROR_FAILURE;
  // The answer is posted to the thread that asked, so the job has to run that thread's events
  // until it arrives; a job that simply returned would not see it. The captured locals stay valid
  // because the test waits for done.
  nsCOMPtr<nsIRunnable> job = NS_NewRunnableFunction([&] {
    rv = Start({"a.svg"}, observer);
    while (observer->mCount == 0) NS_ProcessNextEvent(nullptr, true);
    // Set last, so rv and the observer's fields are complete when the main thread reads them.
    done = true;
  });
  thread->Dispatch(job, NS_DISPATCH_NORMAL);
  ASSERT_TRUE(SpinUntil([&] { return done.load(); }));
  EXPECT_EQ(rv, NS_OK);
  EXPECT_EQ(observer->mCount, 1);
  EXPECT_EQ(observer->mThread, target);
  EXPECT_EQ(observer->mStatus, NS_OK);
  // The result is dropped while the thread it was delivered on still exists.
  observer->mResult = nullptr;
  thread->Shutdown();
}

// The query is held inside Execute while the asking thread is shut down, so the finished answer
// has nowhere to go. The observer must then be neither called nor released from the pool thread
// that did the work.
TEST_F(DependenciesTest, AnAnswerWhoseThreadIsGoneIsKeptNotReleasedOnThePool) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Put("a.xml");
  ASSERT_NO_FATAL_FAILURE(Open());
  mXQuery->mAssets["a.xml"] = Asset();
  mXQuery->mHold = true;
  nsCOMPtr<nsIThread> thread;
  ASSERT_EQ(NS_NewThread(getter_AddRefs(thread)), NS_OK);
  RefPtr<Observer> observer = new Observer();
  std::atomic<bool> started{false};
  nsresult rv = NS_ERROR_FAILURE;
  nsCOMPtr<nsIRunnable> job = NS_NewRunnableFunction([&] {
    rv = Start({"a.xml"}, observer);
    started = true;
  });
  thread->Dispatch(job, NS_DISPATCH_NORMAL);
  // Waits for both: the call has returned, and the query is really inside Execute. Shutting the
  // thread down earlier could end it before the request was under way.
  ASSERT_TRUE(SpinUntil([&] { return started && mXQuery->mEntered > 0; }));
  ASSERT_EQ(rv, NS_OK);
  thread->Shutdown();
  // Capturing starts before the hold is lifted, otherwise the message could be logged too early to
  // be seen.
  nsLogCapture capture;
  mXQuery->mHold = false;
  ASSERT_TRUE(SpinUntil([&] { return capture.Count("could not be handed back") > 0; }));
  EXPECT_EQ(observer->mCount, 0);
  // The kept answer still holds its reference to the observer: none was dropped on the pool.
  observer->AddRef();
  // Release returns the count that is left: one reference is the test's own, the other belongs to
  // the kept answer. Had the pool dropped its reference, this would be 1.
  EXPECT_EQ(observer->Release(), 2u);
}

TEST_F(DependenciesTest, OptionsAreCopiedAndResolvePlaceholders) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Put("fr-FR/a.xml");
  ASSERT_NO_FATAL_FAILURE(Open());
  nsCOMPtr<nsIWritablePropertyBag2> options = do_CreateInstance(NS_HASH_PROPERTY_BAG_CONTRACTID);
  options->SetPropertyAsAString(nsDependentString(u"lang:fr"), nsDependentString(u"fr-FR"));
  nsCOMPtr<nsIPropertyBag> asBag = do_QueryInterface(options);
  RefPtr<Observer> observer = new Observer();
  ASSERT_EQ(Start({"{lang:fr}/a.xml", "{a{b:c}/{lang}/x.xml"}, observer, asBag), NS_OK);
  // Changed after the call but before the answer is awaited: the request has to go on with "fr-FR"
  // and without "b:c", as the options stood when it was made.
  options->SetPropertyAsAString(nsDependentString(u"lang:fr"), nsDependentString(u"changed"));
  options->SetPropertyAsAString(nsDependentString(u"b:c"), nsDependentString(u"B"));
  ASSERT_TRUE(SpinUntil([&] { return observer->mCount == 1; }));
  ASSERT_EQ(observer->mStatus, NS_OK);
  EXPECT_TRUE(Exists(Node(observer->mResult, "fr-FR/a.xml")));
  EXPECT_TRUE(Node(observer->mResult, "{a{b:c}/{lang}/x.xml"));  // b:c was not set when asked
  // The key is the path after replacement and the value the path as asked. The second path is not
  // listed, because nothing in it was replaced.
  EXPECT_EQ(Json(Bag(observer->mResult, u"resolved")), R"({"fr-FR/a.xml":"{lang:fr}/a.xml"})");

  nsCOMPtr<nsIPropertyBag> result;
  ASSERT_EQ(Request({"{a{b:c}.xml"}, &result, asBag), NS_OK);
  // With "b:c" now set to "B" only the inner placeholder is replaced; the brace before it has no
  // partner and stays as text.
  EXPECT_TRUE(Node(result, "{aB.xml"));
  // Without options the braces are ordinary characters of a file name, and no "resolved" member is
  // made.
  ASSERT_EQ(Request({"{lang:fr}/a.xml"}, &result), NS_OK);
  EXPECT_FALSE(Exists(Node(result, "{lang:fr}/a.xml")));
  EXPECT_FALSE(Bag(result, u"resolved"));
}

// ---- The link closure ----------------------------------------------------------------------

TEST_F(DependenciesTest, PassesAskOnlyAboutNewlyQueuedPaths) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const char* file : {"a.xml", "b.html", "c.svg", "d.png", "e&\"é.XML"}) Put(file);
  ASSERT_NO_FATAL_FAILURE(Open());
  // The first pass asks about a.xml and finds b.html and d.png. The second asks only about b.html,
  // since a png is not searched for links.
  mXQuery->mAssets["a.xml"] = Asset({{"requires", Requires({"b.html", "d.png"})}});
  // The C++ literal leaves a backslash before the quotation mark, which is the JSON escape
  // Requires does not add. a.xml was asked about already, so the third pass holds only c.svg and
  // the file with the odd name.
  mXQuery->mAssets["b.html"] = Asset({{"requires", Requires({"c.svg", "a.xml", "e&\\\"é.XML"})}});
  // Nothing here starts a fourth pass: b.html is known, missing.xml is not on the disk, and the
  // last two paths are refused.
  mXQuery->mAssets["c.svg"] = Asset({{"requires", Requires({"b.html", "missing.xml", "../up.xml", "x//y.xml"})}});
  nsCOMPtr<nsIPropertyBag> result;
  ASSERT_EQ(Request({"a.xml"}, &result), NS_OK);
  const std::vector<std::string> expected = {kLinksPrefix + "\"a.xml\"))", kLinksPrefix + "\"b.html\"))",
                                             kLinksPrefix + "\"c.svg\",\"e&amp;\"\"é.XML\"))"};
  EXPECT_EQ(mXQuery->Texts(), expected);
  EXPECT_EQ(Strings(Node(result, "a.xml"), u"requires"), (std::vector<std::string>{"b.html", "d.png"}));
  // The order is that of discovery: a.xml named b.html in the first pass, c.svg in the third.
  EXPECT_EQ(Strings(Node(result, "b.html"), u"requiredBy"), (std::vector<std::string>{"a.xml", "c.svg"}));
  EXPECT_EQ(Strings(Node(result, "a.xml"), u"requiredBy"), (std::vector<std::string>{"b.html"}));
  EXPECT_FALSE(Exists(Node(result, "missing.xml")));
  EXPECT_TRUE(Exists(Node(result, "e&\"é.XML")));
  // Required paths the IO layer refuses are skipped, and name nothing outside the workspace.
  EXPECT_EQ(Strings(Node(result, "c.svg"), u"requires"),
            (std::vector<std::string>{"b.html", "missing.xml", "../up.xml", "x//y.xml"}));
  // The refused paths stay in the asset's own "requires" list, as the check above shows, but get
  // no node in the tree.
  EXPECT_FALSE(Node(result, ".."));
  EXPECT_FALSE(Node(result, "x/y.xml"));
}

TEST_F(DependenciesTest, AnAssetsMembersGatherAcrossPasses) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const char* file : {"a.xml", "b.xml", "js/one.js", "models/m.xml", ".medias/real.png"}) Put(file);
  ASSERT_NO_FATAL_FAILURE(Open());
  // The id has to be read after the workspace is open, since the scripted answers below refer to
  // the file by it.
  const std::string id = UuidOf(".medias/real.png");
  ASSERT_FALSE(id.empty());
  // A known id wins over the path written beside it, so old/gone.png becomes .medias/real.png.
  // With a placeholder in the path, the id's path stands for the part before the brace and the
  // rest is kept: img/{res:hd}/i.png becomes .medias/real.png{res:hd}/i.png. An unknown id leaves
  // the path as it is.
  mXQuery->mAssets["a.xml"] =
      Asset({{"requires", "[{\"path\":\"old/gone.png\",\"id\":\"" + id + "\",\"about\":true},"
                          "{\"path\":\"img/{res:hd}/i.png\",\"id\":\"" + id + "\",\"fallback\":true},"
                          "{\"path\":\"b.xml\",\"id\":\"NOT-KNOWN\"}]"},
             {"jsload", R"(["js/one.js"])"},
             {"jsconstruct", R"({"speed":1,"keep":"a"})"},
             {"base", R"("http://a/")"},
             {"filedatamodel", R"(["models/m.xml"])"},
             {"externals", R"([{"local":"ext/v.mp4","remote":"first"},{"remote":"no local"}])"}});
  // Repeats one key and one "local" of a.xml with other values, to show which of the two wins in
  // each member.
  mXQuery->mAssets["b.xml"] = Asset({{"jsconstruct", R"({"speed":2})"},
                                     {"externals", R"([{"local":"ext/v.mp4","remote":"second"}])"}});
  nsCOMPtr<nsIPropertyBag> result;
  ASSERT_EQ(Request({"a.xml"}, &result), NS_OK);
  nsCOMPtr<nsIPropertyBag2> a = Node(result, "a.xml");
  EXPECT_EQ(Strings(a, u"requires"),
            (std::vector<std::string>{".medias/real.png", ".medias/real.png{res:hd}/i.png", "b.xml"}));
  nsString about;
  a->GetPropertyAsAString(nsDependentString(u"about"), about);
  EXPECT_EQ(ToUTF8(about), ".medias/real.png");
  EXPECT_EQ(Strings(a, u"fallbacks"), (std::vector<std::string>{".medias/real.png{res:hd}/i.png"}));
  EXPECT_EQ(Strings(Node(result, "js/one.js"), u"requiredBy"), (std::vector<std::string>{"a.xml"}));
  EXPECT_EQ(Strings(result, u"jsload"), (std::vector<std::string>{"js/one.js"}));
  EXPECT_EQ(Strings(result, u"filedatamodel"), (std::vector<std::string>{"models/m.xml"}));
  // For a key that occurs twice the later asset's value wins, yet the key keeps its place; "keep"
  // from the first asset remains.
  EXPECT_EQ(Json(Bag(result, u"jsconstruct")), R"({"speed":2,"keep":"a"})");
  // Bases are kept per asset and not merged, and an empty one is listed too.
  EXPECT_EQ(Json(Bag(result, u"base")), R"({"a.xml":"http://a/","b.xml":""})");
  nsCOMPtr<nsIPropertyBag2> bag = do_QueryInterface(result);
  nsCOMPtr<nsIVariant> externals;
  bag->Get(nsDependentString(u"externals"), getter_AddRefs(externals));
  nsCString json;
  JsonUtils::serializeToJSON(externals, json);
  // Here the first entry for a "local" path wins, the reverse of "jsconstruct", and an entry
  // without "local" is left out.
  EXPECT_EQ(std::string(json.get()), R"([{"local":"ext/v.mp4","remote":"first"}])");
}

TEST_F(DependenciesTest, AMalformedAnswerFailsTheRequest) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Put("a.xml");
  ASSERT_NO_FATAL_FAILURE(Open());
  // Each row spoils one member of an otherwise complete asset. The first two are spelled out,
  // because Asset does not write "uri".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"uri missing", R"({"requires":[],"jsload":[],"jsconstruct":{},"base":"","filedatamodel":[],"externals":[],"fonts":[]})"},
      {"uri a number", R"({"uri":7,"requires":[],"jsload":[],"jsconstruct":{},"base":"","filedatamodel":[],"externals":[],"fonts":[]})"},
      {"requires missing", "{\"uri\":\"a.xml\"," + Asset({{"requires", "-"}}) + "}"},
      {"requires an object", "{\"uri\":\"a.xml\"," + Asset({{"requires", "{}"}}) + "}"},
      {"requires of strings", "{\"uri\":\"a.xml\"," + Asset({{"requires", R"(["b.xml"])"}}) + "}"},
      {"a required path missing", "{\"uri\":\"a.xml\"," + Asset({{"requires", R"([{"id":"x"}])"}}) + "}"},
      {"jsload missing", "{\"uri\":\"a.xml\"," + Asset({{"jsload", "-"}}) + "}"},
      {"jsconstruct missing", "{\"uri\":\"a.xml\"," + Asset({{"jsconstruct", "-"}}) + "}"},
      {"jsconstruct a string", "{\"uri\":\"a.xml\"," + Asset({{"jsconstruct", "\"x\""}}) + "}"},
      {"base missing", "{\"uri\":\"a.xml\"," + Asset({{"base", "-"}}) + "}"},
      {"base a number", "{\"uri\":\"a.xml\"," + Asset({{"base", "1"}}) + "}"},
      {"filedatamodel missing", "{\"uri\":\"a.xml\"," + Asset({{"filedatamodel", "-"}}) + "}"},
      {"externals missing", "{\"uri\":\"a.xml\"," + Asset({{"externals", "-"}}) + "}"},
      {"fonts missing", "{\"uri\":\"a.xml\"," + Asset({{"fonts", "-"}}) + "}"},
      {"fonts of numbers", "{\"uri\":\"a.xml\"," + Asset({{"fonts", "[1]"}}) + "}"},
  };
  for (const auto& c : cases) {
    // Each row starts with a brace, so the scripted service sends it as it is and adds no "uri" of
    // its own.
    mXQuery->mAssets["a.xml"] = c.second;
    nsCOMPtr<nsIPropertyBag> result;
    EXPECT_TRUE(NS_FAILED(Request({"a.xml"}, &result))) << c.first;
    EXPECT_FALSE(result) << c.first;
  }
  // Optional members that cannot be read count as missing.
  mXQuery->mAssets["a.xml"] = Asset({{"requires", R"([{"path":"b.png","id":5,"about":"yes","fallback":1}])"}});
  nsCOMPtr<nsIPropertyBag> result;
  ASSERT_EQ(Request({"a.xml"}, &result), NS_OK);
  // The numeric id and the flags that are not booleans leave no "about" or "fallbacks" behind,
  // while the path is still used. "explicit" is there because the request named the file.
  EXPECT_EQ(Keys(Node(result, "a.xml")), (std::set<std::string>{"exists", "explicit", "requires", "size"}));
}

TEST_F(DependenciesTest, AnEngineFailureIsLoggedWithItsText) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Put("a.xml");
  ASSERT_NO_FATAL_FAILURE(Open());
  mXQuery->mFailWith = NS_ERROR_FILE_CORRUPTED;
  nsLogCapture capture;
  nsCOMPtr<nsIPropertyBag> result;
  // The engine's code reaches the observer unchanged. The error text has no place in the answer,
  // so it goes to the log.
  EXPECT_EQ(Request({"a.xml"}, &result), NS_ERROR_FILE_CORRUPTED);
  EXPECT_GE(capture.Count("XPTY0004: scripted failure"), 1u);
}

// ---- The tree ------------------------------------------------------------------------------

TEST_F(DependenciesTest, TheTreeCountsSizesOnceAndListsNamedFolders) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The docs folder adds up to 5 + 3 + 7 + 2 = 17 bytes, of which sub2 has 7 + 2 = 9.
  Put("docs/one.txt", "12345");
  Put("docs/sub1/two.xml", "123");
  Put("docs/sub2/three.txt", "1234567");
  Put("docs/sub2/deeper/four.txt", "12");
  Put("top.txt", "1234");
  Put(".medias/pic.png", "123456");
  fs::create_directories(Folder() + "/a");
  ASSERT_NO_FATAL_FAILURE(Open());
  // The link points back to a folder above it, so a walk that followed it would never end or would
  // count files again.
  fs::create_directory_symlink(Folder() + "/docs", Folder() + "/docs/sub2/loop");
  nsCOMPtr<nsIPropertyBag> result;
  // The paths overlap on purpose: top.txt is named twice, and docs/sub1/ lies inside docs/. Sizes
  // must still count each file once.
  ASSERT_EQ(Request({"top.txt", "a/b/c.xml", "docs/sub1/", "docs/", "top.txt", ".medias/pic.png"}, &result), NS_OK);

  // An independent count for comparison: find does not follow links by default, and "-type f"
  // leaves the link itself out.
  const CommandResult sizes = RunCommand({"find", Folder() + "/docs", "-type", "f", "-printf", "%s\n"});
  uint64_t docsTotal = 0;
  std::istringstream lines(sizes.out);
  for (std::string line; std::getline(lines, line);) docsTotal += std::stoull(line);
  ASSERT_EQ(docsTotal, 17u);
  auto size = [&](const std::string& aPath) {
    uint64_t value = 0;
    nsCOMPtr<nsIPropertyBag2> node = Node(result, aPath);
    EXPECT_TRUE(node && NS_SUCCEEDED(node->GetPropertyAsUint64(nsDependentString(u"size"), &value))) << aPath;
    return value;
  };
  EXPECT_EQ(size("docs"), docsTotal);
  EXPECT_EQ(size("docs/sub1"), 3u);
  EXPECT_EQ(size("docs/sub2"), 9u);
  // The root holds docs, top.txt with 4 bytes and pic.png with 6, so 27 in all; the missing c.xml
  // adds nothing.
  EXPECT_EQ(size(""), docsTotal + 4 + 6);
  // The link to a folder is listed as a file, never entered.
  EXPECT_TRUE(Node(result, "docs/sub2/loop"));
  EXPECT_FALSE(Bag(Node(result, "docs/sub2/loop"), u"childs"));

  bool named = false;
  Node(result, "docs")->GetPropertyAsBool(nsDependentString(u"explicit"), &named);
  // Only paths the request named are explicit: docs and docs/sub1 are, while docs/sub2 was merely
  // met when docs was listed.
  EXPECT_TRUE(named);
  Node(result, "docs/sub2")->GetPropertyAsBool(nsDependentString(u"explicit"), &named);
  EXPECT_FALSE(named);
  Node(result, "docs/sub1")->GetPropertyAsBool(nsDependentString(u"explicit"), &named);
  EXPECT_TRUE(named);

  EXPECT_TRUE(Exists(Node(result, "a")));
  // The folder a is on the disk and b is not, so the existence flag is set for each level of the
  // path and not for the path as a whole.
  EXPECT_FALSE(Exists(Node(result, "a/b")));
  EXPECT_FALSE(Exists(Node(result, "a/b/c.xml")));
  // A missing file has neither a size nor a uuid, and not even a zero in their place.
  EXPECT_EQ(Keys(Node(result, "a/b/c.xml")), (std::set<std::string>{"exists", "explicit"}));

  // The tree names the folder without its closing slash, but the UUID manager is asked with it.
  for (const auto& path : std::vector<std::pair<std::string, std::string>>{{".medias", ".medias/"},
                                                                            {".medias/pic.png", ".medias/pic.png"}}) {
    nsCString id;
    Node(result, path.first)->GetPropertyAsACString(nsDependentString(u"uuid"), id);
    EXPECT_FALSE(id.IsEmpty()) << path.first;
    EXPECT_EQ(std::string(id.get()), UuidOf(path.second)) << path.first;
  }
  // The listed xml file went to the link search.
  const std::vector<std::string> texts = mXQuery->Texts();
  ASSERT_EQ(texts.size(), 1u);
  // The txt and png files are not searched for links, and two.xml is asked about once although
  // both docs/ and docs/sub1/ lead to it.
  EXPECT_EQ(texts[0], kLinksPrefix + "\"docs/sub1/two.xml\"))");
}

// ---- Fonts ---------------------------------------------------------------------------------

TEST_F(DependenciesTest, FontDescriptionsMergeAndTheFoundFilesJoinTheTree) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const char* file : {"a.xml", "b.xml", "c.xml", ".fonts/f.ttf"}) Put(file);
  ASSERT_NO_FATAL_FAILURE(Open());
  // a: nameless DejaVu, then b names it (upgrade); b names "Named" and c names it again (join);
  // c asks a nameless face equal to the named one's (stays its own), and one with weight and
  // style only (never sent).
  mXQuery->mAssets["a.xml"] = Asset({{"requires", Requires({"b.xml", "c.xml"})},
                                     {"fonts", R"([{"fontFamily":" DejaVu\t","style":"Book","weight":"400"}])"}});
  mXQuery->mAssets["b.xml"] = Asset(
      {{"fonts", R"([{"fontFamily":"DejaVu","style":"Book","weight":"400","fontName":"DejaVu Book"},)"
                 R"({"fontName":"Named","fontFileName":" f.ttf"}])"}});
  mXQuery->mAssets["c.xml"] =
      Asset({{"fonts", R"([{"fontName":"Named"},{"fontFamily":"\u00a0Sp","weight":"700"},{"weight":"700","style":"x"},)"
                 R"({"fontFamily":"DejaVu","style":"Book","weight":"400"}])"}});
  nsCOMPtr<nsIPropertyBag> result;
  RefPtr<Observer> observer = new Observer();
  // Answer every object sent: the two named ones found in one file, the family one not found.
  mXQuery->mFontAnswer = "";
  // Uses the plain call and not Request, since this request is going to fail and only the text it
  // sends matters.
  ASSERT_EQ(Start({"a.xml"}, observer), NS_OK);
  // The font text is known only once sent: answer from what the links left, by reading it.
  ASSERT_TRUE(SpinUntil([&] { return observer->mCount == 1 || mXQuery->Texts().size() == 3; }));
  ASSERT_TRUE(SpinUntil([&] { return observer->mCount == 1; }));
  const std::vector<std::string> texts = mXQuery->Texts();
  // One text for a.xml, one for b.xml and c.xml together, and the font query last, once the links
  // are exhausted.
  ASSERT_EQ(texts.size(), 3u);
  const std::string& fonts = texts[2];
  ASSERT_EQ(fonts.compare(0, kFontsPrefix.size(), kFontsPrefix), 0) << fonts;
  // The scripted answer was empty text: the request failed on it, after sending this text.
  EXPECT_TRUE(NS_FAILED(observer->mStatus));
  // The values are sent trimmed: " DejaVu" with its tab and " f.ttf" lose their outer blanks, but
  // a no-break space is not a blank here and stays. The third object also shows that a missing
  // style is sent as an empty string.
  for (const char* object :
       {R"({"fontFileName":"f.ttf","fontName":"Named","index":)",
        R"({"fontName":"DejaVu Book","fontFamily":"DejaVu","weight":"400","style":"Book","index":)",
        "{\"fontFamily\":\"\xc2\xa0Sp\",\"weight\":\"700\",\"style\":\"\",\"index\":"}) {
    EXPECT_NE(fonts.find(object), std::string::npos) << object << " in " << fonts;
  }
  size_t objects = 0;
  for (size_t at = 0; (at = fonts.find("\"index\":", at)) != std::string::npos; ++at) ++objects;
  // The nameless DejaVu that c asks after b named it stays a record of its own.
  EXPECT_EQ(objects, 4u) << fonts;
  EXPECT_NE(fonts.find(R"({"fontFamily":"DejaVu","weight":"400","style":"Book","index":)"), std::string::npos) << fonts;

  // Now answer with indexes read back from the text.
  auto indexOf = [&](const std::string& aObject) {
    size_t at = fonts.find(aObject);
    // 8 is the length of "index": with its marks and colon. The index is the last member, so the
    // number runs up to the closing brace.
    at = fonts.find("\"index\":", at) + 8;
    return fonts.substr(at, fonts.find('}', at) - at);
  };
  const std::string named = indexOf(R"({"fontFileName":"f.ttf")");
  const std::string dejavu = indexOf(R"("fontName":"DejaVu Book")");
  const std::string sp = indexOf("\xc2\xa0Sp");
  const std::string font = R"({"fontFamily":"F","style":"Book","weight":"400","fontName":"F","fontFileName":"f.ttf"})";
  // Both named faces are found in one file with the same description, so they have to end up as
  // one entry. The indexes come from the first request, so this needs the same links to be
  // numbered the same way when asked again.
  mXQuery->mFontAnswer = R"({"found":[{"uri":".fonts/f.ttf","font":)" + font + R"(,"index":)" + named +
                         R"(},{"uri":".fonts/f.ttf","font":)" + font + R"(,"index":)" + dejavu +
                         R"(}],"notFound":[{"fontFamily":"x","index":)" + sp + "}]}";
  ASSERT_EQ(Request({"a.xml"}, &result), NS_OK);
  nsCOMPtr<nsIArray> found;
  nsCOMPtr<nsIPropertyBag2> bag = do_QueryInterface(result);
  ASSERT_EQ(bag->GetPropertyAsInterface(nsDependentString(u"fontsFound"), NS_GET_IID(nsIArray), getter_AddRefs(found)),
            NS_OK);
  uint32_t length = 0;
  found->GetLength(&length);
  ASSERT_EQ(length, 1u);
  nsCOMPtr<nsIPropertyBag2> object;
  found->QueryElementAt(0, NS_GET_IID(nsIPropertyBag2), getter_AddRefs(object));
  std::vector<std::string> requiredBy = Strings(object, u"requiredBy");
  // Sorted before comparing, so the test does not depend on the order in which the askers were
  // gathered.
  std::sort(requiredBy.begin(), requiredBy.end());
  // Named was asked by b and c, DejaVu Book by a and b; the merged entry lists each asker once.
  EXPECT_EQ(requiredBy, (std::vector<std::string>{"a.xml", "b.xml", "c.xml"}));
  // The index only ties an answer to its question and must not reach the caller.
  EXPECT_EQ(Keys(object).count("index"), 0u);
  requiredBy = Strings(Node(result, ".fonts/f.ttf"), u"requiredBy");
  std::sort(requiredBy.begin(), requiredBy.end());
  EXPECT_EQ(requiredBy, (std::vector<std::string>{"a.xml", "b.xml", "c.xml"}));
  // The font file was in no link answer; it joins the end of each asker's "requires" because the
  // font search found it.
  EXPECT_EQ(Strings(Node(result, "a.xml"), u"requires"), (std::vector<std::string>{"b.xml", "c.xml", ".fonts/f.ttf"}));
  EXPECT_EQ(Strings(Node(result, "c.xml"), u"requires"), (std::vector<std::string>{".fonts/f.ttf"}));
  nsCOMPtr<nsIVariant> notFound;
  ASSERT_EQ(bag->Get(nsDependentString(u"fontsNotFound"), getter_AddRefs(notFound)), NS_OK);
  nsCString json;
  JsonUtils::serializeToJSON(notFound, json);
  // The entry is what the engine answered, here with the family "x", with the index replaced by
  // the files that asked.
  EXPECT_EQ(std::string(json.get()), R"([{"fontFamily":"x","requiredBy":["c.xml"]}])");

  // An index never sent fails; an empty or absent not-found list gives no key.
  mXQuery->mFontAnswer = R"({"found":[{"uri":".fonts/f.ttf","font":{},"index":99}]})";
  EXPECT_EQ(Request({"a.xml"}, &result), NS_ERROR_FAILURE);
  for (const char* answer : {R"({"found":[],"notFound":[]})", R"({"found":[]})", R"({"found":null,"notFound":null})"}) {
    mXQuery->mFontAnswer = answer;
    ASSERT_EQ(Request({"a.xml"}, &result), NS_OK) << answer;
    EXPECT_EQ(Keys(result).count("fontsNotFound"), 0u) << answer;
    EXPECT_EQ(Keys(result).count("fontsFound"), 0u) << answer;
  }
  // "found" may be null but not absent, and an object in its place is refused as well.
  for (const char* answer : {R"({"notFound":[]})", R"({"found":{}})"}) {
    mXQuery->mFontAnswer = answer;
    EXPECT_TRUE(NS_FAILED(Request({"a.xml"}, &result))) << answer;
  }
}

TEST_F(DependenciesTest, NoFontsAskedMeansNoFontQuery) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Put("a.xml");
  ASSERT_NO_FATAL_FAILURE(Open());
  mXQuery->mAssets["a.xml"] = Asset();
  nsCOMPtr<nsIPropertyBag> result;
  ASSERT_EQ(Request({"a.xml"}, &result), NS_OK);
  // The only text is the link query for a.xml.
  EXPECT_EQ(mXQuery->Texts().size(), 1u);
  // No font key is present, not even an empty one, when no asset asks for fonts.
  EXPECT_EQ(Keys(result), (std::set<std::string>{"assets", "base", "externals", "filedatamodel", "jsconstruct", "jsload"}));
}

// ---- The literal writer, read back by an XQuery engine -------------------------------------

TEST_F(DependenciesTest, AnXQueryEngineReadsTheWrittenPathsBack) {
  QM_REQUIRE_PROGRAM("basex");
  ASSERT_NO_FATAL_FAILURE(Start());
  // Names with the characters a literal has to escape, and braces, which it does not. "&amp;.svg"
  // is a file really called that, so its ampersand must be escaped once more or the engine would
  // read back "&.svg".
  const std::vector<std::string> paths = {"a&b.xml", "say \"hi\".xml", "\xc3\xa9t\xc3\xa9 {x}.xml", "&amp;.svg",
                                          "\"\".html"};
  for (const auto& path : paths) Put(path);
  ASSERT_NO_FATAL_FAILURE(Open());
  nsCOMPtr<nsIPropertyBag> result;
  ASSERT_EQ(Request(paths, &result), NS_OK);
  const std::vector<std::string> texts = mXQuery->Texts();
  // No answer is scripted for these paths, so the link search ends after one query that holds them
  // all.
  ASSERT_EQ(texts.size(), 1u);
  ASSERT_EQ(texts[0].compare(0, kLinksPrefix.size(), kLinksPrefix), 0);
  // The text between the call's parentheses is an XQuery sequence of string literals.
  const std::string sequence = texts[0].substr(kLinksPrefix.size() - 1, texts[0].size() - kLinksPrefix.size());
  // The line break is already a real one when basex reads the query, as XQuery strings have no
  // backslash escapes. None of the names holds a line break, so the joined text can be compared as
  // a whole.
  const CommandResult read = RunCommand({"basex", "-q", "string-join(" + sequence + ", '\n')"});
  ASSERT_EQ(read.exitCode, 0) << read.err << sequence;
  std::string expected;
  for (const auto& path : paths) expected += (expected.empty() ? "" : "\n") + path;
  EXPECT_EQ(read.out, expected);
}

// ---- The real database ---------------------------------------------------------------------

namespace {

// Begins and ends with a blank, so it can be set between two attributes of the element below.
const std::string kDeclarations =
    " xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:im=\"ns.talvo.metadata\""
    " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:dcterms=\"http://purl.org/dc/terms/\""
    " xmlns:xml=\"http://www.w3.org/XML/1998/namespace\" ";

// Builds the query text that stores one description with the given links. Paths go into both a
// string literal and XML without escaping, so they must hold no quotation marks, ampersands, angle
// brackets or braces.
std::string Describe(const std::string& aPath, const std::vector<std::string>& aRequires) {
  std::string content = "<dcterms:requires><rdf:Bag>";
  for (const auto& target : aRequires) {
    content += "<rdf:li rdf:parseType=\"Resource\"><im:path>" + target + "</im:path></rdf:li>";
  }
  content += "</rdf:Bag></dcterms:requires>";
  return "declare namespace im=\"ns.talvo.metadata\";im:updateDescription(\"" + aPath +
         "\",<rdf:Description rdf:about=\"" + aPath + "\"" + kDeclarations +
         "xmp:ModifyDate=\"2024-01-01T00:00:00Z\" im:stale=\"false\" im:fileSize=\"1\" "
         "im:indexedDate=\"2024-01-01T00:00:00Z\" im:indexerVersion=\"1\" im:error=\"false\"><im:EmbeddedMetadata>" +
         content + "</im:EmbeddedMetadata><im:WebMetadata></im:WebMetadata></rdf:Description>)";
}

std::string RunText(nsIXQueryService* aService, nsIFile* aDb, const std::string& aText) {
  nsCOMPtr<nsIXQuery> query;
  aService->CreateQuery(getter_AddRefs(query));
  nsCString error, result;
  nsresult rv = query->Compile(nsDependentCString(aText.c_str()), error);
  // Execute runs only when the text compiled, so the code checked below is that of the first step
  // that failed.
  if (NS_SUCCEEDED(rv)) rv = query->Execute(aDb, error, result);
  // A failure is recorded but does not stop the caller, which gets whatever result there is. Only
  // the first 200 characters are shown, as descriptions are long.
  EXPECT_EQ(rv, NS_OK) << aText.substr(0, 200) << " " << error.get();
  return std::string(result.get(), result.Length());
}

// The paths of the files the tree names, existing or not.
void TreeFiles(nsIPropertyBag2* aNode, const std::string& aPath, std::set<std::string>& aOut) {
  // A node without "childs" counts as a file, whether it exists or not. An empty folder has the
  // member and so adds nothing.
  nsCOMPtr<nsIPropertyBag2> childs = Bag(aNode, u"childs");
  if (!childs) {
    aOut.insert(aPath);
    return;
  }
  nsCOMPtr<nsIPropertyBag> plain = do_QueryInterface(childs);
  for (const auto& name : Keys(plain)) {
    TreeFiles(Bag(plain, NS_ConvertUTF8toUTF16(name.c_str()).get()),
              aPath.empty() ? name : aPath + "/" + name, aOut);
  }
}

}  // namespace

TEST_F(DependenciesTest, TreesOfTheRealDatabaseHoldTheClosureOfItsLinks) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  // A chain n0 -> n1 -> ... -> n29 whose every file also names a shared stylesheet, a fan-out
  // from f.html to 40 drawings, and a cycle c0 <-> c1.
  std::map<std::string, std::vector<std::string>> links;
  for (int i = 0; i < 30; ++i) {
    // The last link of the chain goes to end.png, so the tree of n0.xml holds 30 xml files, the
    // stylesheet and the picture: 32 files, found over 30 passes.
    links[".medias/n" + std::to_string(i) + ".xml"] = {i < 29 ? ".medias/n" + std::to_string(i + 1) + ".xml" : ".medias/end.png",
                                                       ".medias/shared.css"};
  }
  for (int i = 0; i < 40; ++i) links[".medias/f.html"].push_back(".medias/fan/d" + std::to_string(i) + ".svg");
  links[".medias/c0.svg"] = {".medias/c1.svg"};
  links[".medias/c1.svg"] = {".medias/c0.svg"};
  for (const auto& link : links) {
    Put(link.first);
    // A target that has links of its own is written twice with the same content, which changes
    // nothing.
    for (const auto& target : link.second) Put(target);
  }
  ASSERT_NO_FATAL_FAILURE(Open());
  nsCOMPtr<nsIXQueryService> xquery = do_GetService(NS_XQUERYSERVICE_CONTRACTID);
  ASSERT_TRUE(xquery);
  nsCOMPtr<nsIFile> db;
  ASSERT_EQ(NS_NewNativeLocalFile(nsDependentCString((Folder() + "/.db/metadatadb").c_str()), true, getter_AddRefs(db)),
            NS_OK);
  // The database is initialised before the first description is stored in it.
  RunText(xquery, db, "declare namespace im=\"ns.talvo.metadata\";im:init()");
  for (const auto& link : links) RunText(xquery, db, Describe(link.first, link.second));

  // The peer: the closure by one lookup per path, from the answers' "requires".
  auto closure = [&](const std::string& aStart) {
    // The start is in the set from the beginning, as the tree names the requested file itself.
    std::set<std::string> seen = {aStart};
    std::vector<std::string> queue = {aStart};
    while (!queue.empty()) {
      const std::string path = queue.back();
      queue.pop_back();
      const std::string answer =
          RunText(xquery, db, "declare namespace im=\"ns.talvo.metadata\";im:getLinkedAssets((\"" + path + "\"))");
      for (size_t at = answer.find("\"path\":\""); at != std::string::npos; at = answer.find("\"path\":\"", at + 1)) {
        // 8 is the length of the key with its marks, its colon and the mark that opens the value.
        const size_t begin = at + 8;
        const std::string target = answer.substr(begin, answer.find('"', begin) - begin);
        // Only a path seen for the first time is queued; without this the cycle c0 <-> c1 would
        // never end.
        if (seen.insert(target).second) queue.push_back(target);
      }
    }
    return seen;
  };

  const std::vector<std::string> starts = {".medias/n0.xml", ".medias/f.html", ".medias/c0.svg"};
  std::vector<RefPtr<Observer>> observers;
  for (const auto& start : starts) {
    observers.push_back(new Observer());
    // The three requests are started before any is awaited, so they can be in flight together and
    // must not mix their results.
    ASSERT_EQ(Start({start}, observers.back()), NS_OK);
  }
  ASSERT_TRUE(SpinUntil([&] {
    for (const auto& observer : observers)
      if (observer->mCount == 0) return false;
    return true;
  }));
  for (size_t i = 0; i < starts.size(); ++i) {
    ASSERT_EQ(observers[i]->mStatus, NS_OK) << starts[i];
    std::set<std::string> files;
    TreeFiles(Bag(observers[i]->mResult, u"assets"), "", files);
    // The two sides are reached differently, by passes over many paths and by single lookups, so
    // equal sets mean no link was lost or added on the way.
    EXPECT_EQ(files, closure(starts[i])) << starts[i];
    EXPECT_EQ(observers[i]->mCount, 1);
  }
  // Each of the 30 files in the chain names the stylesheet, so it has 30 askers but only one node.
  EXPECT_EQ(Strings(Node(observers[0]->mResult, ".medias/shared.css"), u"requiredBy").size(), 30u);
  // Closed only now, because the closure lambda above still queries this database in the loop.
  xquery->CloseDatabase(db);
}
