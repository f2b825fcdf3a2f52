// Shared pieces of the pptx tests.
#include "PptxTestSupport.h"

#include <chrono>
#include <thread>

#include "nsComponentManagerUtils.h"
#include "nsDOMCID.h"
#include "nsIFile.h"
#include "nsNetCID.h"
#include "nsNetUtil.h"
#include "nsThreadUtils.h"

namespace pptxtest {

std::string Str(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }
nsCString C(const std::string& aText) { return nsCString(aText.data(), uint32_t(aText.size())); }

std::string FileSpec(const std::string& aPath, bool aFolder) {
  nsCOMPtr<nsIFile> file;
  nsCOMPtr<nsIURI> uri;
  if (NS_FAILED(NS_NewNativeLocalFile(C(aPath), false, getter_AddRefs(file))) ||
      NS_FAILED(NS_NewFileURI(getter_AddRefs(uri), file))) {
    return std::string();
  }
  nsCString spec;
  uri->GetSpec(spec);
  std::string text = Str(spec);
  if (aFolder && (text.empty() || text.back() != '/')) text += '/';
  return text;
}

bool SpinUntil(const std::function<bool()>& aDone) {
  for (int i = 0; i < 30000; ++i) {
    NS_ProcessPendingEvents(nullptr);
    if (aDone()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return aDone();
}

void SpinAWhile() {
  for (int i = 0; i < 50; ++i) {
    NS_ProcessPendingEvents(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

NS_IMPL_ISUPPORTS(RecordingHandler, nsIQvtEventHandler)

RecordingHandler::~RecordingHandler() {
  mHeard->mDestroyedOnMainThread = NS_IsMainThread();
  mHeard->mDestroyed = true;
}

NS_IMETHODIMP RecordingHandler::HandleEvent(nsIQvtEvent* aEvent) {
  if (!NS_IsMainThread()) mHeard->mOnMainThread = false;
  nsCString type;
  aEvent->GetType(type);
  mHeard->mType = Str(type);
  aEvent->GetStatus(&mHeard->mStatus);
  aEvent->GetTarget(getter_AddRefs(mHeard->mTarget));
  ++mHeard->mEvents;
  return NS_OK;
}

NS_IMPL_ISUPPORTS(GroupObserver, nsIRequestObserver)

NS_IMETHODIMP GroupObserver::OnStartRequest(nsIRequest*, nsISupports*) {
  ++mAdded;
  return NS_OK;
}

NS_IMETHODIMP GroupObserver::OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) {
  mRemoved.push_back(aStatus);
  return NS_OK;
}

// ---- RefusingLoadGroup ------------------------------------------------------------------------

namespace {

// The weak reference of a main-thread object that clears it when it dies.
class PlainWeakReference final : public nsIWeakReference {
 public:
  NS_DECL_ISUPPORTS
  explicit PlainWeakReference(nsISupports* aReferent) : mReferent(aReferent) {}
  NS_IMETHOD QueryReferent(REFNSIID aIID, void** aResult) override {
    if (!mReferent) {
      *aResult = nullptr;
      return NS_ERROR_NULL_POINTER;
    }
    return mReferent->QueryInterface(aIID, aResult);
  }
  size_t SizeOfOnlyThis(size_t (*aMallocSizeOf)(const void*)) override { return aMallocSizeOf(this); }
  nsISupports* mReferent;

 private:
  ~PlainWeakReference() = default;
};
NS_IMPL_ISUPPORTS(PlainWeakReference, nsIWeakReference)

}  // namespace

NS_IMPL_ISUPPORTS(RefusingLoadGroup, nsILoadGroup, nsIRequest, nsISupportsWeakReference)

RefusingLoadGroup::RefusingLoadGroup(nsresult aRefusal, int aFirstRefused)
    : mInner(do_CreateInstance(NS_LOADGROUP_CONTRACTID)), mRefusal(aRefusal), mFirstRefused(aFirstRefused) {}

RefusingLoadGroup::~RefusingLoadGroup() {
  if (mWeak) static_cast<PlainWeakReference*>(mWeak.get())->mReferent = nullptr;
}

NS_IMETHODIMP RefusingLoadGroup::GetWeakReference(nsIWeakReference** aResult) {
  if (!mWeak) mWeak = new PlainWeakReference(static_cast<nsILoadGroup*>(this));
  NS_ADDREF(*aResult = mWeak);
  return NS_OK;
}

NS_IMETHODIMP RefusingLoadGroup::GetName(nsACString& aName) { return mInner->GetName(aName); }
NS_IMETHODIMP RefusingLoadGroup::IsPending(bool* aPending) { return mInner->IsPending(aPending); }
NS_IMETHODIMP RefusingLoadGroup::GetStatus(nsresult* aStatus) { return mInner->GetStatus(aStatus); }
NS_IMETHODIMP RefusingLoadGroup::Cancel(nsresult aStatus) { return mInner->Cancel(aStatus); }
NS_IMETHODIMP RefusingLoadGroup::Suspend() { return mInner->Suspend(); }
NS_IMETHODIMP RefusingLoadGroup::Resume() { return mInner->Resume(); }
NS_IMETHODIMP RefusingLoadGroup::GetLoadGroup(nsILoadGroup** aGroup) { return mInner->GetLoadGroup(aGroup); }
NS_IMETHODIMP RefusingLoadGroup::SetLoadGroup(nsILoadGroup* aGroup) { return mInner->SetLoadGroup(aGroup); }
NS_IMETHODIMP RefusingLoadGroup::GetLoadFlags(nsLoadFlags* aFlags) { return mInner->GetLoadFlags(aFlags); }
NS_IMETHODIMP RefusingLoadGroup::SetLoadFlags(nsLoadFlags aFlags) { return mInner->SetLoadFlags(aFlags); }
NS_IMETHODIMP RefusingLoadGroup::GetGroupObserver(nsIRequestObserver** aObserver) { return mInner->GetGroupObserver(aObserver); }
NS_IMETHODIMP RefusingLoadGroup::SetGroupObserver(nsIRequestObserver* aObserver) { return mInner->SetGroupObserver(aObserver); }
NS_IMETHODIMP RefusingLoadGroup::AddRequest(nsIRequest* aRequest, nsISupports* aContext) {
  if (++mCalls >= mFirstRefused) return mRefusal;
  return mInner->AddRequest(aRequest, aContext);
}
NS_IMETHODIMP RefusingLoadGroup::RemoveRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) {
  return mInner->RemoveRequest(aRequest, aContext, aStatus);
}
NS_IMETHODIMP RefusingLoadGroup::GetRequests(nsISimpleEnumerator** aRequests) { return mInner->GetRequests(aRequests); }
NS_IMETHODIMP RefusingLoadGroup::GetActiveCount(uint32_t* aCount) { return mInner->GetActiveCount(aCount); }

// ---- Window -----------------------------------------------------------------------------------

Window::Window(const std::string& aBaseSpec, nsILoadGroup* aGroup, bool aNoGroup) {
  mDocument = do_CreateInstance(NS_XMLDOCUMENT_CONTRACTID);
  if (!aBaseSpec.empty()) {
    nsCOMPtr<nsIURI> base;
    NS_NewURI(getter_AddRefs(base), C(aBaseSpec));
    mDocument->SetBaseURI(base);
  }
  if (!aNoGroup) {
    mGroup = aGroup;
    if (!mGroup) mGroup = do_CreateInstance(NS_LOADGROUP_CONTRACTID);
    mGroupObserver = new GroupObserver();
    mGroup->SetGroupObserver(mGroupObserver);
    mDocument->SetDocumentLoadGroup(mGroup);
  }
  nsJSTestContext::Options options;
  options.makeWindow = true;
  options.document = mDocument;
  options.withCallContext = true;
  mScript = std::make_unique<nsJSTestContext>(options);
}

Window::~Window() {
  if (mGroup) mGroup->Cancel(NS_BINDING_ABORTED);
}

uint32_t Window::ActiveCount() const {
  uint32_t count = 0;
  if (mGroup) mGroup->GetActiveCount(&count);
  return count;
}

}  // namespace pptxtest
