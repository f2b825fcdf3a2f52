// The presentation back end's service: the table of opened packages and the "pptx" scheme.
#ifndef nsPptxBackend_h
#define nsPptxBackend_h

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIEventTarget.h"
#include "nsIPptxBackend.h"
#include "nsIRequestObserver.h"

class nsPptxPackage;

// One object for nsIPptxBackend and nsIProtocolHandler, made once by the component manager.
// mMutex guards the table; packages are opened on the thread pool with it released, and
// observers and channels are called with it released. Any thread.
class nsPptxBackend final : public nsIPptxBackend {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIPROTOCOLHANDLER
  NS_DECL_NSIPPTXBACKEND

  nsPptxBackend();

  // The end of an open: called on a pool thread with the opened package, or with null and the
  // failure. A key closed meanwhile drops both.
  void Finish(const std::string& aKey, std::shared_ptr<nsPptxPackage> aPackage, nsresult aStatus);
  // Opens the bytes a listener collected (on the pool), or finishes with the transfer's failure.
  void OpenCollected(const std::string& aKey, std::string&& aBytes, nsresult aTransferStatus);

 private:
  ~nsPptxBackend() override = default;

  enum class State { Opening, Ready, Failed };
  struct Entry {
    State mState = State::Opening;
    std::shared_ptr<nsPptxPackage> mPackage;
    nsCOMPtr<nsIRequestObserver> mObserver;  // until told
  };

  std::string NewKey();  // with mMutex held
  nsresult DispatchToPool(std::function<void()> aWork);

  std::mutex mMutex;
  std::map<std::string, Entry> mEntries;
  std::set<std::string> mIssuedKeys;
};

// ---- Test hooks -------------------------------------------------------------------------------
// Process-wide settings of the back end for tests; NS_PptxBackendTestReset restores them all and
// forgets the calls. Any thread.

// One call of the back end's own operations, with its arguments as text ("Open": file spec,
// folder spec, options, flags in decimal; "Close" and "GetManifest": the key, then for
// GetManifest the member asked for).
struct nsPptxBackendCall {
  std::string mMethod;
  std::vector<std::string> mArgs;
};
std::vector<nsPptxBackendCall> NS_PptxBackendTestCalls();
// The thread observers are told on (null: the pool thread that opened the package).
void NS_PptxBackendTestSetNotifyTarget(nsIEventTarget* aTarget);
// Open answers aResult at once, doing nothing, while aResult is a failure (NS_OK: normal).
void NS_PptxBackendTestInjectOpenResult(nsresult aResult);
// Observers are told aStatus instead of the real outcome (aEnabled false: the real outcome).
void NS_PptxBackendTestInjectStatus(bool aEnabled, nsresult aStatus);
// Observers are told twice, to show that callers hear of an open once.
void NS_PptxBackendTestSetNotifyTwice(bool aTwice);
// Most bytes a listener accepts (0: the built-in bound of 1 GiB).
void NS_PptxBackendTestSetListenerLimit(uint64_t aBytes);
// The next Open hands out aKey (any text, even empty) instead of a fresh one, once.
void NS_PptxBackendTestSetNextKey(const std::string& aKey);
// The bytes the last listener passed on to be opened (kept only while aKeep is true).
void NS_PptxBackendTestKeepListenerBytes(bool aKeep);
std::string NS_PptxBackendTestListenerBytes();
void NS_PptxBackendTestReset();

#endif
