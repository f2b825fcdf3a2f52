// The host's process roles: the application folder, the child host and its connection.
#include "nsChildProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIFileProtocolHandler.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch.h"
#include "nsIResProtocolHandler.h"
#include "nsIURI.h"
#include "nsIpc.h"
#include "nsLogSink.h"
#include "nsModuleUtils.h"
#include "nsNetCID.h"
#include "nsNetUtil.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

// The file name is fixed here, while the function and line come in from the caller, so use the
// macro below rather than calling this directly.
void LogLine(nsLogLevel aLevel, const char* aFunction, int aLine, const std::string& aText) {
  NS_LogWrite(aLevel, "host", aText, __FILE__, aFunction, aLine);
}
// A macro, because __func__ and __LINE__ have to expand at the place that logs.
#define HOST_LOG(level, text) LogLine(level, __func__, __LINE__, (text))

// What NS_HostPrepareProcess recorded for the start-up observer (main thread only).
struct PreparedProcess {
  nsHostProcessOptions mOptions;
  std::string mProfileDir;
  std::string mComponentsDir;
  std::vector<std::string> mPrefs;
  bool mPrepared = false;
};
// Filled by NS_HostPrepareProcess and read later by nsHostStartup and StartIndexerChild. Until
// mPrepared is true the observer ignores every topic.
PreparedProcess sPrepared;

// Accepts plain decimal digits only: no sign, no spaces, nothing empty. *aValue is written only on
// success, so a refused text leaves the caller's number as it was.
bool ParseNumber(const std::string& aText, long aMax, long* aValue) {
  // Ten digits are enough for INT_MAX (2147483647), the largest bound used here, and keep strtol
  // from overflowing a 64-bit long.
  if (aText.empty() || aText.size() > 10) return false;
  for (char c : aText)
    if (c < '0' || c > '9') return false;
  long value = std::strtol(aText.c_str(), nullptr, 10);
  if (value > aMax) return false;
  *aValue = value;
  return true;
}

// Returns an empty string when the link cannot be read, which StartIndexerChild treats as a
// failure to start.
std::string ThisExecutable() {
  char path[PATH_MAX];
  // readlink does not terminate its result, so the string is built from the returned length.
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return std::string();
  return std::string(path, size_t(length));
}

nsresult SetAppSubstitution(const std::string& aAppDir) {
  nsCOMPtr<nsIFile> folder;
  nsresult rv = NS_NewNativeLocalFile(nsDependentCString(aAppDir.c_str()), true, getter_AddRefs(folder));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFileProtocolHandler> files;
  rv = NS_GetFileProtocolHandler(getter_AddRefs(files));
  if (NS_FAILED(rv)) return rv;
  nsCString spec;
  rv = files->GetURLSpecFromDir(folder, spec);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> base;
  rv = NS_NewURI(getter_AddRefs(base), spec);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIResProtocolHandler> resources = do_GetService(NS_RESPROTOCOLHANDLER_CONTRACTID, &rv);
  // A missing service must not come back as success, even if rv itself holds no failure.
  if (!resources) return NS_FAILED(rv) ? rv : NS_ERROR_NOT_AVAILABLE;
  rv = resources->SetSubstitution(NS_LITERAL_CSTRING("app"), base);
  if (NS_SUCCEEDED(rv)) HOST_LOG(nsLogLevel::Debug, std::string("the resource root \"app\" is ") + spec.get());
  return rv;
}

// A child host that dies is started again, so that the crash record of the extraction that
// killed it reaches the next one; a child that keeps dying soon after its start is given up.
constexpr int kMaxChildRestarts = 3;
constexpr auto kChildSettledAfter = std::chrono::seconds(60);

