// The application service "@talvo/quillmark/service;1": the script's global `quillmark`.
#ifndef nsIQuillmarkService_h
#define nsIQuillmarkService_h

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIDOMBlob;
class nsIFile;
class nsIIOEntry;
class nsIIOManagerVoidListener;
class nsIIOUuidManager;
class nsIQuillmarkAsyncRunnableListener;
class nsIQuillmarkFilesDependencies;
class nsIQuillmarkFilesEditionManager;
class nsIQuillmarkXquery;
class nsIX509Cert;
struct JSContext;
namespace JS {
class Value;
template <class T>
class Handle;
}  // namespace JS

#define NS_IQUILLMARKSERVICE_IID \
  {0x567b9de1, 0x043c, 0x48ac, {0xb8, 0xdf, 0xd3, 0x94, 0x0e, 0xf8, 0x31, 0x27}}

// Every call arrives from script on the main thread; listeners are answered on the main thread
// (or at once on the calling thread where a call can tell the outcome straight away). Out-
// parameters are untouched on failure.
class nsIQuillmarkService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IQUILLMARKSERVICE_IID)

  // The edition manager (parent process only; NS_ERROR_NOT_AVAILABLE elsewhere).
  NS_IMETHOD GetFilesEditionManager(nsIQuillmarkFilesEditionManager** aResult) = 0;
  // The dependencies object (parent process only; NS_ERROR_NOT_AVAILABLE elsewhere).
  NS_IMETHOD GetFilesDependencies(nsIQuillmarkFilesDependencies** aResult) = 0;
  // The file identifier service.
  NS_IMETHOD GetUuidManager(nsIIOUuidManager** aResult) = 0;
  // The XQuery bridge of this process.
  NS_IMETHOD GetXquery(nsIQuillmarkXquery** aResult) = 0;
  // The file URL of the user's home folder, named by USERPROFILE (the host sets it from HOME
  // when unset): NS_ERROR_UNEXPECTED when unset, NS_ERROR_FAILURE when empty.
  NS_IMETHOD GetHome(nsACString& aHome) = 0;
  // aEntry wrapped so that what is written through it is stored gzip-compressed and read back
  // plain (never an nsIIOFileEntry); NS_ERROR_INVALID_ARG for no entry.
  NS_IMETHOD GetGZEntry(nsIIOEntry* aEntry, nsIIOEntry** aResult) = 0;
  // An IO entry for aPath (relative) inside aFolder, through a file provider of its own mounted
  // at "/@@TEMP@@/" and registered nowhere.
  NS_IMETHOD GetExternalFileEntry(nsIFile* aFolder, const nsAString& aPath, nsIIOEntry** aResult) = 0;
  // Mounts the zip archive aArchiveUri under "/archives/<aName>/" (parent process).
  NS_IMETHOD OpenArchiveFile(const nsAString& aName, const nsACString& aArchiveUri,
                             nsIIOManagerVoidListener* aListener) = 0;
  // Unmounts one archive.
  NS_IMETHOD CloseArchiveFile(const nsAString& aName, nsIIOManagerVoidListener* aListener) = 0;
  // Unmounts every archive.
  NS_IMETHOD CloseArchiveFiles(nsIIOManagerVoidListener* aListener) = 0;
  // A wait runnable for aPath, handed to aListener on the main thread. Not built yet:
  // NS_ERROR_NOT_IMPLEMENTED.
  NS_IMETHOD CreateWaitRunnable(const nsAString& aPath, nsIQuillmarkAsyncRunnableListener* aListener) = 0;
  // The byte length of a certificate's subject public key (NSS's DER subject public key info);
  // NS_ERROR_INVALID_ARG for no certificate.
  NS_IMETHOD GetCertificatSubjectPublicKeyLength(nsIX509Cert* aCert, uint32_t* aLength) = 0;
  // "ECDSA" or "RSA" for a certificate's subject public key; NS_ERROR_FAILURE for any other
  // algorithm.
  NS_IMETHOD GetCertificatSubjectPublicKeyAlgorithm(nsIX509Cert* aCert, nsACString& aAlgorithm) = 0;
  // Copies a certificate's subject public key into a script ArrayBuffer of exactly its length;
  // any other value or length is NS_ERROR_FAILURE and the buffer is untouched.
  NS_IMETHOD ExtractCertificatSubjectPublicKey(nsIX509Cert* aCert, JS::Handle<JS::Value> aBuffer,
                                               JSContext* aCx) = 0;
  // Rewrites the zip archive aArchiveUri from a script object of entry names and contents (a
  // string, an ArrayBuffer, or null to keep the archive's entry), in the object's order. Values
  // are copied before the call returns; the archive is rebuilt on the pool and replaces the old
  // one whole, or not at all, and aListener gets the outcome on the main thread. An object that
  // cannot be written (a value of another kind, an integer-like name, a detached buffer) is
  // NS_ERROR_INVALID_ARG at once, with no listener call. Writes of one archive take turns.
  NS_IMETHOD WriteArchive(const nsACString& aArchiveUri, JS::Handle<JS::Value> aFiles,
                          nsIIOManagerVoidListener* aListener, JSContext* aCx) = 0;
  // Opens the workspace folder aDirectoryUri under "/workspaces/<aName>/"; the outcome reaches
  // aListener. Always NS_OK.
  NS_IMETHOD OpenWorkspace(const nsAString& aName, const nsACString& aDirectoryUri,
                           nsIIOManagerVoidListener* aListener) = 0;
  // Closes one workspace; aListener is answered once its databases are closed.
  NS_IMETHOD CloseWorkspace(const nsAString& aName, nsIIOManagerVoidListener* aListener) = 0;
  // Closes every workspace.
  NS_IMETHOD CloseWorkspaces(nsIIOManagerVoidListener* aListener) = 0;
  // The native path of a file-backed DOM blob; NS_ERROR_INVALID_ARG for no blob or one held in
  // memory.
  NS_IMETHOD GetBlobFilePath(nsIDOMBlob* aBlob, nsAString& aPath) = 0;
  // The native path of a file URL.
  NS_IMETHOD UriToPath(const nsACString& aUrl, nsAString& aPath) = 0;
  // The file URL of a native path.
  NS_IMETHOD PathToUri(const nsAString& aPath, nsACString& aUrl) = 0;
  // Shows a file (a native path, or a URL beginning "file:/") in the file manager. A bad URL, a
  // relative path or a missing item answers its code at once; the request itself runs on the
  // pool and its failures are logged.
  NS_IMETHOD RevealInExplorer(const nsAString& aPath) = 0;
  // Opens a file (a native path or a file URL) with its default program (aOperation "open" or
  // empty; any other verb is NS_ERROR_INVALID_ARG), or with aParameters starts it as a program
  // with those arguments (split at spaces, double quotes group). A program that cannot start
  // answers the os area's code.
  NS_IMETHOD ShellExecute(const nsAString& aOperation, const nsAString& aFile,
                          const nsAString& aParameters) = 0;
  // Sends a file (a native path or a file URL) to the trash, never deleting it; aListener gets
  // NS_OK or NS_ERROR_FAILURE (the reason logged) on the main thread.
  NS_IMETHOD SendFileToTrash(const nsAString& aPath, nsIIOManagerVoidListener* aListener) = 0;
  // Lets idle passes of the main loop collect script garbage (at most once a minute).
  NS_IMETHOD AllowIdleGC() = 0;
  // Stops the idle collection.
  NS_IMETHOD SuspendIdleGC() = 0;
};

