// The XQuery bridge: construction, start-up and readiness.
#include "nsQuillmarkXquery.h"

#include <cstring>

#include "nsAsyncUtils.h"
#include "nsFailureLog.h"
#include "nsGenericHelper.h"
#include "nsIEventTarget.h"
#include "nsIFile.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOService.h"
#include "nsNetCID.h"
#include "json/nsTStringStream.h"
#include "nsIpc.h"
#include "nsModuleUtils.h"
#include "nsPlatform.h"
#include "nsQuillmarkCID.h"
#include "nsServiceManagerUtils.h"
#include "nsTalvoMethodCaller.h"
#include "nsThreadUtils.h"

namespace {

// Requests travel from the parent to the indexer's process on the first topic and answers come
// back on the second. Observe in each process accepts just the topic meant for it, so a process
// does not act on its own outgoing message.
constexpr char kTopicExecute[] = "talvo.quillmark.query.execute";
constexpr char kTopicAnswer[] = "talvo.quillmark.query.answer";
// The first room of a message being built; it grows as the text needs.
constexpr uint32_t kFirstRoom = 64;

nsresult XqueryHelper(nsIXPCScriptable** aHelper) {
  return GetGenericLanguageHelper(aHelper, "QuillmarkXquery", 0);
}

nsIClassInfo* XqueryClassInfo() {
  static const nsIID* const kInterfaces[] = {&NS_GET_IID(nsIQuillmarkXquery)};
  static nsStaticClassInfo sInfo(kInterfaces, XqueryHelper,
                                 NS_CLASSINFO_THREADSAFE | NS_CLASSINFO_DOM_OBJECT |
                                     NS_CLASSINFO_SINGLETON_CLASSINFO,
                                 kQuillmarkXqueryCID);
  return &sInfo;
}

// The result of the lookup is ignored, so the pointer is null when the main thread could not be
// had.
nsCOMPtr<nsIEventTarget> MainThread() {
  nsCOMPtr<nsIThread> thread;
  (void)NS_GetMainThread(getter_AddRefs(thread));
  return nsCOMPtr<nsIEventTarget>(thread.get());
}

}  // namespace

// Reference counting comes from the weak-reference base. Init passes true to AddObserver, which
// asks for a weak registration, and that needs the support this base brings.
NS_IMPL_ADDREF_INHERITED(nsQuillmarkXquery, nsThreadSafeSupportsWeakReference)
NS_IMPL_RELEASE_INHERITED(nsQuillmarkXquery, nsThreadSafeSupportsWeakReference)
NS_INTERFACE_MAP_BEGIN(nsQuillmarkXquery)
  NS_INTERFACE_MAP_ENTRY(nsIQuillmarkXquery)
  NS_INTERFACE_MAP_ENTRY(nsIObserver)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIQuillmarkXquery)
  NS_INTERFACE_MAP_ENTRY_OBJECT(nsIClassInfo, XqueryClassInfo())
NS_INTERFACE_MAP_END_INHERITING(nsThreadSafeSupportsWeakReference)

nsQuillmarkXquery::nsQuillmarkXquery(bool aRemote, bool aReady) : mRemote(aRemote), mReady(aReady) {}

