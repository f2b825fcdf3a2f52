// The presentation back end: keys, opening on the pool, manifests and the "pptx" scheme.
#include "nsPptxBackend.h"

#include <libxml/parser.h>

#include <atomic>
#include <random>

#include "RefPtr.h"
#include "nsIFile.h"
#include "nsIInputStream.h"
#include "nsIOLog.h"
#include "nsIStreamListener.h"
#include "nsIURL.h"
#include "nsNetUtil.h"
#include "nsPptxChannel.h"
#include "nsPptxPackage.h"
#include "nsServiceManagerUtils.h"
#include "nsStandardURL.h"
#include "nsThreadPool.h"
#include "nsThreadUtils.h"
#include "nsURLParser.h"

namespace {

// Keeps a table of presentation packages under random keys and serves their parts as channels.
// Open enters the observer under a new key, then either sends the file's path to the thread pool
// or hands out a listener whose collected bytes go through OpenCollected; both ways end in Finish,
// which marks the entry Ready or Failed and tells the observer. GetManifest and NewChannel serve
// Ready entries only, and Close erases an entry, so a Finish that comes later finds none. mMutex
// guards the table and the issued keys; the test settings have their own mutex.
constexpr uint64_t kDefaultListenerLimit = uint64_t(1) << 30;

// The test hooks' settings, process-wide like the service.
struct TestSettings {
  // NewKey takes this lock while its caller holds the back end's mMutex, so code that holds this
  // one must not lock mMutex, or two threads could block each other.
  std::mutex mMutex;
  std::vector<nsPptxBackendCall> mCalls;
  nsCOMPtr<nsIEventTarget> mNotifyTarget;
  // Only a failure code has an effect: Open returns it before a key is made.
  nsresult mOpenResult = NS_OK;
  // A flag apart from mStatus, because NS_OK is itself a status that can be injected.
  bool mInjectStatus = false;
  nsresult mStatus = NS_OK;
  bool mNotifyTwice = false;
  // Zero stands for kDefaultListenerLimit.
  uint64_t mListenerLimit = 0;
  bool mHaveNextKey = false;
  std::string mNextKey;
  bool mKeepListenerBytes = false;
  std::string mListenerBytes;
};

TestSettings& Settings() {
  static TestSettings* sSettings = new TestSettings();  // never destroyed: used until exit
  return *sSettings;
}

std::string Text(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }

void RecordCall(const char* aMethod, std::vector<std::string> aArgs) {
  TestSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mMutex);
  settings.mCalls.push_back({aMethod, std::move(aArgs)});
}

// Escapes that would let a location name something other than one entry of its package, and
// backslashes, which some readers take for separators: a path holding one is refused outright
// instead of being decoded.
bool IsHostilePath(std::string_view aPath) {
  for (size_t i = 0; i < aPath.size(); ++i) {
    char c = aPath[i];
    if (c == '\\' || c == '\0') return true;
    // An escape needs two characters after the percent sign; one cut short at the end of the path,
    // such as "%2", is not matched.
    if (c == '%' && i + 2 < aPath.size()) {
      char hi = aPath[i + 1];
      // Setting bit 0x20 turns an upper-case letter into lower case and leaves digits alone, so
      // "%2E" and "%2e" both give '2' and 'e', and the '0' of "%00" stays '0'.
      char lo = char(aPath[i + 2] | 0x20);
      if (hi == '2' && (lo == 'e' || lo == 'f')) return true;
      if (hi == '5' && lo == 'c') return true;
      if (hi == '0' && lo == '0') return true;
    }
  }
  return false;
}

// Collects the bytes of a package fetched through a channel, up to a bound, and has the back end
// open them when the transfer stops. On the channel's thread.
class nsPptxStreamListener final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER

  nsPptxStreamListener(nsPptxBackend* aBackend, const std::string& aKey, uint64_t aLimit)
      : mBackend(aBackend), mKey(aKey), mLimit(aLimit) {}

 private:
  ~nsPptxStreamListener() override = default;

  // Keeps the back end alive while the transfer runs; dropped in OnStopRequest.
  RefPtr<nsPptxBackend> mBackend;
  std::string mKey;
  uint64_t mLimit;
  std::string mBytes;
  bool mStopped = false;
};