#define NS_DECL_NSIQUILLMARKSERVICE                                                                      \
  NS_IMETHOD GetFilesEditionManager(nsIQuillmarkFilesEditionManager** aResult) override;               \
  NS_IMETHOD GetFilesDependencies(nsIQuillmarkFilesDependencies** aResult) override;                   \
  NS_IMETHOD GetUuidManager(nsIIOUuidManager** aResult) override;                                      \
  NS_IMETHOD GetXquery(nsIQuillmarkXquery** aResult) override;                                         \
  NS_IMETHOD GetHome(nsACString& aHome) override;                                                      \
  NS_IMETHOD GetGZEntry(nsIIOEntry* aEntry, nsIIOEntry** aResult) override;                            \
  NS_IMETHOD GetExternalFileEntry(nsIFile* aFolder, const nsAString& aPath, nsIIOEntry** aResult) override; \
  NS_IMETHOD OpenArchiveFile(const nsAString& aName, const nsACString& aArchiveUri,                    \
                             nsIIOManagerVoidListener* aListener) override;                            \
  NS_IMETHOD CloseArchiveFile(const nsAString& aName, nsIIOManagerVoidListener* aListener) override;   \
  NS_IMETHOD CloseArchiveFiles(nsIIOManagerVoidListener* aListener) override;                          \
  NS_IMETHOD CreateWaitRunnable(const nsAString& aPath, nsIQuillmarkAsyncRunnableListener* aListener) override; \
  NS_IMETHOD GetCertificatSubjectPublicKeyLength(nsIX509Cert* aCert, uint32_t* aLength) override;      \
  NS_IMETHOD GetCertificatSubjectPublicKeyAlgorithm(nsIX509Cert* aCert, nsACString& aAlgorithm) override; \
  NS_IMETHOD ExtractCertificatSubjectPublicKey(nsIX509Cert* aCert, JS::Handle<JS::Value> aBuffer,      \
                                               JSContext* aCx) override;                               \
  NS_IMETHOD WriteArchive(const nsACString& aArchiveUri, JS::Handle<JS::Value> aFiles,                 \
                          nsIIOManagerVoidListener* aListener, JSContext* aCx) override;               \
  NS_IMETHOD OpenWorkspace(const nsAString& aName, const nsACString& aDirectoryUri,                    \
                           nsIIOManagerVoidListener* aListener) override;                              \
  NS_IMETHOD CloseWorkspace(const nsAString& aName, nsIIOManagerVoidListener* aListener) override;     \
  NS_IMETHOD CloseWorkspaces(nsIIOManagerVoidListener* aListener) override;                            \
  NS_IMETHOD GetBlobFilePath(nsIDOMBlob* aBlob, nsAString& aPath) override;                            \
  NS_IMETHOD UriToPath(const nsACString& aUrl, nsAString& aPath) override;                             \
  NS_IMETHOD PathToUri(const nsAString& aPath, nsACString& aUrl) override;                             \
  NS_IMETHOD RevealInExplorer(const nsAString& aPath) override;                                        \
  NS_IMETHOD ShellExecute(const nsAString& aOperation, const nsAString& aFile,                         \
                          const nsAString& aParameters) override;                                      \
  NS_IMETHOD SendFileToTrash(const nsAString& aPath, nsIIOManagerVoidListener* aListener) override;    \
  NS_IMETHOD AllowIdleGC() override;                                                                   \
  NS_IMETHOD SuspendIdleGC() override;

#define NS_QUILLMARKSERVICE_CONTRACTID "@talvo/quillmark/service;1"
#define NS_QUILLMARKSERVICE_CID \
  {0xe7e5eb51, 0xbc7d, 0x4c6d, {0xac, 0x31, 0x08, 0x19, 0xec, 0x3a, 0x67, 0xdb}}

#define NS_IOUUIDMANAGER_CONTRACTID "@talvo/io/iouuidmanager;1"
#define NS_IOUUIDMANAGER_CID \
  {0x1b179e89, 0x42c7, 0x4e55, {0x9e, 0xed, 0x69, 0x95, 0xce, 0x18, 0x02, 0xab}}

#endif
