// The platform around a benchmark program: started with a fresh profile folder, stopped at the
// end of the scope; and the setup that several benchmarks share.
#ifndef QmBenchPlatform_h
#define QmBenchPlatform_h

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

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

// The main of a benchmark over the bare platform: the arguments, the platform, the runs. What the
// benchmarks keep between runs is dropped in aAfterRuns, while the platform still stands.
inline int QmBenchMain(int argc, char** argv, const std::function<void()>& aAfterRuns = nullptr) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  QmBenchPlatform platform;
  if (!platform.Started()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (aAfterRuns) aAfterRuns();
  return 0;
}

#endif
