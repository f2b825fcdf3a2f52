// The workspace and archive registry: listeners, database closes, names and mount-point records.
#include <filesystem>

#include "QuillmarkTestSupport.h"
#include "nsIIOMountPointsProviders.h"
#include "nsLogCapture.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsTestClock.h"
#include "nsThreadUtils.h"

namespace fs = std::filesystem;
using namespace qmtest;

namespace {

// Any failure code (for failures whose exact code belongs to another layer).
constexpr nsresult kAnyFailure = nsresult(0xFFFFFFFFu);

class QuillmarkRegistryTest : public QuillmarkTest {
 protected:
  void SetUp() override {
    QuillmarkTest::SetUp();
    nsTestClock::Enable();
    mXQuery = new FakeXQueryService();
    ASSERT_EQ(NS_TestRegisterService(&kXQueryServiceCID, NS_XQUERYSERVICE_CONTRACTID, mXQuery), NS_OK);
    mService = StartService();
    ASSERT_TRUE(mService);
  }
  void TearDown() override {
    mService = nullptr;
    QuillmarkTest::TearDown();
  }

  nsCString Uri(const std::string& aName) { return nsCString(WorkspaceUri(aName).c_str()); }
  bool Mounted(const std::string& aPoint) {
    auto points = MountedPoints();
    return std::find(points.begin(), points.end(), aPoint) != points.end();
  }
  // Lets the timers reach aMs later and runs what became due (pool work included).
  void Advance(uint32_t aMs) {
    nsTestClock::Advance(aMs);
    NS_ProcessPendingEvents(nullptr);
  }