NS_IMPL_ISUPPORTS(nsPptxStreamListener, nsIStreamListener, nsIRequestObserver)

NS_IMETHODIMP nsPptxStreamListener::OnStartRequest(nsIRequest*, nsISupports*) { return NS_OK; }

NS_IMETHODIMP nsPptxStreamListener::OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint64_t,
                                                    uint32_t aCount) {
  if (!aStream) return NS_ERROR_INVALID_ARG;
  // Tested before the buffer grows, and in 64 bits so that the sum can't wrap. Reaching the limit
  // exactly is allowed: with a limit of 10 and 8 bytes held, 2 more pass and 3 more are refused.
  if (mBytes.size() + uint64_t(aCount) > mLimit) return IO_FAIL("presentation larger than the listener takes", NS_ERROR_FILE_TOO_BIG);
  size_t start = mBytes.size();
  mBytes.resize(start + aCount);
  uint32_t done = 0;
  // Read may deliver less than it was asked for, so it is repeated until aCount bytes are in or
  // the stream gives none.
  while (done < aCount) {
    uint32_t read = 0;
    nsresult rv = aStream->Read(mBytes.data() + start + done, aCount - done, &read);
    if (NS_FAILED(rv)) return rv;
    if (read == 0) break;
    done += read;
  }
  // Cuts off what the stream didn't fill: with 100 bytes held, 50 announced and 30 read, the
  // buffer goes from 150 back to 130.
  mBytes.resize(start + done);
  return NS_OK;
}

NS_IMETHODIMP nsPptxStreamListener::OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) {
  // A second stop must do nothing: the bytes have been moved away and mBackend is null by then.
  if (mStopped) return NS_OK;
  mStopped = true;
  mBackend->OpenCollected(mKey, std::move(mBytes), aStatus);
  mBackend = nullptr;
  return NS_OK;
}

// Tells an observer, once or (test hook) twice, here or on the test's target, and releases it
// where it was told.
void Notify(nsCOMPtr<nsIRequestObserver> aObserver, nsresult aStatus) {
  if (!aObserver) return;
  nsCOMPtr<nsIEventTarget> target;
  bool twice = false;
  {
    // The settings are copied and the lock dropped before the observer is called, since an
    // observer that calls Open, Close or GetManifest gets to RecordCall, which takes this same
    // lock.
    TestSettings& settings = Settings();
    std::lock_guard<std::mutex> lock(settings.mMutex);
    target = settings.mNotifyTarget;
    twice = settings.mNotifyTwice;
  }
  auto tell = [twice, aStatus](nsIRequestObserver* aObserver) {
    aObserver->OnStopRequest(nullptr, nullptr, aStatus);
    if (twice) aObserver->OnStopRequest(nullptr, nullptr, aStatus);
  };
  if (!target) {
    tell(aObserver);
    return;
  }
  nsCOMPtr<nsIRunnable> runnable = NS_NewRunnableFunction([observer = aObserver, tell]() mutable {
    tell(observer);
    observer = nullptr;
  });
  nsresult rv = target->Dispatch(runnable, NS_DISPATCH_NORMAL);
  if (NS_FAILED(rv)) IO_LOG("observer of an opened presentation not told", rv);
}

}  // namespace

NS_IMPL_ISUPPORTS(nsPptxBackend, nsIPptxBackend, nsIProtocolHandler)

nsPptxBackend::nsPptxBackend() {
  // Packages are parsed on pool threads; libxml2's globals are set up once, here.
  xmlInitParser();
}

