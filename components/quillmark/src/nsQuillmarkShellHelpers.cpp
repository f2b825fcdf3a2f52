// The application service's desktop helpers: paths and file URLs, the home folder, the file
// manager, default programs, the trash, certificate keys, blob paths, outside entries and the
// compressing entry.
#include <cert.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jsapi.h"
#include "nsAsyncUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsIDOMBlob.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOProvider.h"
#include "nsIX509Cert.h"
#include "nsOSUtils.h"
#include "nsQuillmarkCID.h"
#include "nsQuillmarkGZIOEntry.h"
#include "nsQuillmarkService.h"
#include "nsServiceManagerUtils.h"
#include "nsTalvoMethodCaller.h"
#include "nsThreadUtils.h"
#include "nsVFSCID.h"

using talvo::threads::kHoldStrong;

namespace {

constexpr nsCID kFileIOProviderCID = NS_FILEIOPROVIDER_CID;

// The DER bytes of the algorithm identifiers a subject public key may carry.
constexpr unsigned char kOidEcPublicKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
constexpr unsigned char kOidRsaEncryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

nsresult UrlToNativePath(const nsACString& aUrl, nsAString& aPath) {
  nsCOMPtr<nsIFileProtocolHandler> handler;
  nsresult rv = GetFileHandler(getter_AddRefs(handler));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFile> file;
  rv = handler->GetFileFromURLSpec(aUrl, getter_AddRefs(file));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = file->GetPath(aPath);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

// The path-or-URL rule of the shell helpers: text that begins with "file:/" (exactly so) is a
// file URL and is converted; anything else is taken as a native path.
nsresult PathOrUrl(const nsAString& aArgument, nsACString& aNativePath) {
  if (StringBeginsWith(aArgument, NS_LITERAL_STRING("file:/"))) {
    nsString path;
    nsresult rv = UrlToNativePath(NS_ConvertUTF16toUTF8(aArgument), path);
    NS_ENSURE_SUCCESS(rv, rv);
    aNativePath.Assign(NS_ConvertUTF16toUTF8(path));
    return NS_OK;
  }
  aNativePath.Assign(NS_ConvertUTF16toUTF8(aArgument));
  return NS_OK;
}

// Parameters of a program as its arguments: split at spaces, with double quotes grouping
// (the quotes themselves dropped). Nothing else is special: no escapes, no variables.
std::vector<std::string> SplitParameters(const std::string& aText) {
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false;
  bool pending = false;  // an argument started (an empty "" counts)
  for (char c : aText) {
    if (c == '"') {
      quoted = !quoted;
      pending = true;
    } else if (c == ' ' && !quoted) {
      if (pending) arguments.push_back(std::move(current));
      current.clear();
      pending = false;
    } else {
      current.push_back(c);
      pending = true;
    }
  }
  if (pending) arguments.push_back(std::move(current));
  return arguments;
}

// The NSS record of a certificate, owned; NS_ERROR_INVALID_ARG for none.
nsresult TakeCert(nsIX509Cert* aCert, nsCERTCertificatePtr* aResult) {
  NS_ENSURE_TRUE(aCert, NS_ERROR_INVALID_ARG);
  nsCERTCertificatePtr cert(aCert->GetCert());
  NS_ENSURE_TRUE(cert, NS_ERROR_INVALID_ARG);
  *aResult = std::move(cert);
  return NS_OK;
}

bool ItemEquals(const SECItem& aItem, const unsigned char* aBytes, size_t aLength) {
  return aItem.len == aLength && aItem.data && std::memcmp(aItem.data, aBytes, aLength) == 0;
}

}  // namespace

// ---- Paths and URLs ------------------------------------------------------------------------

NS_IMETHODIMP nsQuillmarkService::UriToPath(const nsACString& aUrl, nsAString& aPath) {
  nsString path;
  nsresult rv = UrlToNativePath(aUrl, path);
  NS_ENSURE_SUCCESS(rv, rv);
  aPath.Assign(path);
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkService::PathToUri(const nsAString& aPath, nsACString& aUrl) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIFile> file = do_CreateInstance("@talvo/file/local;1", &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = file->InitWithPath(aPath);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFileProtocolHandler> handler;
  rv = GetFileHandler(getter_AddRefs(handler));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString url;
  rv = handler->GetURLSpecFromFile(file, url);
  NS_ENSURE_SUCCESS(rv, rv);
  aUrl.Assign(url);
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkService::GetHome(nsACString& aHome) {
  const char* home = std::getenv("USERPROFILE");
  NS_ENSURE_TRUE(home, NS_ERROR_UNEXPECTED);
  const size_t len = std::strlen(home);
  NS_ENSURE_TRUE(len > 0, NS_ERROR_FAILURE);
  nsresult rv = NS_OK;
  nsCOMPtr<nsIFile> file = do_CreateInstance("@talvo/file/local;1", &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = file->InitWithNativePath(nsDependentCString(home, uint32_t(len)));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFileProtocolHandler> handler;
  rv = GetFileHandler(getter_AddRefs(handler));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString url;
  rv = handler->GetURLSpecFromFile(file, url);
  NS_ENSURE_SUCCESS(rv, rv);
  aHome.Assign(url);
  return NS_OK;
}

// ---- The desktop ---------------------------------------------------------------------------

NS_IMETHODIMP nsQuillmarkService::RevealInExplorer(const nsAString& aPath) {
  nsCString path;
  nsresult rv = PathOrUrl(aPath, path);
  NS_ENSURE_SUCCESS(rv, rv);
  // What the request would refuse is refused now, where the script can still be told.
  rv = NS_OSCheckExistingPath(path);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIEventTarget> pool = do_GetService(QM_THREADPOOL_CONTRACTID);
  NS_ENSURE_TRUE(pool, NS_ERROR_UNEXPECTED);
  // The file manager may take seconds to answer, or never: the request waits on the pool.
  nsCOMPtr<nsIRunnable> reveal = NS_NewRunnableFunction([path]() {
    nsresult revealed = NS_OSRevealInFileManager(path);
    if (NS_FAILED(revealed)) NS_LOG_FAILURE_LINE("NS_OSRevealInFileManager(path) failed");
  });
  rv = pool->Dispatch(reveal, NS_DISPATCH_NORMAL);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkService::ShellExecute(const nsAString& aOperation, const nsAString& aFile,
                                               const nsAString& aParameters) {
  // Only opening is a verb of this desktop; printing, editing and the rest have no portable
  // request behind them.
  NS_ENSURE_TRUE(aOperation.IsEmpty() || aOperation.EqualsLiteral("open"), NS_ERROR_INVALID_ARG);
  nsCString path;
  nsresult rv = PathOrUrl(aFile, path);
  NS_ENSURE_SUCCESS(rv, rv);
  if (aParameters.IsEmpty()) {
    rv = NS_OSOpenWithDefaultProgram(path);
    NS_ENSURE_SUCCESS(rv, rv);
    return NS_OK;
  }
  NS_ConvertUTF16toUTF8 parameters(aParameters);
  rv = NS_OSStartProgram(path, SplitParameters(std::string(parameters.get(), parameters.Length())));
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult nsQuillmarkService::AsyncSendFileToTrashImpl(const nsString& aPath) {
  nsCString path;
  nsresult rv = PathOrUrl(aPath, path);
  NS_ENSURE_SUCCESS(rv, rv);
  // The os area logged why; the script learns only that the item stayed where it was.
  rv = NS_OSSendToTrash(path);
  NS_ENSURE_TRUE(NS_SUCCEEDED(rv), NS_ERROR_FAILURE);
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkService::SendFileToTrash(const nsAString& aPath, nsIIOManagerVoidListener* aListener) {
  nsCOMPtr<nsIEventTarget> target = do_GetService(QM_THREADPOOL_CONTRACTID);
  NS_ENSURE_TRUE(target, NS_ERROR_UNEXPECTED);
  RefPtr<nsAsyncUtils<>> holder = new nsAsyncUtils<>();
  if (aListener) {
    holder->mCb = talvo::threads::NewRunnableMethod<kHoldStrong>(
        nsCOMPtr<nsIIOManagerVoidListener>(aListener), &nsIIOManagerVoidListener::OnComplete,
        std::ref(holder->mResult));
  }
  const nsString path(aPath);
  return NS_DispatchPoolWork(target, [path]() { return AsyncSendFileToTrashImpl(path); }, holder);
}

// ---- Certificates --------------------------------------------------------------------------

NS_IMETHODIMP nsQuillmarkService::GetCertificatSubjectPublicKeyLength(nsIX509Cert* aCert, uint32_t* aLength) {
  NS_ENSURE_ARG_POINTER(aLength);
  nsCERTCertificatePtr cert;
  nsresult rv = TakeCert(aCert, &cert);
  NS_ENSURE_SUCCESS(rv, rv);
  *aLength = cert->derPublicKey.len;
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkService::GetCertificatSubjectPublicKeyAlgorithm(nsIX509Cert* aCert, nsACString& aAlgorithm) {
  nsCERTCertificatePtr cert;
  nsresult rv = TakeCert(aCert, &cert);
  NS_ENSURE_SUCCESS(rv, rv);
  const SECItem& oid = cert->subjectPublicKeyInfo.algorithm.algorithm;
  if (ItemEquals(oid, kOidEcPublicKey, sizeof(kOidEcPublicKey))) {
    aAlgorithm.AssignLiteral("ECDSA");
  } else if (ItemEquals(oid, kOidRsaEncryption, sizeof(kOidRsaEncryption))) {
    aAlgorithm.AssignLiteral("RSA");
  } else {
    return NS_ERROR_FAILURE;
  }
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkService::ExtractCertificatSubjectPublicKey(nsIX509Cert* aCert, JS::Handle<JS::Value> aBuffer,
                                                                    JSContext*) {
  nsCERTCertificatePtr cert;
  nsresult rv = TakeCert(aCert, &cert);
  NS_ENSURE_SUCCESS(rv, rv);
  if (!aBuffer.isObject()) return NS_ERROR_FAILURE;
  JSObject* buffer = &aBuffer.toObject();
  if (!JS_IsArrayBufferObject(buffer) || JS_GetArrayBufferByteLength(buffer) != cert->derPublicKey.len) {
    return NS_ERROR_FAILURE;
  }
  if (cert->derPublicKey.len == 0) return NS_OK;
  bool isShared = false;
  uint8_t* data = JS_GetArrayBufferData(buffer, &isShared);
  NS_ENSURE_TRUE(!(isShared), NS_ERROR_FAILURE);
  NS_ENSURE_TRUE(data, NS_ERROR_FAILURE);
  std::memcpy(data, cert->derPublicKey.data, cert->derPublicKey.len);
  return NS_OK;
}

// ---- Blobs and entries ---------------------------------------------------------------------

NS_IMETHODIMP nsQuillmarkService::GetBlobFilePath(nsIDOMBlob* aBlob, nsAString& aPath) {
  nsIDOMBlob* f = aBlob;
  NS_ENSURE_TRUE(f, NS_ERROR_INVALID_ARG);
  bool isFile = false;
  bool isMemory = true;
  if (NS_FAILED(f->GetIsFile(&isFile)) || NS_FAILED(f->GetIsMemoryFile(&isMemory))) {
    isFile = false;
  }
  NS_ENSURE_TRUE(isFile && !isMemory, NS_ERROR_INVALID_ARG);
  nsString path;
  if (NS_FAILED(f->GetFullPath(path)) || path.IsEmpty()) return NS_ERROR_FAILURE;
  aPath.Assign(path);
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkService::GetExternalFileEntry(nsIFile* aFolder, const nsAString& aPath, nsIIOEntry** aResult) {
  NS_ENSURE_ARG_POINTER(aFolder);
  NS_ENSURE_ARG_POINTER(aResult);
  nsresult rv = NS_OK;
  // A provider of its own for every call, registered nowhere: the entry reaches one file and
  // the IO manager's tree never shows it.
  nsCOMPtr<nsIIOProvider> provider = do_CreateInstance(kFileIOProviderCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString spec;
  rv = GetDirectorySpec(aFolder, spec);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = provider->Mount(mTempDir, spec, NS_LITERAL_STRING("/@@TEMP@@/"), EmptyString(), 0, 0);
  NS_ENSURE_SUCCESS(rv, rv);
  return provider->ConstructEntry(aPath, 1, nullptr, 0, aResult);
}

NS_IMETHODIMP nsQuillmarkService::GetGZEntry(nsIIOEntry* aEntry, nsIIOEntry** aResult) {
  NS_ENSURE_TRUE(aEntry, NS_ERROR_INVALID_ARG);
  NS_ENSURE_ARG_POINTER(aResult);
  nsCOMPtr<nsIIOEntry> entry = new nsQuillmarkGZIOEntry(aEntry);
  entry.forget(aResult);
  return NS_OK;
}
