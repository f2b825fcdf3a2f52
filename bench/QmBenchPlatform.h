// The platform around a benchmark program: started with a fresh profile folder, stopped at the
// end of the scope; and the setup that several benchmarks share.
#ifndef QmBenchPlatform_h
#define QmBenchPlatform_h

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOService.h"
#include "nsIResProtocolHandler.h"
#include "nsIURI.h"
#include "nsNetCID.h"
#include "nsNetUtil.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

class QmBenchPlatform {
 public:
  explicit QmBenchPlatform(const char* aComponentsDir = nullptr) {
    nsPlatformOptions options;
    options.componentsDir = aComponentsDir;
    options.profileDir = mProfile.path().c_str();
    options.sendStartupNotifications = false;
    mStarted = NS_SUCCEEDED(NS_InitPlatform(options));
    if (!mStarted) std::fprintf(stderr, "the platform did not start\n");
  }
  ~QmBenchPlatform() {
    if (mStarted) NS_ShutdownPlatform();
  }
  QmBenchPlatform(const QmBenchPlatform&) = delete;
  QmBenchPlatform& operator=(const QmBenchPlatform&) = delete;

  bool Started() const { return mStarted; }

 private:
  qmtest::TempDir mProfile;  // outlives the platform: declared first, destroyed last
  bool mStarted = false;
};

// The file URL of a local folder ("file:///path/"), as workspaces and mount records name one.
inline nsresult QmBenchFolderSpec(const std::string& aPath, nsACString& aSpec) {
  nsCOMPtr<nsIFileProtocolHandler> files;
  nsresult rv = NS_GetFileProtocolHandler(getter_AddRefs(files));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFile> folder;
  rv = NS_NewNativeLocalFile(nsDependentCString(aPath.c_str()), true, getter_AddRefs(folder));
  if (NS_FAILED(rv)) return rv;
  return files->GetURLSpecFromDir(folder, aSpec);
}

inline std::string QmBenchFolderURL(const std::string& aPath) {
  nsCString spec;
  QmBenchFolderSpec(aPath, spec);
  return std::string(spec.get(), spec.Length());
}

// The platform as the application runs: a folder of this run holds the profile, the
// application's resources ("resource://app/", from "app") and an empty fonts folder (WINDIR,
// from "windows"); the components are loaded from aComponentsDir. Stopped at the end of the
// scope, before the folder goes.
class QmBenchApplication {
 public:
  explicit QmBenchApplication(const char* aComponentsDir) {
    namespace fs = std::filesystem;
    fs::create_directories(mDir / "profile");
    fs::create_directories(mDir / "app/res");
    fs::create_directories(mDir / "windows/Fonts");
    setenv("WINDIR", (mDir / "windows").c_str(), 1);
    const std::string profile = mDir / "profile";
    nsPlatformOptions options;
    options.componentsDir = aComponentsDir;
    options.profileDir = profile.c_str();
    options.sendStartupNotifications = false;
    mStarted = NS_SUCCEEDED(NS_InitPlatform(options));
    if (!mStarted) {
      std::fprintf(stderr, "the platform did not start\n");
      return;
    }
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    nsCOMPtr<nsIProtocolHandler> handler;
    if (io) io->GetProtocolHandler("resource", getter_AddRefs(handler));
    nsCOMPtr<nsIResProtocolHandler> resources = do_QueryInterface(handler);
    nsCOMPtr<nsIURI> app;
    const std::string appURL = QmBenchFolderURL(mDir / "app");
    if (io) io->NewURI(nsDependentCString(appURL.c_str()), nullptr, nullptr, getter_AddRefs(app));
    if (resources && app) resources->SetSubstitution(NS_LITERAL_CSTRING("app"), app);
  }
  ~QmBenchApplication() {
    if (mStarted) NS_ShutdownPlatform();
  }
  QmBenchApplication(const QmBenchApplication&) = delete;
  QmBenchApplication& operator=(const QmBenchApplication&) = delete;

  bool Started() const { return mStarted; }
  // The run's folder, for the benchmark's own files beside the application's.
  qmtest::TempDir& Dir() { return mDir; }

 private:
  qmtest::TempDir mDir;  // outlives the platform: declared first, destroyed last
  bool mStarted = false;
};

// An event that only counts its runs, for measuring what carries events.
class QmBenchCountingRunnable final : public nsRunnable {
 public:
  explicit QmBenchCountingRunnable(std::atomic<int>* aCount) : mCount(aCount) {}
  NS_IMETHOD Run() override {
    mCount->fetch_add(1, std::memory_order_relaxed);
    return NS_OK;
  }

 private:
  std::atomic<int>* mCount;
};

// What a benchmark's main adds to the runs; every part may be left out.
struct QmBenchMainOptions {
  const char* componentsDir = nullptr;               // the components to load, none when null
  benchmark::BenchmarkReporter* reporter = nullptr;  // the console's when null
  std::function<bool()> beforeRuns;                  // with the platform up; false ends with 1
  std::function<void()> afterRuns;                   // before the platform stops
};

// The main of a benchmark over the platform: the arguments, the platform, the runs. What the
// benchmarks kept between runs is dropped in afterRuns, while the platform still stands, and a
// reporter's figures are printed there.
inline int QmBenchMain(int argc, char** argv, const QmBenchMainOptions& aOptions = {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  QmBenchPlatform platform(aOptions.componentsDir);
  if (!platform.Started()) return 1;
  if (aOptions.beforeRuns && !aOptions.beforeRuns()) return 1;
  benchmark::RunSpecifiedBenchmarks(aOptions.reporter);
  benchmark::Shutdown();
  if (aOptions.afterRuns) aOptions.afterRuns();
  return 0;
}

// This process's resident set, in bytes.
inline long QmBenchResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// The number that a fresh copy of this program prints when run with aArgs (aArgs[0] is the name
// it runs under), or -1 when the copy fails: for a figure such as a peak, which one run must
// measure alone, without the heap or high-water mark of the runs before it.
inline double QmBenchNumberFromCopy(const std::vector<std::string>& aArgs) {
  std::vector<char*> argv;
  for (const std::string& arg : aArgs) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(fds[1]);
  char text[64] = {};
  ssize_t n = read(fds[0], text, sizeof(text) - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::atof(text) : -1;
}

#endif
