// The base of the index actions: the run protocol (cancellation, running and done marks) and
// query execution on the database file.
#ifndef nsIndexkeeperAction_h
#define nsIndexkeeperAction_h

#include <atomic>

#include "nsClassLogger.h"
#include "nsCOMPtr.h"
#include "nsIActionRequestManager.h"
#include "nsIIndexkeeperDatabase.h"
#include "nsIIndexkeeperEntry.h"
#include "nsIIndexkeeperManager.h"
#include "nsIWeakReference.h"

// An action is made by the index manager (or, for the start-up actions, by its database),
// submitted to the action request manager and run once on the database's thread. It holds the
// manager and the database only weakly, so that a queued action keeps neither alive; both are
// resolved anew on each use. Run marks the action's requests running and done in the manager's
// request map around RunImpl, and skips RunImpl for a cancelled request.
class nsIndexkeeperAction : public nsIActionRunnable {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIACTIONRUNNABLE

  // aManager and aDatabase must answer weak references; a failure to get either leaves it empty.
  nsIndexkeeperAction(nsISupports* aManager, nsIIndexkeeperDatabase* aDatabase, nsIIndexkeeperEntry* aEntry,
                      nsIIndexkeeperEntry* aDestinationEntry);

  // Compiles and runs one query on the database file; aResult gets the answer. An empty query:
  // NS_OK, nothing asked. Compile and execution failures are logged at the error level.
  nsresult ExecuteQuery(const nsACString& aQuery, nsACString& aResult);

  // "&", "<", ">" and double quotes become entities, and so do TAB, LF and CR, which an attribute
  // value would otherwise normalise to spaces; one pass into a new string.
  static nsresult EscapeXmlText(nsACString& aText);
  // In place: "{" and "}" become "&#123;" and "&#125;".
  static nsresult EscapeBraces(nsACString& aText);

  // Whether aRequest was cancelled (state 2 with NS_BINDING_ABORTED); a status or state that
  // cannot be read counts as cancelled.
  static bool IsCancelled(nsIActionRequest* aRequest);

  // Whether XML can carry aPath as text: no control character other than TAB, LF and CR, no
  // unpaired surrogate (a name that was not UTF-8 on the disk), no U+FFFE or U+FFFF. Such
  // paths are not indexed.
  static bool IsIndexablePath(const nsAString& aPath);

  // aTimeMs (milliseconds since 1970, UTC) as an ISO date-time with "Z", with a fraction only
  // when the milliseconds are not 0.
  static void FormatDate(int64_t aTimeMs, nsACString& aOut);

  // The query prolog and the "im" prefix every query starts with.
  static constexpr const char kQueryStart[] = "declare namespace im=\"ns.talvo.metadata\";im";

 protected:
  virtual ~nsIndexkeeperAction() = default;
  // The subclass's work; aValue is Run's, unchanged.
  virtual nsresult RunImpl(nsIActionRequest* aRequest, int32_t aValue) = 0;

  // aEntry's path in UTF-8, escaped with EscapeXmlText; aRaw (may be null) gets the path itself.
  static nsresult EscapedPath(nsIIndexkeeperEntry* aEntry, nsACString& aEscaped, nsAString* aRaw = nullptr);

  nsClassLogger mLogger{"indexkeeper.action"};
  nsString mMountPoint;
  nsCOMPtr<nsIWeakReference> mDatabase;
  nsCOMPtr<nsIWeakReference> mManager;
  nsCOMPtr<nsIIndexkeeperEntry> mEntry;
  nsCOMPtr<nsIIndexkeeperEntry> mDestinationEntry;
};

#endif