// The caller holds mMutex, which guards both mIssuedKeys and the static generator.
std::string nsPptxBackend::NewKey() {
  {
    TestSettings& settings = Settings();
    std::lock_guard<std::mutex> lock(settings.mMutex);
    if (settings.mHaveNextKey) {
      // A key set by a test serves one call; the next call draws a random one again.
      settings.mHaveNextKey = false;
      return settings.mNextKey;
    }
  }
  static std::mt19937_64 sGenerator{std::random_device{}()};
  static const char kHex[] = "0123456789abcdef";
  for (;;) {
    uint64_t value = sGenerator();
    std::string key = "k";
    // Sixteen digits, highest four bits first: the value 0x1f gives fourteen zeros and then "1f",
    // so the key is always 17 characters long.
    for (int shift = 60; shift >= 0; shift -= 4) key += kHex[(value >> shift) & 15];
    // The insertion fails for a key already issued, and the loop draws again. Close leaves
    // mIssuedKeys alone, so an old location can't come to name a newer package.
    if (mIssuedKeys.insert(key).second) return key;
  }
}

// On failure the caller has to settle the entry it made for the work: Open erases it,
// OpenCollected passes the error to Finish.
nsresult nsPptxBackend::DispatchToPool(std::function<void()> aWork) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIEventTarget> pool = do_GetService(NS_THREADPOOL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return IO_FAIL("no thread pool to open a presentation on", rv);
  nsCOMPtr<nsIRunnable> runnable = NS_NewRunnableFunction(std::move(aWork));
  rv = pool->Dispatch(runnable, NS_DISPATCH_NORMAL);
  if (NS_FAILED(rv)) return IO_FAIL("presentation not handed to the thread pool", rv);
  return NS_OK;
}

// ---- nsIPptxBackend -------------------------------------------------------------------------------

NS_IMETHODIMP nsPptxBackend::Open(const nsACString& aFileSpec, const nsACString& aFolderSpec, const nsACString& aOptions,
                                  uint32_t aFlags, nsIStreamListener** aListener, nsIRequestObserver* aObserver,
                                  nsACString& aKey) {
  RecordCall("Open", {Text(aFileSpec), Text(aFolderSpec), Text(aOptions), std::to_string(aFlags)});
  if (!aListener) return NS_ERROR_INVALID_POINTER;
  *aListener = nullptr;
  uint64_t limit = 0;
  {
    TestSettings& settings = Settings();
    std::lock_guard<std::mutex> lock(settings.mMutex);
    // An injected failure leaves before any entry exists, so the observer isn't kept.
    if (NS_FAILED(settings.mOpenResult)) return settings.mOpenResult;
    limit = settings.mListenerLimit ? settings.mListenerLimit : kDefaultListenerLimit;
  }
  nsCOMPtr<nsIURI> uri;
  nsresult rv = NS_NewURI(getter_AddRefs(uri), aFileSpec);
  if (NS_FAILED(rv)) return IO_FAIL("presentation URL does not parse", rv);
  bool isFile = false;
  uri->SchemeIs("file", &isFile);

  if (isFile && !(aFlags & OPEN_THROUGH_LISTENER)) {
    nsCOMPtr<nsIFileURL> fileURL = do_QueryInterface(uri);
    nsCOMPtr<nsIFile> file;
    if (!fileURL || NS_FAILED(fileURL->GetFile(getter_AddRefs(file)))) return IO_FAIL("presentation URL names no file", NS_ERROR_FILE_NOT_FOUND);
    bool exists = false;
    bool isPlainFile = false;
    // A folder is answered like a missing file. This only spares a trip to the pool; a file that
    // goes away after this check is reported through the observer by OpenFile's result.
    if (NS_FAILED(file->Exists(&exists)) || !exists || NS_FAILED(file->IsFile(&isPlainFile)) || !isPlainFile) {
      return NS_ERROR_FILE_NOT_FOUND;
    }
    nsCString path;
    rv = file->GetNativePath(path);
    if (NS_FAILED(rv)) return rv;
    std::string key;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      key = NewKey();
      // The entry must be in the table before the work is dispatched: a pool thread may reach
      // Finish at once, and Finish takes a missing entry for a closed package and tells nobody.
      mEntries[key].mObserver = aObserver;
    }
    // The work holds its own reference, so the back end outlives an opening still under way.
    RefPtr<nsPptxBackend> self(this);
    rv = DispatchToPool([self, key, filePath = Text(path)]() {
      std::shared_ptr<nsPptxPackage> package;
      nsresult openResult = nsPptxPackage::OpenFile(filePath, package);
      self->Finish(key, std::move(package), openResult);
    });
    if (NS_FAILED(rv)) {
      // Declared before the lock so that it is destroyed after the lock is released; the
      // observer's last release may run foreign code. The observer isn't told here, because the
      // caller gets the error as Open's result.
      Entry dropped;
      std::lock_guard<std::mutex> lock(mMutex);
      auto found = mEntries.find(key);
      if (found != mEntries.end()) {
        dropped = std::move(found->second);
        mEntries.erase(found);
      }
      return rv;
    }
    aKey.Assign(key.data(), uint32_t(key.size()));
    return NS_OK;
  }

  std::string key;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    key = NewKey();
    mEntries[key].mObserver = aObserver;
  }
  // Nothing goes to the pool yet: the listener has the key and starts the opening when its request
  // stops. Until then the entry isn't Ready, and if the request never stops it stays until Close.
  nsCOMPtr<nsIStreamListener> listener = new nsPptxStreamListener(this, key, limit);
  listener.forget(aListener);
  aKey.Assign(key.data(), uint32_t(key.size()));
  return NS_OK;
}