  RefPtr<FakeXQueryService> mXQuery;
  nsCOMPtr<nsIQuillmarkService> mService;
};

TEST_F(QuillmarkRegistryTest, EveryListenerIsAnsweredOnceWithItsCode) {
  enum Settle { kAtOnce, kNextMountPoints, kCloseDbs };
  using Start = std::function<void(nsIQuillmarkService*, TestListener*)>;
  const auto open = [](const char* aName, const std::string& aUri) {
    return [aName, aUri](nsIQuillmarkService* aService, TestListener* aListener) {
      EXPECT_EQ(aService->OpenWorkspace(NS_ConvertUTF8toUTF16(aName), nsDependentCString(aUri.c_str()), aListener),
                NS_OK);
    };
  };
  const struct {
    const char* mName;
    Start mStart;
    Settle mSettle;
    nsresult mCode;
  } rows[] = {
      {"an open that fails before it is queued", open("w", "http://example.org/w/"), kAtOnce, kAnyFailure},
      {"an open of a workspace", open("w", WorkspaceUri("w")), kNextMountPoints, NS_OK},
      {"an open of a name already open", open("w", WorkspaceUri("other")), kAtOnce, NS_ERROR_ALREADY_INITIALIZED},
      {"an open of an archive",
       [this](nsIQuillmarkService* aService, TestListener* aListener) {
         EXPECT_EQ(aService->OpenArchiveFile(NS_LITERAL_STRING("pack"), Uri("pack.zip"), aListener), NS_OK);
       },
       kNextMountPoints, NS_OK},
      {"a close of an archive",
       [](nsIQuillmarkService* aService, TestListener* aListener) {
         EXPECT_EQ(aService->CloseArchiveFile(NS_LITERAL_STRING("pack"), aListener), NS_OK);
       },
       kNextMountPoints, NS_OK},
      {"a close of every archive",
       [this](nsIQuillmarkService* aService, TestListener* aListener) {
         EXPECT_EQ(aService->OpenArchiveFile(NS_LITERAL_STRING("pack"), Uri("pack.zip"), nullptr), NS_OK);
         EXPECT_EQ(aService->CloseArchiveFiles(aListener), NS_OK);
       },
       kNextMountPoints, NS_OK},
      {"a close of every archive when none is open",
       [](nsIQuillmarkService* aService, TestListener* aListener) {
         EXPECT_EQ(aService->CloseArchiveFiles(aListener), NS_OK);
       },
       kAtOnce, NS_OK},
      {"a close of an unknown archive",
       [](nsIQuillmarkService* aService, TestListener* aListener) {
         EXPECT_EQ(aService->CloseArchiveFile(NS_LITERAL_STRING("none"), aListener), NS_OK);
       },
       kAtOnce, NS_OK},
      {"a close of a workspace",
       [](nsIQuillmarkService* aService, TestListener* aListener) {
         EXPECT_EQ(aService->CloseWorkspace(NS_LITERAL_STRING("w"), aListener), NS_OK);
       },
       kCloseDbs, NS_OK},
      {"a close of an unknown workspace",
       [](nsIQuillmarkService* aService, TestListener* aListener) {
         EXPECT_EQ(aService->CloseWorkspace(NS_LITERAL_STRING("none"), aListener), NS_OK);
       },
       kAtOnce, NS_OK},
      {"a close of every workspace",
       [this](nsIQuillmarkService* aService, TestListener* aListener) {
         EXPECT_EQ(aService->OpenWorkspace(NS_LITERAL_STRING("x"), Uri("x"), nullptr), NS_OK);
         EXPECT_EQ(aService->OpenWorkspace(NS_LITERAL_STRING("y"), Uri("y"), nullptr), NS_OK);
         EXPECT_EQ(aService->CloseWorkspaces(aListener), NS_OK);
       },
       kCloseDbs, NS_OK},
      {"a close of every workspace when none is open",
       [](nsIQuillmarkService* aService, TestListener* aListener) {
         EXPECT_EQ(aService->CloseWorkspaces(aListener), NS_OK);
       },
       kAtOnce, NS_OK},
  };
  std::vector<RefPtr<TestListener>> answered;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mName);
    RefPtr<TestListener> listener = new TestListener();
    row.mStart(mService, listener);
    if (row.mSettle == kAtOnce) {
      EXPECT_EQ(listener->Count(), 1) << "not answered inside the call";
    } else {
      EXPECT_EQ(listener->Count(), 0) << "answered inside the call";
      NS_ProcessPendingEvents(nullptr);
      if (row.mSettle == kCloseDbs) {
        EXPECT_EQ(listener->Count(), 0) << "answered before the databases were closed";
        Advance(1099);
        EXPECT_EQ(listener->Count(), 0) << "answered before 1100 ms";
        nsTestClock::Advance(1);
      }
      EXPECT_TRUE(SpinUntil([&] { return listener->Count() > 0; }));
      EXPECT_TRUE(listener->AllOnMainThread());
    }
    if (row.mCode == kAnyFailure) {
      EXPECT_TRUE(NS_FAILED(listener->Status()));
    } else {
      EXPECT_EQ(listener->Status(), row.mCode);
    }
    answered.push_back(listener);
  }

  // Later refreshes and closes answer none of them again.
  RefPtr<TestListener> last = new TestListener();
  ASSERT_EQ(mService->OpenWorkspace(NS_LITERAL_STRING("z"), Uri("z"), nullptr), NS_OK);
  ASSERT_EQ(mService->CloseWorkspace(NS_LITERAL_STRING("z"), last), NS_OK);
  Advance(1100);
  EXPECT_TRUE(SpinUntil([&] { return last->Count() == 1; }));
  for (size_t i = 0; i < answered.size(); ++i) EXPECT_EQ(answered[i]->Count(), 1) << rows[i].mName;
}

TEST_F(QuillmarkRegistryTest, ListenersStillQueuedWhenTheServiceDiesAreAborted) {
  RefPtr<TestListener> closing = new TestListener();
  ASSERT_EQ(mService->OpenWorkspace(NS_LITERAL_STRING("w"), Uri("w"), nullptr), NS_OK);
  ASSERT_EQ(mService->CloseWorkspace(NS_LITERAL_STRING("w"), closing), NS_OK);
  NS_ProcessPendingEvents(nullptr);
  ASSERT_EQ(closing->Count(), 0);
  mService = nullptr;
  ResetModule();
  EXPECT_TRUE(SpinUntil([&] { return closing->Count() == 1; }));
  EXPECT_EQ(closing->Status(), NS_ERROR_ABORT);
  EXPECT_TRUE(closing->AllOnMainThread());
}

