// What the pptx tests share: a window whose document has a base URI and a load group, event
// handlers that record what they hear, load groups that refuse, and waiting on the main loop.
#ifndef PptxTestSupport_h
#define PptxTestSupport_h

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIDocument.h"
#include "nsILoadGroup.h"
#include "nsIQvtEventHandler.h"
#include "nsIRequestObserver.h"
#include "nsIURI.h"
#include "nsIWeakReference.h"
#include "nsJSTestContext.h"

namespace pptxtest {

std::string Str(const nsACString& aText);
nsCString C(const std::string& aText);
// The file URL of a local path (a folder's ends with "/").
std::string FileSpec(const std::string& aPath, bool aFolder = false);

// Runs the main thread's events until aDone; the bound only keeps a broken build from hanging.
bool SpinUntil(const std::function<bool()>& aDone);
// Runs the main thread's events for a short while, for "nothing more arrives" checks.
void SpinAWhile();

// What one handler heard; outlives the handler, so a test can see where it was released.
struct Heard {
  std::atomic<int> mEvents{0};
  std::atomic<bool> mOnMainThread{true};
  std::atomic<bool> mDestroyed{false};
  std::atomic<bool> mDestroyedOnMainThread{false};
  std::string mType;
  nsresult mStatus = NS_OK;
  nsCOMPtr<nsISupports> mTarget;
};

class RecordingHandler final : public nsIQvtEventHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIQVTEVENTHANDLER
  explicit RecordingHandler(std::shared_ptr<Heard> aHeard) : mHeard(std::move(aHeard)) {}

 private:
  ~RecordingHandler();
  std::shared_ptr<Heard> mHeard;
};

// Counts the group's removals (the group observer's OnStopRequest) and their statuses.
class GroupObserver final : public nsIRequestObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  int mAdded = 0;
  std::vector<nsresult> mRemoved;

 private:
  ~GroupObserver() = default;
};

// A load group over a real one whose AddRequest fails from the aFirstRefused-th call on (1:
// every call). It hands out weak references as documents need. Main thread.
class RefusingLoadGroup final : public nsILoadGroup, public nsISupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUEST
  NS_DECL_NSILOADGROUP
  NS_DECL_NSISUPPORTSWEAKREFERENCE
  explicit RefusingLoadGroup(nsresult aRefusal, int aFirstRefused = 1);
  nsCOMPtr<nsILoadGroup> mInner;

 private:
  ~RefusingLoadGroup();
  nsresult mRefusal;
  int mFirstRefused;
  int mCalls = 0;
  nsCOMPtr<nsIWeakReference> mWeak;
};

// A window for script: its document has aBaseSpec as base URI (none when empty) and aGroup as
// load group (a new real one when null; none when aNoGroup). The context is current and inside
// a native call, as when script calls the handler.
struct Window {
  explicit Window(const std::string& aBaseSpec, nsILoadGroup* aGroup = nullptr, bool aNoGroup = false);
  // The document's end: its load group cancels what it still holds.
  ~Window();
  nsCOMPtr<nsIDocument> mDocument;
  nsCOMPtr<nsILoadGroup> mGroup;
  RefPtr<GroupObserver> mGroupObserver;
  std::unique_ptr<nsJSTestContext> mScript;
  uint32_t ActiveCount() const;
};

}  // namespace pptxtest

#endif