void nsPptxBackend::OpenCollected(const std::string& aKey, std::string&& aBytes, nsresult aTransferStatus) {
  // Bytes of a failed transfer are never parsed; the transfer's own status goes to the observer.
  if (NS_FAILED(aTransferStatus)) {
    Finish(aKey, nullptr, aTransferStatus);
    return;
  }
  // std::function needs a callable that can be copied; sharing the string lets the work be copied
  // without copying up to 1 GiB of bytes.
  auto bytes = std::make_shared<std::string>(std::move(aBytes));
  {
    TestSettings& settings = Settings();
    std::lock_guard<std::mutex> lock(settings.mMutex);
    if (settings.mKeepListenerBytes) settings.mListenerBytes = *bytes;
  }
  RefPtr<nsPptxBackend> self(this);
  nsresult rv = DispatchToPool([self, aKey, bytes]() {
    std::shared_ptr<nsPptxPackage> package;
    nsresult openResult = nsPptxPackage::OpenMemory(std::move(*bytes), package);
    self->Finish(aKey, std::move(package), openResult);
  });
  // Open returned long ago, so the observer is the only way left to report this; it is told on the
  // current thread.
  if (NS_FAILED(rv)) Finish(aKey, nullptr, rv);
}

void nsPptxBackend::Finish(const std::string& aKey, std::shared_ptr<nsPptxPackage> aPackage, nsresult aStatus) {
  nsCOMPtr<nsIRequestObserver> observer;
  // Takes a package that won't be served and, being declared outside the locked block, destroys it
  // once mMutex is free.
  std::shared_ptr<nsPptxPackage> unused;
  {
    TestSettings& settings = Settings();
    std::lock_guard<std::mutex> lock(settings.mMutex);
    // Replaces the real outcome before the entry is judged, so an injected failure also turns a
    // package that opened well into a Failed entry.
    if (settings.mInjectStatus) aStatus = settings.mStatus;
  }
  {
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mEntries.find(aKey);
    if (found == mEntries.end()) {
      // Closed while opening: nobody is told, and the package goes with the lock released.
      unused = std::move(aPackage);
    } else {
      Entry& entry = found->second;
      // Ready demands a package as well as a success code, because GetManifest and NewChannel use
      // mPackage without a null test.
      if (NS_SUCCEEDED(aStatus) && aPackage) {
        entry.mState = State::Ready;
        entry.mPackage = std::move(aPackage);
      } else {
        entry.mState = State::Failed;
        unused = std::move(aPackage);
      }
      // Moved out of the entry under the lock, so whichever of Finish and Close comes first gets
      // the observer and the other finds nothing to tell or release.
      observer = std::move(entry.mObserver);
      entry.mObserver = nullptr;
    }
  }
  // Called with mMutex released and the state already set: the observer may ask for the manifest
  // or close the package from within OnStopRequest.
  Notify(std::move(observer), aStatus);
}