// Returns true only when a child was really started. False covers the indexer pref being off as
// well as a failed start; only the failures are logged.
bool StartIndexerChild() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService("@talvo/preferences-service;1");
  bool enabled = false;
  if (!prefs || NS_FAILED(prefs->GetBoolPref(NS_IPC_INDEXER_PREF, &enabled)) || !enabled) return false;
  std::string executable = ThisExecutable();
  if (executable.empty()) {
    HOST_LOG(nsLogLevel::Error, "the indexer's child host cannot be started: this program's path is unknown");
    return false;
  }
  // The child is this same program run with the parent's recorded folders and prefs. Each option
  // travels as one "--name=value" argument, so a value with spaces or leading dashes stays whole.
  // The connection is not added here, although NS_HostTakeProcessOptions refuses a type 2 process
  // without --ipc-fd.
  std::vector<std::string> argv = {executable, "--process-type=" + std::to_string(kIpcIndexerProcessType),
                                   "--profile=" + sPrepared.mProfileDir,
                                   "--components=" + sPrepared.mComponentsDir,
                                   "--app=" + sPrepared.mOptions.mAppDir};
  for (const auto& pref : sPrepared.mPrefs) argv.push_back("--pref=" + pref);
  nsresult rv = NS_IpcStartChildProcess(argv, kIpcIndexerProcessType);
  if (NS_FAILED(rv)) {
    HOST_LOG(nsLogLevel::Error, std::string("the indexer's child host did not start: ") + NS_ErrorName(rv));
    return false;
  }
  return true;
}

// Does the host's part of "app-startup": it is the first entry of the category, so the
// application folder is mapped and the child host runs before any library's service starts.
class nsHostStartup final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports*, const char* aTopic, const char16_t* aData) override {
    if (!aTopic || !sPrepared.mPrepared) return NS_OK;
    if (std::strcmp(aTopic, "quit-application") == 0 || std::strcmp(aTopic, "xpcom-shutdown") == 0) {
      // From here on the child's connection closing is expected, and the branch below must not
      // start it again.
      mShuttingDown = true;
      return NS_OK;
    }
    if (std::strcmp(aTopic, NS_IPC_PEER_CLOSED_TOPIC) == 0) {
      // The data is the closed peer's process type as text, "2" being the indexer. The null test
      // has to precede the u16string, which cannot be built from a null pointer.
      if (mShuttingDown || !mChildStarted || !aData || std::u16string(aData) != u"2") return NS_OK;
      // A child that lasted 60 seconds clears the count. If the first child and its successors
      // each end after 10 seconds, mRestarts goes 1, 2, 3 and the fourth end gives up; had the
      // third run for 60 seconds, its end would count as restart 1 again.
      if (std::chrono::steady_clock::now() - mChildStartedAt >= kChildSettledAfter) mRestarts = 0;
      if (mRestarts >= kMaxChildRestarts) {
        // One more than the restarts, as the first child ended too.
        HOST_LOG(nsLogLevel::Error, "the indexer's child host ended " + std::to_string(mRestarts + 1) +
                                        " times in a row; it is not started again");
        return NS_OK;
      }
      ++mRestarts;
      HOST_LOG(nsLogLevel::Warn, "the indexer's child host ended; starting it again (" + std::to_string(mRestarts) +
                                        " of " + std::to_string(kMaxChildRestarts) + ")");
      // If this start fails, mChildStarted becomes false and later notices are ignored, so there
      // is no further attempt.
      mChildStarted = StartIndexerChild();
      mChildStartedAt = std::chrono::steady_clock::now();
      return NS_OK;
    }
    if (std::strcmp(aTopic, "app-startup") != 0) return NS_OK;
    // A failed mapping is only logged; start-up goes on without the "app" root.
    if (!sPrepared.mOptions.mAppDir.empty()) {
      nsresult rv = SetAppSubstitution(sPrepared.mOptions.mAppDir);
      if (NS_FAILED(rv))
        HOST_LOG(nsLogLevel::Error, "the resource root \"app\" was not set to \"" + sPrepared.mOptions.mAppDir +
                                        "\": " + NS_ErrorName(rv));
    }
    // Only the parent starts a child; a child host takes the other branch, so children never start
    // children.
    if (NS_GetProcessType() == kIpcParentProcessType) {
      mChildStarted = StartIndexerChild();
      mChildStartedAt = std::chrono::steady_clock::now();
      nsCOMPtr<nsIObserverService> observers = do_GetService("@talvo/observer-service;1");
      if (mChildStarted && observers) {
        // These topics matter only when there is a child to watch, so without one the observer
        // stays unregistered. The false asks for a strong reference, which keeps this object alive
        // while registered.
        observers->AddObserver(this, NS_IPC_PEER_CLOSED_TOPIC, false);
        observers->AddObserver(this, "quit-application", false);
        observers->AddObserver(this, "xpcom-shutdown", false);
      }
    } else {
      // The IPC layer takes over the parent's connection on first use.
      NS_IpcHasConnections();
    }
    return NS_OK;
  }

 private:
  ~nsHostStartup() = default;
  bool mShuttingDown = false;
  bool mChildStarted = false;
  // Restarts since a child last stayed up for kChildSettledAfter.
  int mRestarts = 0;
  // Also set after a failed start, so it means something only while mChildStarted is true.
  std::chrono::steady_clock::time_point mChildStartedAt;
};

