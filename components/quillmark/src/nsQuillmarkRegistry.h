// The registry of open workspaces and archives that the application service publishes as mount
// points, with the script listeners waiting on its changes.
#ifndef nsQuillmarkRegistry_h
#define nsQuillmarkRegistry_h

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Mutex.h"
#include "nsCOMPtr.h"
#include "nsIIOManager.h"
#include "nsStringAPI.h"

// nsQuillmarkRegistry holds the workspaces and archives by name (each with its folder or
// archive URL), the URLs of workspaces closed since their databases were last closed, and two
// queues of listeners: those answered by the next mount-point read (opens, archive closes) and
// those answered once the databases are closed (workspace closes).
//
// Threads: any thread; every member is guarded by mLock, which is never held while a listener,
// the IO manager or anything else outside the registry is called. Listeners taken out of the
// registry are answered on the main thread (NotifyListeners), or at once by the caller.
class nsQuillmarkRegistry {
 public:
  using nsEntries = std::vector<std::pair<nsString, nsCString>>;

  // A script listener waiting in the registry; the ticket tells two waits of one listener apart.
  struct nsPendingListener {
    uint64_t mTicket = 0;
    nsCOMPtr<nsIIOManagerVoidListener> mListener;
  };
  using nsListenerList = std::vector<nsPendingListener>;

  nsQuillmarkRegistry() = default;
  // Answers every listener still waiting NS_ERROR_ABORT.
  ~nsQuillmarkRegistry();
  nsQuillmarkRegistry(const nsQuillmarkRegistry&) = delete;
  nsQuillmarkRegistry& operator=(const nsQuillmarkRegistry&) = delete;

  // A workspace or archive name becomes a mount point "/workspaces/<name>/" and, for
  // workspaces, the first field of a "!"-joined notification: one path segment without "!".
  static bool IsValidName(const nsAString& aName);

  // Adds a workspace (its URL no longer counts as closed) or an archive and queues aListener
  // (when not null) for the next mount-point read. False when the name is known; nothing is
  // queued then. *aTicket gets the wait's ticket (0 for no listener).
  bool AddWorkspace(const nsAString& aName, const nsACString& aUri, nsIIOManagerVoidListener* aListener,
                    uint64_t* aTicket);
  bool AddArchive(const nsAString& aName, const nsACString& aUri, nsIIOManagerVoidListener* aListener,
                  uint64_t* aTicket);

  // Removes one or every workspace (their URLs count as closed) and queues aListener for the
  // close of the databases; one or every archive, queuing aListener for the next mount-point
  // read. False when there was nothing to remove; nothing is queued then.
  bool RemoveWorkspace(const nsAString& aName, nsIIOManagerVoidListener* aListener);
  bool RemoveAllWorkspaces(nsIIOManagerVoidListener* aListener);
  bool RemoveArchive(const nsAString& aName, nsIIOManagerVoidListener* aListener);
  bool RemoveAllArchives(nsIIOManagerVoidListener* aListener);

  // Takes the wait of aTicket out of the mount-point queue; false when it was answered meanwhile.
  bool TakeOpenListener(uint64_t aTicket);

  // The workspaces, sorted by name.
  nsEntries Workspaces() const;
  // For a mount-point read: the workspaces and (aWithArchives) the archives, sorted by name, and
  // the listeners that the read answers.
  void TakeSnapshot(bool aWithArchives, nsEntries* aWorkspaces, nsEntries* aArchives,
                    nsListenerList* aOpenListeners);
  // The listeners waiting for the databases' close.
  nsListenerList TakeCloseListeners();
  // For the close of the databases: their listeners and the URLs closed since the last run.
  void TakeClosed(nsListenerList* aListeners, std::unordered_set<nsCString>* aUris);

  // Answers every listener of aList with aCode on the main thread and empties the list.
  static void NotifyListeners(nsListenerList& aList, nsresult aCode);

 private:
  // Queues aListener (when not null) on aList and answers its ticket (0 for none). mLock held.
  uint64_t QueueLocked(nsListenerList& aList, nsIIOManagerVoidListener* aListener);
  bool AddLocked(std::unordered_map<nsString, nsCString>& aMap, const nsAString& aName, const nsACString& aUri,
                 nsIIOManagerVoidListener* aListener, uint64_t* aTicket);
  static nsEntries Sorted(const std::unordered_map<nsString, nsCString>& aMap);

  mutable Mutex mLock{"nsQuillmarkRegistry"};
  std::unordered_map<nsString, nsCString> mWorkspaces;
  std::unordered_map<nsString, nsCString> mArchives;
  std::unordered_set<nsCString> mClosedUris;
  nsListenerList mCloseListeners;
  nsListenerList mOpenListeners;
  uint64_t mNextTicket = 1;
};

#endif