NS_IMETHODIMP nsPptxBackend::Close(const nsACString& aKey) {
  RecordCall("Close", {Text(aKey)});
  Entry dropped;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mEntries.find(Text(aKey));
    // A second Close of the same key ends here too, since the first one erased the entry.
    if (found == mEntries.end()) return NS_ERROR_NOT_AVAILABLE;
    dropped = std::move(found->second);
    mEntries.erase(found);
  }
  // The package and an untold observer go here, with the lock released.
  return NS_OK;
}

NS_IMETHODIMP nsPptxBackend::GetManifest(const nsACString& aKey, const nsACString& aWhat, nsACString& aManifest) {
  RecordCall("GetManifest", {Text(aKey), Text(aWhat)});
  std::shared_ptr<nsPptxPackage> package;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mEntries.find(Text(aKey));
    // One answer for an unknown, closed, opening or failed package. The shared pointer copied next
    // keeps the package alive if Close runs while the JSON is being written.
    if (found == mEntries.end() || found->second.mState != State::Ready) return NS_ERROR_NOT_AVAILABLE;
    package = found->second.mPackage;
  }
  std::string json;
  if (!package->ManifestJSON("pptx://" + Text(aKey) + "/", Text(aWhat), json)) return NS_ERROR_INVALID_ARG;
  aManifest.Assign(json.data(), uint32_t(json.size()));
  return NS_OK;
}

// ---- nsIProtocolHandler -----------------------------------------------------------------------------

NS_IMETHODIMP nsPptxBackend::GetScheme(nsACString& aScheme) {
  aScheme.AssignLiteral("pptx");
  return NS_OK;
}

// -1 is the usual answer of a scheme without a default port.
NS_IMETHODIMP nsPptxBackend::GetDefaultPort(int32_t* aDefaultPort) {
  if (!aDefaultPort) return NS_ERROR_INVALID_ARG;
  *aDefaultPort = -1;
  return NS_OK;
}

NS_IMETHODIMP nsPptxBackend::GetProtocolFlags(uint32_t* aProtocolFlags) {
  if (!aProtocolFlags) return NS_ERROR_INVALID_ARG;
  *aProtocolFlags = URI_STD;
  return NS_OK;
}

NS_IMETHODIMP nsPptxBackend::NewURI(const nsACString& aSpec, const char*, nsIURI* aBaseURI, nsIURI** aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  // Checked as written and again once parsed: the parser keeps escapes as they are, so an
  // escaped dot or separator survives into the path of the result.
  if (IsHostilePath(aSpec.View()) || aSpec.View().find('\0') != std::string_view::npos) {
    return IO_FAIL("pptx location with an escaped dot, separator or NUL, or a backslash", NS_ERROR_MALFORMED_URI);
  }
  nsCOMPtr<nsIURI> uri;
  // A relative location is resolved against aBaseURI here, so the result's path can hold parts
  // that weren't in aSpec; the second check covers those as well.
  nsresult rv = NS_NewStandardURL(aSpec, aBaseURI, getter_AddRefs(uri));
  if (NS_FAILED(rv)) return rv;
  nsParsedURL parsed;
  rv = NS_ParsedURLOf(uri, parsed);
  if (NS_FAILED(rv)) return rv;
  if (IsHostilePath(parsed.mPath)) return IO_FAIL("pptx location with an escaped dot or separator", NS_ERROR_MALFORMED_URI);
  uri.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsPptxBackend::NewChannel2(nsIURI* aURI, nsILoadInfo*, nsIChannel** aResult) { return NewChannel(aURI, aResult); }

NS_IMETHODIMP nsPptxBackend::NewChannel(nsIURI* aURI, nsIChannel** aResult) {
  if (!aURI || !aResult) return NS_ERROR_INVALID_ARG;
  nsParsedURL parsed;
  nsresult rv = NS_ParsedURLOf(aURI, parsed);
  if (NS_FAILED(rv)) return rv;
  if (parsed.mScheme != "pptx" || !parsed.mHasAuthority) return NS_ERROR_UNKNOWN_PROTOCOL;
  // Checked again because the caller may pass a URI that NewURI didn't make. It has to come before
  // unescaping, after which an escaped separator looks like a real one.
  if (IsHostilePath(parsed.mPath)) return IO_FAIL("pptx location with an escaped dot or separator", NS_ERROR_MALFORMED_URI);
  // For "/ppt/media/image%201.png" this gives "/ppt/media/image 1.png"; without its leading slash
  // that is the entry's name in the package.
  std::string entry = NS_UnescapeURL(parsed.mPath);
  if (entry.empty() || entry[0] != '/' || entry.find('\0') != std::string::npos) return NS_ERROR_MALFORMED_URI;
  entry.erase(0, 1);
  std::shared_ptr<nsPptxPackage> package;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // The location's host is the package's key.
    auto found = mEntries.find(parsed.mHost);
    if (found == mEntries.end() || found->second.mState != State::Ready) return NS_ERROR_FILE_NOT_FOUND;
    package = found->second.mPackage;
  }
  uint64_t size = 0;
  // A missing part is reported here, before a channel exists, and the size found is passed on to
  // the channel.
  if (!package->StatEntry(entry, &size)) return NS_ERROR_FILE_NOT_FOUND;
  // Content types are looked up by part name, which has the leading slash that was taken off for
  // the entry.
  std::string type = package->ContentTypeOf("/" + entry);
  // The added reference is the one the caller receives and must release.
  NS_ADDREF(*aResult = new nsPptxChannel(aURI, package, entry, type, int64_t(size)));
  return NS_OK;
}