NS_IMPL_ISUPPORTS(nsHostStartup, nsIObserver)

// {2b7f5a26-4121-4402-8cc5-0729341d3bb3}
constexpr nsCID kHostStartupCID = {0x2b7f5a26, 0x4121, 0x4402, {0x8c, 0xc5, 0x07, 0x29, 0x34, 0x1d, 0x3b, 0xb3}};

using HostStartupSingleton = nsModuleSingleton<nsHostStartup>;
using HostStartupLifetime = nsModuleLifetime<HostStartupSingleton>;

const nsModule::CIDEntry kHostCIDs[] = {NS_ModuleService(kHostStartupCID, HostStartupSingleton::Constructor),
                                        NS_ModuleEnd<nsModule::CIDEntry>()};
const nsModule::ContractIDEntry kHostContracts[] = {NS_ModuleContract("@talvo/host/startup;1", kHostStartupCID),
                                                    NS_ModuleEnd<nsModule::ContractIDEntry>()};
// The "service," prefix has the entry fetched as a service, so the one instance that holds the
// restart count gets the notification.
const nsModule::CategoryEntry kHostCategories[] = {{"app-startup", "HostStartup", "service,@talvo/host/startup;1"},
                                                   NS_ModuleEnd<nsModule::CategoryEntry>()};
const nsModule kHostModule = NS_ModuleDescriptor(kHostCIDs, kHostContracts, kHostCategories,
                                                 HostStartupLifetime::Load, HostStartupLifetime::Unload);

}  // namespace

NS_REGISTER_STATIC_MODULE(host, kHostModule);

const char* NS_HostProcessUsage() {
  return "  --app DIR          the application folder, \"resource://app/\" (default: the build's \"app\")\n"
         "  --process-type N   0 for the parent (default); 2 runs as the indexer's child host\n"
         "  --ipc-fd N         a child host's connection to its parent (given by the parent)\n";
}