TEST_F(QuillmarkRegistryTest, DatabasesOfClosedWorkspacesCloseOnceAfterTheDelay) {
  const std::string closedPath = mDir / "workspaces/closed";
  const std::string reopenedPath = mDir / "workspaces/reopened";
  for (const char* name : {"closed", "reopened"}) {
    ASSERT_EQ(mService->OpenWorkspace(NS_ConvertUTF8toUTF16(name), Uri(name), nullptr), NS_OK);
  }
  RefPtr<TestListener> closed = new TestListener();
  RefPtr<TestListener> reopened = new TestListener();
  ASSERT_EQ(mService->CloseWorkspace(NS_LITERAL_STRING("closed"), closed), NS_OK);
  ASSERT_EQ(mService->CloseWorkspace(NS_LITERAL_STRING("reopened"), reopened), NS_OK);
  // Opened again before the databases are closed: its database stays open.
  ASSERT_EQ(mService->OpenWorkspace(NS_LITERAL_STRING("reopened"), Uri("reopened"), nullptr), NS_OK);
  Advance(1099);
  EXPECT_EQ(mXQuery->TotalCloses(), 0u);
  nsTestClock::Advance(1);
  EXPECT_TRUE(SpinUntil([&] { return closed->Count() == 1 && reopened->Count() == 1; }));
  // Every refresh armed a run of its own; the later runs find nothing left to close.
  Advance(5000);
  NS_ProcessPendingEvents(nullptr);
  EXPECT_EQ(mXQuery->Closes(closedPath), 1);
  EXPECT_EQ(mXQuery->Closes(reopenedPath), 0);
  EXPECT_EQ(mXQuery->TotalCloses(), 1u);
  EXPECT_TRUE(Mounted("/workspaces/reopened/"));
  EXPECT_FALSE(Mounted("/workspaces/closed/"));
}

TEST_F(QuillmarkRegistryTest, ArmedClosesAreCancelledWhenTheServiceDiesOrThePlatformStops) {
  const struct {
    const char* mName;
    bool mShutdown;  // the platform's shutdown notice; otherwise the service is released
  } cases[] = {{"the service is released", false}, {"the platform shuts down", true}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.mName);
    if (!mService) {
      mService = StartService();
      ASSERT_TRUE(mService);
    }
    ASSERT_EQ(mService->OpenWorkspace(NS_LITERAL_STRING("w"), Uri("w"), nullptr), NS_OK);
    ASSERT_EQ(mService->CloseWorkspace(NS_LITERAL_STRING("w"), nullptr), NS_OK);
    NS_ProcessPendingEvents(nullptr);
    std::unique_ptr<nsLogCapture> log;
    if (row.mShutdown) {
      log = std::make_unique<nsLogCapture>();
      nsCOMPtr<nsIObserver> observer = do_QueryInterface(mService);
      ASSERT_TRUE(observer);
      ASSERT_EQ(observer->Observe(nullptr, "xpcom-shutdown", nullptr), NS_OK);
      // Changes after the notice arm nothing either.
      ASSERT_EQ(mService->OpenWorkspace(NS_LITERAL_STRING("late"), Uri("late"), nullptr), NS_OK);
      ASSERT_EQ(mService->CloseWorkspace(NS_LITERAL_STRING("late"), nullptr), NS_OK);
    } else {
      mService = nullptr;
      ResetModule();
      // The release itself logs the IO manager's dead listener; what counts is what follows.
      log = std::make_unique<nsLogCapture>();
    }
    Advance(5000);
    NS_ProcessPendingEvents(nullptr);
    EXPECT_EQ(mXQuery->TotalCloses(), 0u) << "a cancelled close ran";
    for (const nsLogRecord& record : log->Records()) {
      // The workspace's identifier table checks its files a while after it was made, holding
      // itself weakly; when it fired after the table went, that check's line is expected.
      if (record.mFunction == "nsThreadSafeWeakReference::QueryReferent") continue;
      EXPECT_LT(record.mLevel, nsLogLevel::Warn) << record.mLogger << ": " << record.mText << " in " << record.mFunction;
    }
  }
}