// Fetches the services before it registers, so a notification cannot arrive while the pool or the
// XQuery service is still unset; the first failure ends it. The parent listens for answers just
// when mRemote is set, the indexer listens for requests, and another kind of process registers
// nothing and can still run queries on its pool.
nsresult nsQuillmarkXquery::Init() {
  nsresult rv = NS_OK;
  mIpcService = do_GetService(NS_IPCOBSERVERSERVICE_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  mThreadPool = do_GetService(QM_THREADPOOL_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  mXQueryService = do_GetService(kQuillmarkXQueryServiceCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  if (NS_GetProcessType() == kIpcParentProcessType) {
    if (mRemote) {
      rv = mIpcService->AddObserver(this, kTopicAnswer, true);
      NS_ENSURE_SUCCESS(rv, rv);
    }
  } else if (NS_GetProcessType() == kIpcIndexerProcessType) {
    rv = mIpcService->AddObserver(this, kTopicExecute, true);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  return NS_OK;
}

// Posts the answer to the main thread instead of calling the listener directly, so a caller of
// WhenReady is not re-entered before its own call has returned. A null listener is ignored.
void nsQuillmarkXquery::AnswerReady(nsIIOManagerVoidListener* aListener) {
  if (!aListener) return;
  RefPtr<nsAsyncUtilsBase> delivery = new nsAsyncUtilsBase();
  delivery->mCb = talvo::threads::NewRunnableMethod<talvo::threads::kHoldStrong>(
      nsCOMPtr<nsIIOManagerVoidListener>(aListener), &nsIIOManagerVoidListener::OnComplete, NS_OK);
  (void)NS_DispatchToMainThread(delivery);
}

// Without mRemote there is no peer to wait for, so the listener is answered at once even if mReady
// is false. Otherwise it is kept until SetReady. Execute does not wait for this: a query made
// before readiness runs on the local pool.
NS_IMETHODIMP nsQuillmarkXquery::WhenReady(nsIIOManagerVoidListener* aListener) {
  if (mReady || !mRemote) {
    AnswerReady(aListener);
  } else if (aListener) {
    mReadyListeners.emplace_back(aListener);
  }
  return NS_OK;
}

void nsQuillmarkXquery::SetReady() {
  // The flag is set before the list is emptied, so a later WhenReady answers at once. Swapping the
  // list out means a second SetReady does not answer the same listeners again.
  mReady = true;
  std::vector<nsCOMPtr<nsIIOManagerVoidListener>> waiting;
  waiting.swap(mReadyListeners);
  for (auto& listener : waiting) AnswerReady(listener);
}

// Files the observer under a fresh id, then sends the query to the indexer or to the local pool.
// The outcome reaches the observer through OnAnswer or OnTimeout, not through the return value. A
// local query has no time limit.
NS_IMETHODIMP nsQuillmarkXquery::Execute(const nsACString& aDbFileUrlSpec, const nsACString& aQuery,
                                         nsIXQueryExecuteObserver* aObserver) {
  const uint64_t id = mNextId++;
  // The entry must exist before the request leaves, because OnAnswer drops an id it cannot find. A
  // null observer is filed too.
  mPending[id] = aObserver;
  if (mRemote && mReady) {
    const nsString text = NS_ConvertUTF8toUTF16(BuildRequest(aDbFileUrlSpec, id, aQuery));
    // A failed send is not reported here: the timer armed next settles the request with
    // NS_ERROR_NET_TIMEOUT.
    if (mIpcService) (void)mIpcService->NotifyObservers(nullptr, kTopicExecute, text.get());
    (void)talvo::threads::InvokeLater<talvo::threads::kHoldStrong>(MainThread(), kRemoteTimeoutMs,
                                                                   RefPtr<nsQuillmarkXquery>(this),
                                                                   &nsQuillmarkXquery::OnTimeout, id);
  } else if (mThreadPool) {
    (void)talvo::threads::DispatchMethod<talvo::threads::kHoldStrong>(
        mThreadPool, NS_DISPATCH_NORMAL, RefPtr<nsQuillmarkXquery>(this), &nsQuillmarkXquery::RunQueryLocal,
        nsCString(aDbFileUrlSpec), id, nsCString(aQuery));
  }
  return NS_OK;
}

// Runs on the pool and leaves mPending alone, since that map has no lock here; the outcome is
// posted to the main thread, where OnAnswer looks the id up.
nsresult nsQuillmarkXquery::RunQueryLocal(const nsCString& aDbFileUrlSpec, uint64_t aId, const nsCString& aQuery) {
  nsCString result, error;
  const nsresult status = executeMetadataQueryInnerDo(aDbFileUrlSpec, aQuery, result, error);
  return talvo::threads::DispatchMethodToMainThread<talvo::threads::kHoldStrong>(
      NS_DISPATCH_NORMAL, RefPtr<nsQuillmarkXquery>(this), &nsQuillmarkXquery::OnAnswer, aId, status, result, error);
}

// The indexer's counterpart of RunQueryLocal. The id belongs to the parent's mPending and means
// nothing in this process, so it is just carried through to SendAnswer.
nsresult nsQuillmarkXquery::RunQueryForPeer(const nsCString& aDbFileUrlSpec, uint64_t aId, const nsCString& aQuery) {
  nsCString result, error;
  const nsresult status = executeMetadataQueryInnerDo(aDbFileUrlSpec, aQuery, result, error);
  return talvo::threads::DispatchMethodToMainThread<talvo::threads::kHoldStrong>(
      NS_DISPATCH_NORMAL, RefPtr<nsQuillmarkXquery>(this), &nsQuillmarkXquery::SendAnswer, aId, status, result, error);
}

// Turns the file URL into an nsIFile, compiles the query and runs it on that file, blocking the
// calling pool thread. A failure before Compile leaves both texts empty, so the status alone tells
// of it. Success is returned as exactly NS_OK, which Observe relies on when it tests the status
// for 0.
nsresult nsQuillmarkXquery::executeMetadataQueryInnerDo(const nsACString& aDbFileUrlSpec, const nsACString& aQuery,
                                                        nsACString& aResult, nsACString& aError) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv) && !io) rv = NS_ERROR_NOT_AVAILABLE;
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIProtocolHandler> handler;
  rv = io->GetProtocolHandler("file", getter_AddRefs(handler));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFileProtocolHandler> fileHandler = do_QueryInterface(handler, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFile> file;
  rv = fileHandler->GetFileFromURLSpec(aDbFileUrlSpec, getter_AddRefs(file));
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(mXQueryService, NS_ERROR_NOT_INITIALIZED);
  nsCOMPtr<nsIXQuery> query;
  rv = mXQueryService->CreateQuery(getter_AddRefs(query));
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(query, NS_ERROR_UNEXPECTED);
  rv = query->Compile(aQuery, aError);
  NS_ENSURE_SUCCESS(rv, rv);
  // The error text comes before the result here, the reverse of this method's own parameters.
  rv = query->Execute(file, aError, aResult);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

// Removes the entry before notifying, so a request is answered once. An unknown id is normal, for
// example when the timeout came first, and is dropped with NS_OK.
nsresult nsQuillmarkXquery::OnAnswer(uint64_t aId, nsresult aStatus, const nsCString& aResult, const nsCString& aError) {
  auto it = mPending.find(aId);
  if (it == mPending.end()) return NS_OK;
  nsCOMPtr<nsIXQueryExecuteObserver> observer = std::move(it->second);
  mPending.erase(it);
  NotifyExecuteObserver(observer, aStatus, aResult, aError);
  return NS_OK;
}

// The timer is not cancelled when an answer arrives, so this also runs for settled requests and
// then finds no entry. Ids come from a rising counter, so a late timer does not hit a newer
// request.
nsresult nsQuillmarkXquery::OnTimeout(uint64_t aId) {
  auto it = mPending.find(aId);
  if (it == mPending.end()) return NS_OK;
  nsCOMPtr<nsIXQueryExecuteObserver> observer = std::move(it->second);
  mPending.erase(it);
  NotifyExecuteObserver(observer, NS_ERROR_NET_TIMEOUT, EmptyCString(), EmptyCString());
  return NS_OK;
}

// Copies both texts into a runnable that holds the observer, as the caller's strings may be gone
// when it runs. The observer gets a null query, because the query object does not outlive
// executeMetadataQueryInnerDo.
void nsQuillmarkXquery::NotifyExecuteObserver(nsIXQueryExecuteObserver* aObserver, nsresult aStatus,
                                              const nsACString& aResult, const nsACString& aError) {
  // A null observer's request ran like any other; its answer has nobody to go to.
  if (!aObserver) return;
  RefPtr<nsAsyncUtilsBase> delivery = new nsAsyncUtilsBase();
  delivery->mCb = talvo::threads::NewRunnableMethod<talvo::threads::kHoldStrong>(
      nsCOMPtr<nsIXQueryExecuteObserver>(aObserver), &nsIXQueryExecuteObserver::OnComplete,
      static_cast<nsIXQuery*>(nullptr), aStatus, nsCString(aResult), nsCString(aError));
  (void)NS_DispatchToMainThread(delivery);
}

nsresult nsQuillmarkXquery::SendAnswer(uint64_t aId, nsresult aStatus, const nsCString& aResult,
                                       const nsCString& aError) {
  // The message has room for one text; the status tells the parent whether it is the result or the
  // error.
  const nsString text = NS_ConvertUTF8toUTF16(BuildAnswer(aId, aStatus, NS_SUCCEEDED(aStatus) ? aResult : aError));
  if (mIpcService) (void)mIpcService->NotifyObservers(nullptr, kTopicAnswer, text.get());
  return NS_OK;
}

nsCString nsQuillmarkXquery::BuildRequest(const nsACString& aDbFileUrlSpec, uint64_t aId, const nsACString& aQuery) {
  nsTStringOstream<nsCString> out(kFirstRoom);
  const nsCString db(aDbFileUrlSpec);
  for (const char* c = db.BeginReading(); c != db.EndReading(); ++c) {
    if (*c == '!') {
      out << "%21";
    } else {
      out << *c;
    }
  }
  out << '!' << aId << '!';
  out.write(aQuery.BeginReading(), aQuery.Length());
  nsCString text;
  out.TakeText(text);
  return text;
}

// Builds "id!status!text" with the status as an unsigned decimal: id 7, NS_OK and "<r/>" give
// "7!0!<r/>". The text is last, so it may contain '!'.
nsCString nsQuillmarkXquery::BuildAnswer(uint64_t aId, nsresult aStatus, const nsACString& aText) {
  nsTStringOstream<nsCString> out(kFirstRoom);
  out << aId << '!' << uint32_t(aStatus) << '!';
  out.write(aText.BeginReading(), aText.Length());
  nsCString text;
  out.TakeText(text);
  return text;
}

// Cuts at the first two '!' and leaves later ones in the rest: "12!0!a!b" gives "12", "0" and
// "a!b". The first field must not be empty, the rest may be. The outputs are set just on success.
bool nsQuillmarkXquery::SplitMessage(const nsAString& aData, nsString& aFirst, nsString& aSecond, nsString& aRest) {
  const int32_t index = aData.FindChar(u'!');
  if (index <= 0) {
    NS_LOG_FAILURE_LINE("NS_ENSURE_TRUE(index > 0) failed");
    return false;
  }
  const nsDependentSubstring tail = Substring(aData, uint32_t(index) + 1);
  const int32_t index2 = tail.FindChar(u'!');
  // An index2 of 0 passes as an empty second field, which ParseNumber then refuses.
  if (index2 < 0) {
    NS_LOG_FAILURE_LINE("NS_ENSURE_TRUE(index2 > 0) failed");
    return false;
  }
  aFirst = Substring(aData, 0, uint32_t(index));
  aSecond = Substring(tail, 0, uint32_t(index2));
  aRest = Substring(tail, uint32_t(index2) + 1);
  return true;
}

// Takes plain decimal digits, with no sign or space, and at most 20 of them, the length of
// UINT64_MAX. On failure *aValue is left as it was.
bool nsQuillmarkXquery::ParseNumber(const nsAString& aText, uint64_t* aValue) {
  if (aText.IsEmpty() || aText.Length() > 20) return false;
  uint64_t value = 0;
  for (const char16_t* c = aText.BeginReading(); c != aText.EndReading(); ++c) {
    if (*c < u'0' || *c > u'9') return false;
    const uint64_t digit = uint64_t(*c - u'0');
    // Tests before multiplying, as the product itself could wrap. After 1844674407370955161 a
    // digit 5 still fits and gives UINT64_MAX, while a 6 lowers the limit to ...160 and is
    // refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *aValue = value;
  return true;
}

NS_IMETHODIMP nsQuillmarkXquery::Observe(nsISupports*, const char* aTopic, const char16_t* aData) {
  const bool parent = NS_GetProcessType() == kIpcParentProcessType;
  const bool indexer = NS_GetProcessType() == kIpcIndexerProcessType;
  const char* expected = parent ? kTopicAnswer : indexer ? kTopicExecute : nullptr;
  // Another topic is not an error and is ignored; a malformed message on the expected topic fails.
  if (!aTopic || !expected || std::strcmp(aTopic, expected) != 0) return NS_OK;
  const nsDependentString data(aData ? aData : u"");
  nsString first, second, rest;
  if (!SplitMessage(data, first, second, rest)) return NS_ERROR_FAILURE;
  if (parent) {
    uint64_t id = 0, status = 0;
    // The range check must come before the cast to 32 bits: 4294967296 would otherwise become 0
    // and read as success.
    const bool read = ParseNumber(first, &id) && ParseNumber(second, &status) && status <= UINT32_MAX;
    NS_ENSURE_TRUE(read, NS_ERROR_FAILURE);
    const nsCString text = NS_ConvertUTF16toUTF8(rest);
    return OnAnswer(id, nsresult(uint32_t(status)), status == 0 ? text : EmptyCString(),
                    status == 0 ? EmptyCString() : text);
  }
  // In a request the id is the second field, after the database spec, whereas an answer starts
  // with it.
  uint64_t id = 0;
  NS_ENSURE_TRUE(ParseNumber(second, &id), NS_ERROR_FAILURE);
  // The query leaves the notification's thread for the pool. If it cannot be queued, no answer is
  // sent and the parent's timeout settles the request.
  if (mThreadPool) {
    (void)talvo::threads::DispatchMethod<talvo::threads::kHoldStrong>(
        mThreadPool, NS_DISPATCH_NORMAL, RefPtr<nsQuillmarkXquery>(this), &nsQuillmarkXquery::RunQueryForPeer,
        nsCString(NS_ConvertUTF16toUTF8(first)), id, nsCString(NS_ConvertUTF16toUTF8(rest)));
  }
  return NS_OK;
}