NS_IMETHODIMP nsPptxBackend::AllowPort(int32_t, const char*, bool* aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  *aResult = false;
  return NS_OK;
}

// ---- Test hooks -------------------------------------------------------------------------------

std::vector<nsPptxBackendCall> NS_PptxBackendTestCalls() {
  // Returns a copy made under the lock, so calls recorded later don't change what the test holds.
  TestSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mMutex);
  return settings.mCalls;
}

void NS_PptxBackendTestSetNotifyTarget(nsIEventTarget* aTarget) {
  TestSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mMutex);
  settings.mNotifyTarget = aTarget;
}

void NS_PptxBackendTestInjectOpenResult(nsresult aResult) {
  // NS_OK switches the injection off again.
  TestSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mMutex);
  settings.mOpenResult = aResult;
}

void NS_PptxBackendTestInjectStatus(bool aEnabled, nsresult aStatus) {
  // Stays in force for every opening that finishes until it is disabled or reset.
  TestSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mMutex);
  settings.mInjectStatus = aEnabled;
  settings.mStatus = aStatus;
}

void NS_PptxBackendTestSetNotifyTwice(bool aTwice) {
  TestSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mMutex);
  settings.mNotifyTwice = aTwice;
}

void NS_PptxBackendTestSetListenerLimit(uint64_t aBytes) {
  // Read by Open, so listeners already handed out keep their old limit; zero brings back the
  // default.
  TestSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mMutex);
  settings.mListenerLimit = aBytes;
}

void NS_PptxBackendTestSetNextKey(const std::string& aKey) {
  // Used by the next Open that gets as far as making a key.
  TestSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mMutex);
  settings.mHaveNextKey = true;
  settings.mNextKey = aKey;
}

void NS_PptxBackendTestKeepListenerBytes(bool aKeep) {
  TestSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mMutex);
  settings.mKeepListenerBytes = aKeep;
  // Switching off also frees the kept copy, which may be as large as the presentation.
  if (!aKeep) settings.mListenerBytes.clear();
}

std::string NS_PptxBackendTestListenerBytes() {
  TestSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mMutex);
  return settings.mListenerBytes;
}

void NS_PptxBackendTestReset() {
  nsCOMPtr<nsIEventTarget> target;  // released after the lock
  TestSettings& settings = Settings();
  std::lock_guard<std::mutex> lock(settings.mMutex);
  settings.mCalls.clear();
  // Swapped out rather than set to null, so that a last release of the target runs after the
  // settings lock is gone.
  target.swap(settings.mNotifyTarget);
  settings.mOpenResult = NS_OK;
  settings.mInjectStatus = false;
  settings.mStatus = NS_OK;
  settings.mNotifyTwice = false;
  settings.mListenerLimit = 0;
  settings.mHaveNextKey = false;
  settings.mNextKey.clear();
  settings.mKeepListenerBytes = false;
  settings.mListenerBytes.clear();
}
