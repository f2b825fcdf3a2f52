// The XQuery bridge of one process: its construction, start-up and readiness.
#ifndef nsQuillmarkXquery_h
#define nsQuillmarkXquery_h

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIIOManager.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsIQuillmarkXquery.h"
#include "nsIXQueryService.h"
#include "nsThreadSafeSupportsWeakReference.h"

class nsIEventTarget;

// One bridge per process, made by the application service's second start-up stage with the
// service's IPC flags and handed to script by `GetXquery`. The remote flag says that requests
// may go to the indexer's process; the ready flag that the indexer's process has reported.
// After Init it holds the IPC observer service, the thread pool and the XQuery service, and it
// observes the query topic of its side (weakly): the parent the answers (remote only), the
// indexer's process (type 2) the requests; other children observe neither, so that each request
// runs once however many children there are.
//
// Main thread only: flags and ready listeners take no lock. The service and anything the bridge
// posts hold it; its destruction drops waiting listeners without calling them.
class nsQuillmarkXquery final : public nsIQuillmarkXquery,
                                public nsIObserver,
                                public nsThreadSafeSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIQUILLMARKXQUERY
  NS_DECL_NSIOBSERVER

  nsQuillmarkXquery(bool aRemote, bool aReady);

  // Takes the IPC observer service, the thread pool and the XQuery service, then observes
  // "talvo.quillmark.query.answer" (parent, remote only) or "talvo.quillmark.query.execute"
  // (any other process). The first failure is logged and answered.
  nsresult Init();
  // The indexer's process has reported: waiting ready listeners are answered, in arrival order.
  void SetReady();

  bool IsRemote() const { return mRemote; }
  bool IsReady() const { return mReady; }

  // Pool steps: one run, answered to OnAnswer (this process) or SendAnswer (for the parent).
  nsresult RunQueryLocal(const nsCString& aDbFileUrlSpec, uint64_t aId, const nsCString& aQuery);
  nsresult RunQueryForPeer(const nsCString& aDbFileUrlSpec, uint64_t aId, const nsCString& aQuery);
  // Pool thread: one query run on the XQuery service; NS_OK or the first failing step's code.
  nsresult executeMetadataQueryInnerDo(const nsACString& aDbFileUrlSpec, const nsACString& aQuery,
                                       nsACString& aResult, nsACString& aError);
  // Main thread: the answer of request aId, or its time-out; a request no longer pending (already
  // answered, timed out, or never issued here) is dropped.
  nsresult OnAnswer(uint64_t aId, nsresult aStatus, const nsCString& aResult, const nsCString& aError);
  nsresult SendAnswer(uint64_t aId, nsresult aStatus, const nsCString& aResult, const nsCString& aError);
  nsresult OnTimeout(uint64_t aId);

  // The two messages. The database field cannot hold "!", so a "!" of the URL is sent as "%21",
  // which names the same file for the file handler.
  static nsCString BuildRequest(const nsACString& aDbFileUrlSpec, uint64_t aId, const nsACString& aQuery);
  static nsCString BuildAnswer(uint64_t aId, nsresult aStatus, const nsACString& aText);
  // Splits aData at its first two "!"; false (after logging the failed check) when malformed.
  static bool SplitMessage(const nsAString& aData, nsString& aFirst, nsString& aSecond, nsString& aRest);
  // Plain decimal digits, 1 to 20 of them, that fit 64 bits.
  static bool ParseNumber(const nsAString& aText, uint64_t* aValue);

  // How long a request sent to the indexer's process waits for its answer.
  static constexpr uint32_t kRemoteTimeoutMs = 5000;

 private:
  ~nsQuillmarkXquery() override = default;

  // Answers one ready listener with NS_OK on the main thread, never inside the caller.
  static void AnswerReady(nsIIOManagerVoidListener* aListener);
  // Hands the observer's call to the main thread's script-callback gate; null: nothing.
  static void NotifyExecuteObserver(nsIXQueryExecuteObserver* aObserver, nsresult aStatus, const nsACString& aResult,
                                    const nsACString& aError);

  bool mRemote;
  bool mReady;
  uint64_t mNextId = 0;
  // Observers of requests not answered yet, by number; a null observer is kept too.
  std::unordered_map<uint64_t, nsCOMPtr<nsIXQueryExecuteObserver>> mPending;
  std::vector<nsCOMPtr<nsIIOManagerVoidListener>> mReadyListeners;
  nsCOMPtr<nsIObserverService> mIpcService;
  nsCOMPtr<nsIEventTarget> mThreadPool;
  nsCOMPtr<nsIXQueryService> mXQueryService;
};

#endif