// Takes the three process options out of aArgs and leaves the others in their order: {"--app=/x",
// "--profile=/p", "--ipc-fd", "5"} becomes {"--profile=/p"}. On failure aArgs is unchanged, but
// aOptions may already hold values from earlier arguments.
bool NS_HostTakeProcessOptions(std::vector<std::string>* aArgs, nsHostProcessOptions* aOptions, std::string* aError) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < aArgs->size(); ++i) {
    std::string arg = (*aArgs)[i];
    std::string name = arg, value;
    bool inlineValue = false;
    size_t eq = arg.find('=');
    // Split at the first '=' only, so "--app=/a=b" gives the value "/a=b".
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    if (name != "--app" && name != "--process-type" && name != "--ipc-fd") {
      // The whole argument is kept, including any "=value", for whoever parses the rest.
      rest.push_back(arg);
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= aArgs->size()) {
        *aError = "the option " + name + " needs a value";
        return false;
      }
      // Steps over the value so that the loop does not read it as an option. The next argument is
      // taken whatever it looks like, even with leading dashes.
      value = (*aArgs)[++i];
    }
    if (value.empty()) {
      *aError = "the option " + name + " needs a value";
      return false;
    }
    long number = 0;
    if (name == "--app") {
      aOptions->mAppDir = value;
    } else if (name == "--process-type") {
      // The bound lets 1 through, hence the second test.
      if (!ParseNumber(value, 2, &number) || (number != 0 && number != 2)) {
        *aError = "the process type is 0 or 2, not \"" + value + "\"";
        return false;
      }
      aOptions->mProcessType = uint32_t(number);
    } else {
      // Descriptors 0 to 2 are the standard streams and cannot be the connection.
      if (!ParseNumber(value, INT_MAX, &number) || number < 3) {
        *aError = "the connection is a descriptor number above 2, not \"" + value + "\"";
        return false;
      }
      aOptions->mIpcFd = int(number);
    }
  }
  // Checked after the loop, so the two options may come in either order. A negative mIpcFd means
  // none was given.
  if (aOptions->mProcessType == kIpcIndexerProcessType && aOptions->mIpcFd < 0) {
    *aError = "a child host (--process-type 2) needs its connection (--ipc-fd)";
    return false;
  }
  if (aOptions->mProcessType == kIpcParentProcessType && aOptions->mIpcFd >= 0) {
    *aError = "only a child host (--process-type 2) takes a connection (--ipc-fd)";
    return false;
  }
  aArgs->swap(rest);
  return true;
}

// Checks the options and records them for the start-up observer, so it must run before
// "app-startup" is sent. Nothing is recorded when a check fails.
bool NS_HostPrepareProcess(nsHostProcessOptions* aOptions, const std::string& aDefaultAppDir,
                           const std::string& aProfileDir, const std::string& aComponentsDir,
                           const std::vector<std::string>& aPrefs, std::string* aError) {
  std::error_code ec;
  auto absolute = [&](const std::string& aPath) {
    std::filesystem::path path = std::filesystem::absolute(aPath, ec);
    // If the path cannot be made absolute it is used as given, and the folder test below decides.
    return ec ? aPath : path.lexically_normal().string();
  };
  // A descriptor the parent did not hand down would leave the child serving nobody and exiting
  // as if all went well.
  if (aOptions->mIpcFd >= 0 && fcntl(aOptions->mIpcFd, F_GETFD) == -1) {
    *aError = "the connection (--ipc-fd " + std::to_string(aOptions->mIpcFd) + ") is not an open descriptor";
    return false;
  }
  std::string app = absolute(aOptions->mAppDir);
  // The build's own folder is made on first use; a folder the user names must be there.
  if (app == absolute(aDefaultAppDir)) std::filesystem::create_directories(app, ec);
  // With ec passed, an error counts as "not a folder", so a failed creation of the default folder
  // is reported here too.
  if (!std::filesystem::is_directory(app, ec)) {
    *aError = "the application folder \"" + app + "\" is not a folder";
    return false;
  }
  while (app.size() > 1 && app.back() == '/') app.pop_back();
  // The caller gets the normalized path back, "/opt/app/" having become "/opt/app"; a lone "/" is
  // kept.
  aOptions->mAppDir = app;
  sPrepared.mOptions = *aOptions;
  sPrepared.mProfileDir = aProfileDir;
  sPrepared.mComponentsDir = aComponentsDir;
  sPrepared.mPrefs = aPrefs;
  sPrepared.mPrepared = true;
  // Must precede the first NS_IpcHasConnections call, which takes the connection over.
  if (aOptions->mProcessType != kIpcParentProcessType) NS_IpcSetStartupConnection(aOptions->mIpcFd);
  return true;
}

int NS_HostRunChild() {
  // Without a connection there is nobody to serve: the parent is gone already (or the
  // connection failed, which the IPC layer has logged).
  if (!NS_IpcHasConnections()) {
    HOST_LOG(nsLogLevel::Debug, "the child host has no connection to its parent and leaves");
    return 0;
  }
  // Runs the main thread's events, which serve the parent, until the last connection is gone; that
  // is how a child host normally ends.
  NS_SpinEventLoopUntil([] { return !NS_IpcHasConnections(); });
  return 0;
}