TEST_F(QuillmarkRegistryTest, FailedRefreshAnswersTheOpenListenerOnce) {
  const struct {
    const char* mName;
    const char* mMissing;  // the component whose absence makes the refresh fail
  } cases[] = {
      {"the records cannot be made: the listener is answered by the mount-point read",
       "@talvo/hash-property-bag;1"},
      {"the record list cannot be made: the listener is answered by the open", "@talvo/array;1"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    const std::string name = "broken" + std::to_string(index++);
    ASSERT_EQ(NS_TestUnregisterService(nullptr, c.mMissing), NS_OK);
    RefPtr<TestListener> listener = new TestListener();
    ASSERT_EQ(mService->OpenWorkspace(NS_ConvertUTF8toUTF16(name.c_str()), Uri(name), listener), NS_OK);
    NS_ProcessPendingEvents(nullptr);
    EXPECT_EQ(listener->Count(), 1);
    EXPECT_TRUE(NS_FAILED(listener->Status()));

    // The registration stays; the next successful refresh mounts it without a second answer.
    NS_TestResetServices();
    ASSERT_EQ(NS_TestRegisterService(&kServiceCID, NS_QUILLMARKSERVICE_CONTRACTID, mService), NS_OK);
    ASSERT_EQ(NS_TestRegisterService(&kXQueryServiceCID, NS_XQUERYSERVICE_CONTRACTID, mXQuery), NS_OK);
    RefPtr<TestListener> next = new TestListener();
    ASSERT_EQ(mService->OpenWorkspace(NS_ConvertUTF8toUTF16((name + "-next").c_str()), Uri(name + "-next"), next),
              NS_OK);
    EXPECT_TRUE(SpinUntil([&] { return next->Count() == 1; }));
    EXPECT_EQ(next->Status(), NS_OK);
    EXPECT_TRUE(Mounted("/workspaces/" + name + "/"));
    EXPECT_EQ(listener->Count(), 1) << "answered a second time";
  }
}

TEST_F(QuillmarkRegistryTest, FailedMountPointReadAnswersWithItsCodeAndLogs) {
  nsCOMPtr<nsIIOMountPointsProviders> provider = do_QueryInterface(mService);
  ASSERT_TRUE(provider);
  const auto failedRead = [&](const char* aWhy) {
    SCOPED_TRACE(aWhy);
    ASSERT_EQ(NS_TestUnregisterService(nullptr, "@talvo/hash-property-bag;1"), NS_OK);
    nsLogCapture log;
    nsCOMPtr<nsIArray> records;
    EXPECT_TRUE(NS_FAILED(provider->GetMountPoints(getter_AddRefs(records))));
    EXPECT_EQ(records, nullptr);
    size_t lines = 0;
    for (const nsLogRecord& record : log.Records()) {
      if (record.mFunction.find("GetMountPoints") != std::string::npos &&
          record.mText.find("NS_ENSURE_SUCCESS(rv, rv) failed") != std::string::npos) {
        ++lines;
      }
    }
    EXPECT_EQ(lines, 1u);
    NS_TestResetServices();
    ASSERT_EQ(NS_TestRegisterService(&kServiceCID, NS_QUILLMARKSERVICE_CONTRACTID, mService), NS_OK);
    ASSERT_EQ(NS_TestRegisterService(&kXQueryServiceCID, NS_XQUERYSERVICE_CONTRACTID, mXQuery), NS_OK);
    NS_ProcessPendingEvents(nullptr);
  };

  // A workspace record fails: the close listener waiting for its databases gets the failure.
  ASSERT_EQ(mService->OpenWorkspace(NS_LITERAL_STRING("keep"), Uri("keep"), nullptr), NS_OK);
  ASSERT_EQ(mService->OpenWorkspace(NS_LITERAL_STRING("gone"), Uri("gone"), nullptr), NS_OK);
  RefPtr<TestListener> closing = new TestListener();
  ASSERT_EQ(mService->CloseWorkspace(NS_LITERAL_STRING("gone"), closing), NS_OK);
  NS_ProcessPendingEvents(nullptr);
  ASSERT_EQ(closing->Count(), 0);
  failedRead("a workspace record");
  EXPECT_EQ(closing->Count(), 1);
  EXPECT_TRUE(NS_FAILED(closing->Status()));
  EXPECT_TRUE(closing->AllOnMainThread());

  // Only a fixed record fails: the close listener still waits for the databases and gets NS_OK.
  RefPtr<TestListener> later = new TestListener();
  ASSERT_EQ(mService->CloseWorkspace(NS_LITERAL_STRING("keep"), later), NS_OK);
  NS_ProcessPendingEvents(nullptr);
  failedRead("a fixed record");
  EXPECT_EQ(later->Count(), 0);
  Advance(1100);
  EXPECT_TRUE(SpinUntil([&] { return later->Count() == 1; }));
  EXPECT_EQ(later->Status(), NS_OK);
  EXPECT_EQ(closing->Count(), 1) << "answered a second time";
}

TEST_F(QuillmarkRegistryTest, NamesThatWouldLeaveTheirMountPointAreRefused) {
  const nsString names[] = {
      nsString(), NS_LITERAL_STRING("a/b"), NS_LITERAL_STRING("a\\b"), NS_LITERAL_STRING("a!b"),
      NS_LITERAL_STRING("."), NS_LITERAL_STRING(".."), nsString(u"a\0b", 3), NS_LITERAL_STRING("../../etc"),
  };
  const std::string uri = WorkspaceUri("refused");
  for (const nsString& name : names) {
    SCOPED_TRACE(ToUTF8(name));
    RefPtr<TestListener> listener = new TestListener();
    EXPECT_EQ(mService->OpenWorkspace(name, nsDependentCString(uri.c_str()), listener), NS_OK);
    EXPECT_EQ(listener->Count(), 1);
    EXPECT_EQ(listener->Status(), NS_ERROR_INVALID_ARG);
    EXPECT_EQ(mService->OpenArchiveFile(name, Uri("pack.zip"), nullptr), NS_ERROR_INVALID_ARG);
  }
  EXPECT_FALSE(fs::exists(mDir / "workspaces/refused")) << "a refused open made folders";

  RefPtr<TestListener> accepted = new TestListener();
  ASSERT_EQ(mService->OpenWorkspace(NS_ConvertUTF8toUTF16("Präsentation 2024"), nsDependentCString(uri.c_str()),
                                    accepted),
            NS_OK);
  EXPECT_TRUE(SpinUntil([&] { return accepted->Count() == 1; }));
  EXPECT_EQ(accepted->Status(), NS_OK);
  EXPECT_TRUE(Mounted("/workspaces/Präsentation 2024/"));
}

// ---- Mount-point records -----------------------------------------------------------------

std::vector<std::string> Record(const std::string& aMountPoint, const std::string& aContract, const std::string& aBase,
                                const std::string& aTemp, bool aCanRead, bool aCanWrite, bool aLast, bool aWatching,
                                bool aDatabase) {
  auto flag = [](bool aValue) { return std::string(aValue ? "true" : "false"); };
  std::vector<std::string> lines = {
      "mount-point astring " + aMountPoint,
      "contract-id cstring " + aContract,
      "base-uri utf8string " + aBase,
      "temporary-directory utf8string " + aTemp,
      "priority int32 1000",
      "can-read bool " + flag(aCanRead),
      "can-write bool " + flag(aCanWrite),
      "last bool " + flag(aLast),
      "has-variants bool false",
      "watching bool " + flag(aWatching),
  };
  if (aDatabase) lines.push_back("metadata-db cstring metadatadb");
  return lines;
}

class QuillmarkRecordsTest : public QuillmarkTest {};

TEST_F(QuillmarkRecordsTest, RecordsTable) {
  const std::string file = "@talvo/io/fileioprovider;1";
  const std::string archive = "@talvo/io/filearchiveioprovider;1";
  const std::string talvo = mProfile + "/talvo";
  const std::string temp = DirUrl(talvo + "/.tmp");
  const auto kitlets = Record("/kitlets/", file, DirUrl(talvo + "/kitlets"), temp, true, true, true, false, false);
  const auto middlewares =
      Record("/middlewares/", file, DirUrl(talvo + "/middlewares"), temp, true, true, true, false, false);
  const auto resources = Record("/resources/", file, DirUrl(mDir / "app/res"), temp, true, false, true, false, false);
  const auto fonts = Record("/system/.fonts/", file, DirUrl(mWindir + "/Fonts"), temp, true, false, true, true, false);
  const auto system = Record("/system/", file, DirUrl(talvo + "/system"), temp, false, false, false, false, true);
  const std::string ws = WorkspaceUri("demo");
  const auto workspace = Record("/workspaces/demo/", file, ws, ws + ".tmp/", true, true, true, true, true);
  const std::string slashless = ws.substr(0, ws.size() - 1);
  const std::string pack = DirUrl(mDir.path()) + "pack.zip";
  const auto packRecord = Record("/archives/pack/", archive, pack, temp, true, false, true, false, false);

  enum Open { kNothing, kWorkspace, kWorkspaceWithoutSlash, kArchive };
  const struct {
    const char* mName;
    uint32_t mProcessType;
    const char* mWindir;  // null: unset
    Open mOpen;
    std::vector<std::vector<std::string>> mExpected;
  } cases[] = {
      {"a parent with nothing open", 0, "set", kNothing, {kitlets, middlewares, resources, fonts, system}},
      {"a child", 2, "set", kNothing, {fonts, system}},
      {"a parent with a workspace", 0, "set", kWorkspace, {workspace, kitlets, middlewares, resources, fonts, system}},
      {"a workspace URI without its final slash", 0, "set", kWorkspaceWithoutSlash,
       {workspace, kitlets, middlewares, resources, fonts, system}},
      {"a parent with an archive", 0, "set", kArchive, {packRecord, kitlets, middlewares, resources, fonts, system}},
      {"a child with an archive registered", 2, "set", kArchive, {fonts, system}},
      {"WINDIR unset", 0, nullptr, kNothing, {kitlets, middlewares, resources, system}},
      {"WINDIR empty", 0, "", kNothing, {kitlets, middlewares, resources, system}},
      {"WINDIR relative", 0, "windows", kNothing, {kitlets, middlewares, resources, system}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    ResetModule();
    NS_TestSetProcessType(c.mProcessType);
    const bool windirSet = c.mWindir && std::string(c.mWindir) == "set";
    if (!c.mWindir) {
      unsetenv("WINDIR");
    } else {
      setenv("WINDIR", windirSet ? mWindir.c_str() : c.mWindir, 1);
    }
    nsLogCapture log;
    nsCOMPtr<nsIQuillmarkService> service = StartService();
    ASSERT_TRUE(service);
    EXPECT_EQ(log.Count("WINDIR"), windirSet ? 0u : 1u);
    RefPtr<TestListener> listener = new TestListener();
    if (c.mOpen == kWorkspace) {
      ASSERT_EQ(service->OpenWorkspace(NS_LITERAL_STRING("demo"), nsDependentCString(ws.c_str()), listener), NS_OK);
    } else if (c.mOpen == kWorkspaceWithoutSlash) {
      ASSERT_EQ(service->OpenWorkspace(NS_LITERAL_STRING("demo"), nsDependentCString(slashless.c_str()), listener),
                NS_OK);
    } else if (c.mOpen == kArchive) {
      ASSERT_EQ(service->OpenArchiveFile(NS_LITERAL_STRING("pack"), nsDependentCString(pack.c_str()), listener),
                NS_OK);
    }
    nsCOMPtr<nsIIOMountPointsProviders> provider = do_QueryInterface(service);
    ASSERT_TRUE(provider);
    nsCOMPtr<nsIArray> records;
    ASSERT_EQ(provider->GetMountPoints(getter_AddRefs(records)), NS_OK);
    EXPECT_EQ(DescribeRecords(records), c.mExpected);
    NS_ProcessPendingEvents(nullptr);
    if (c.mOpen != kNothing) {
      EXPECT_EQ(listener->Count(), 1);
    }
    service = nullptr;
    NS_TestSetProcessType(0);
    setenv("WINDIR", mWindir.c_str(), 1);
  }
}

}  // namespace
