// Shared pieces of the quillmark tests: a fresh service per test, fakes of outside services,
// recording listeners and readers of mount-point records.
#ifndef QuillmarkTestSupport_h
#define QuillmarkTestSupport_h

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIFile.h"
#include "nsIIOManager.h"
#include "nsIObserver.h"
#include "nsIPropertyBag.h"
#include "nsIQuillmarkService.h"
#include "nsIXPConnect.h"
#include "nsIXQueryService.h"
#include "nsModule.h"
#include "nsStringAPI.h"

namespace qmtest {

// The service's and the identifier service's IDs, as the library registers them.
extern const nsCID kServiceCID;
extern const nsCID kUuidManagerCID;
extern const nsCID kXQueryServiceCID;
extern const nsCID kXPConnectCID;
extern const nsCID kIOManagerCID;
extern const nsCID kIOTransactionServiceCID;

// The descriptor of the loaded quillmark library (null when it was not loaded).
const nsModule* QuillmarkModule();


// Records every OnComplete: its code and whether it ran on the main thread.
class TestListener final : public nsIIOManagerVoidListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIIOMANAGERVOIDLISTENER

  int Count() const { return mCount; }
  nsresult Status() const { return mStatus; }
  bool AllOnMainThread() const { return mAllOnMainThread; }

 private:
  ~TestListener() = default;
  std::atomic<int> mCount{0};
  std::atomic<nsresult> mStatus{NS_OK};
  std::atomic<bool> mAllOnMainThread{true};
};

// Counts the notifications of one topic on an observer service and keeps their data as UTF-8.
class TopicRecorder final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOBSERVER

  std::vector<std::string> Data() const;
  size_t Count() const;

  // Called after each notification was recorded (optional).
  std::function<void()> mOnObserve;

 private:
  ~TopicRecorder() = default;
  mutable std::mutex mMutex;
  std::vector<std::string> mData;
};

// An XPConnect stand-in that records the collection reasons it is asked for.
class FakeXPConnect final : public nsIXPConnect {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIXPCONNECT

  std::vector<uint32_t> mReasons;

 private:
  ~FakeXPConnect() = default;
};

// An XQuery service stand-in that records the folders whose databases it is asked to close.
class FakeXQueryService final : public nsIXQueryService {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIXQUERYSERVICE

  // How many closes named aPath (a native path).
  int Closes(const std::string& aPath) const;
  size_t TotalCloses() const;

 private:
  ~FakeXQueryService() = default;
  mutable std::mutex mMutex;
  std::vector<std::string> mClosed;
};

// A fresh platform state for one test: services registered by tests dropped, the quillmark
// module unloaded and loaded again (its singletons gone), the "app" resource root and the
// profile folder pointed at folders of this fixture, WINDIR set to a folder whose "Fonts" exists,
// the process type 0 and the timers' real clock.
class QuillmarkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the service through the module's constructor procedure and registers it as the
  // platform's service, so that the IO manager asks this object for mount points.
  nsresult CreateService(nsIQuillmarkService** aResult);
  // CreateService, then runs the queued second start-up stage.
  nsCOMPtr<nsIQuillmarkService> StartService();
  // Resets the module: the service and the identifier service are released.
  void ResetModule();

  // A file URL of a new workspace folder under this fixture's folder (ending in "/").
  std::string WorkspaceUri(const std::string& aName);

 public:
  // The file URL of a folder (ending in "/").
  static std::string DirUrl(const std::string& aPath);

 protected:

  // The mount points that the IO manager has mounted now.
  std::vector<std::string> MountedPoints();

  TempDir mDir;
  std::string mProfile;  // the folder answered as TALVO_APPPROFILE_DIRECTORY
  std::string mWindir;   // WINDIR's value
  bool mHadWindir = false;
  std::string mOldWindir;
};

// One mount-point record as lines "key type value" in the bag's key order; the type is the
// variant's data type name (astring, cstring, utf8string, int32, bool).
std::vector<std::string> DescribeRecord(nsIPropertyBag* aBag);
// Every record of an array of bags.
std::vector<std::vector<std::string>> DescribeRecords(nsIArray* aRecords);

std::string ToUTF8(const nsAString& aText);

}  // namespace qmtest

#endif
