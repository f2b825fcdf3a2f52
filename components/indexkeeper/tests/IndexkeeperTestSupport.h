// Shared pieces of the indexer's tests: IO providers and an IO manager over temporary folders,
// a recorder of the action requests, and a fixture that owns them.
#ifndef IndexkeeperTestSupport_h
#define IndexkeeperTestSupport_h

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIActionRequestManager.h"
#include "nsIIOManager.h"
#include "nsIIOProvider.h"
#include "nsStringAPI.h"

namespace iktest {

std::string Utf8(const nsAString& aText);
nsString Utf16(const std::string& aText);

// A mounted folder as the IO manager hands it out: its mount point, its folder and, for a group
// owner, its database file (".db/metadatadb" in the folder). Listings and entries are not used
// by these tests and answer NS_ERROR_NOT_IMPLEMENTED.
class TestProvider final : public nsIIOProvider {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIIOPROVIDER

  TestProvider(const std::string& aMountPoint, const std::string& aFolder, bool aOwner);

 private:
  ~TestProvider() = default;
  std::string mMountPoint;
  std::string mFolder;
  bool mOwner;
};

// An IO manager that hands out a given list of providers and counts how often it was asked;
// entries and listings come from those providers.
class TestIOManager final : public nsIIOManager {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIIOMANAGER

  std::vector<nsCOMPtr<nsIIOProvider>> mProviders;
  std::atomic<int> mProviderQueries{0};
  nsCOMPtr<nsIIOManagerListener> mListener;

 private:
  ~TestIOManager() = default;
  nsIIOProvider* ProviderOf(const nsAString& aPath, nsString& aRest);
};

// Records the submissions and cancellations of the action request manager as "name priority"
// and "cancel name".
class RequestRecorder final : public nsIActionRequestObserver {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIACTIONREQUESTOBSERVER

  // The lines recorded since the last Take, and forgets them.
  std::vector<std::string> Take();
  // Waits (aBoundMs at most, a bound against hanging) until a submission named aName was recorded.
  bool WaitForSubmission(const std::string& aName, int aBoundMs = 20000);

 private:
  ~RequestRecorder() = default;
  std::mutex mMutex;
  std::condition_variable mCond;
  std::vector<std::string> mLines;
};

// Runs the main thread's events until aDone answers true or 20 s passed; answers aDone().
bool SpinUntil(const std::function<bool()>& aDone);

// A fresh state for each test: a test IO manager registered as the platform's, a recorder on
// the action request manager, a temporary folder.
class IndexkeeperTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A provider mounted at aMountPoint over a new folder of this test (made with ".medias/").
  nsCOMPtr<nsIIOProvider> Provider(const std::string& aMountPoint, bool aOwner);
  // Waits until no action request is queued or running.
  void WaitIdle();

  qmtest::TempDir mDir;
  RefPtr<TestIOManager> mIOManager;
  RefPtr<RequestRecorder> mRecorder;
  nsCOMPtr<nsIActionRequestManager> mActions;
  int mFolders = 0;
};

}  // namespace iktest

#endif
