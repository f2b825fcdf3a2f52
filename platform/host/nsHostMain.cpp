// quillmark-host: sets up the profile, starts the platform, runs the command on the main loop.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "nsChildProcess.h"
#include "nsDemoJob.h"
#include "nsHostCommands.h"
#include "nsHostOptions.h"
#include "nsHostVerbs.h"
#include "nsOSUtils.h"
#include "nsIObserverService.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

std::string Absolute(const std::string& aPath) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(aPath, ec);
  return ec ? aPath : path.lexically_normal().string();
}

// Script asks for the home folder through USERPROFILE; a Linux session names it in HOME, so the
// host fills USERPROFILE in when it is unset (before any thread starts).
void EnsureUserProfile() {
  if (std::getenv("USERPROFILE")) return;
  nsCOMPtr<nsIFile> home;
  nsCString path;
  if (NS_FAILED(NS_OSGetHomeDir(getter_AddRefs(home))) || NS_FAILED(home->GetNativePath(path))) return;
  setenv("USERPROFILE", path.get(), 1);
}

// Tells the services that the application is quitting while everything still runs, so that
// they stop their work (the indexer its databases) before the platform goes down.
void NotifyQuitApplication() {
  nsCOMPtr<nsIObserverService> observers = do_GetService("@talvo/observer-service;1");
  if (observers) observers->NotifyObservers(nullptr, "quit-application", nullptr);
}

// Whether files can be made in aFolder: tried for real, since permission bits say nothing of a
// read-only mount (or of what root may do).
bool CanWriteIn(const std::string& aFolder, int* aError) {
  std::string probe = aFolder + "/.quillmark-host-XXXXXX";
  std::vector<char> name(probe.begin(), probe.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    *aError = errno;
    return false;
  }
  close(fd);
  unlink(name.data());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  nsHostOptions options;
  options.mComponentsDir = QM_DEFAULT_COMPONENTS_DIR;
  options.mProfileDir = QM_DEFAULT_PROFILE_DIR;
  std::string error;
  std::vector<std::string> args(argv + 1, argv + argc);
  nsHostProcessOptions process;
  process.mAppDir = QM_DEFAULT_APP_DIR;
  if (!NS_HostTakeProcessOptions(&args, &process, &error) || !NS_ParseHostOptions(args, &options, &error)) {
    std::fprintf(stderr, "quillmark-host: %s\n%s%s", error.c_str(), NS_HostUsage(), NS_HostProcessUsage());
    return 2;
  }
  if (options.mHelp) {
    std::fputs(NS_HostUsage(), stdout);
    std::fputs(NS_HostProcessUsage(), stdout);
    std::fputs("verbs:\n", stdout);
    for (const nsHostVerb* verb : NS_GetHostVerbs()) std::printf("  %-34s %s\n", verb->mUsage, verb->mSummary);
    return 0;
  }
  const nsHostVerb* verb = nullptr;
  if (!options.mVerb.empty()) {
    verb = NS_FindHostVerb(options.mVerb);
    if (!verb) {
      std::fprintf(stderr, "quillmark-host: unknown verb \"%s\" (--help lists them)\n", options.mVerb.c_str());
      return 2;
    }
  }

  std::string profile = Absolute(options.mProfileDir);
  std::error_code ec;
  std::filesystem::create_directories(profile, ec);
  if (ec || !std::filesystem::is_directory(profile, ec)) {
    std::fprintf(stderr, "quillmark-host: cannot make the profile folder \"%s\"\n", profile.c_str());
    return 1;
  }
  int writeError = 0;
  if (!CanWriteIn(profile, &writeError)) {
    std::fprintf(stderr, "quillmark-host: the profile folder \"%s\" is not writable: %s\n", profile.c_str(),
                 std::strerror(writeError));
    return 1;
  }
  std::string components = Absolute(options.mComponentsDir);
  if (!options.mWorkspaceDir.empty()) {
    options.mWorkspaceDir = Absolute(options.mWorkspaceDir);
    struct stat st;
    const char* workspace = options.mWorkspaceDir.c_str();
    if (stat(workspace, &st) != 0 && errno == EACCES) {
      std::fprintf(stderr, "quillmark-host: the workspace \"%s\" cannot be reached: %s\n", workspace,
                   std::strerror(EACCES));
      return 2;
    }
    if (!std::filesystem::is_directory(options.mWorkspaceDir, ec)) {
      std::fprintf(stderr, "quillmark-host: the workspace \"%s\" is not a folder\n", workspace);
      return 2;
    }
    if (access(workspace, R_OK | X_OK) != 0) {
      std::fprintf(stderr, "quillmark-host: the workspace \"%s\" cannot be read: %s\n", workspace,
                   std::strerror(errno));
      return 2;
    }
  }

  if (!NS_HostPrepareProcess(&process, QM_DEFAULT_APP_DIR, profile, components, options.mPrefs, &error)) {
    std::fprintf(stderr, "quillmark-host: %s\n", error.c_str());
    return 2;
  }

  std::vector<const char*> prefs;
  for (const auto& p : options.mPrefs) prefs.push_back(p.c_str());
  prefs.push_back(nullptr);

  NS_HostEnsureWindowsFolder(profile);
  EnsureUserProfile();

  nsPlatformOptions platform;
  platform.componentsDir = components.c_str();
  platform.profileDir = profile.c_str();
  platform.prefs = prefs.data();
  platform.processType = process.mProcessType;
  nsresult rv = NS_InitPlatform(platform);
  if (NS_FAILED(rv)) {
    std::fprintf(stderr, "quillmark-host: the platform did not start: %s\n", NS_ErrorName(rv));
    return 1;
  }
  if (process.mProcessType != 0) {
    // A child host serves its parent until the parent closes the connection.
    int childExit = NS_HostRunChild();
    NotifyQuitApplication();
    NS_ShutdownPlatform();
    return childExit;
  }

  // The command runs as an event of the main loop, as the main job will: start-up work that
  // services posted to the main thread runs before it.
  bool done = false;
  int exitCode = 0;
  rv = NS_DispatchToMainThread(NS_NewRunnableFunction([&] {
    if (verb) {
      nsHostVerbContext context;
      context.mArgs = options.mVerbArgs;
      context.mProfileDir = profile;
      context.mComponentsDir = components;
      exitCode = verb->mRun(context);
      std::fflush(stdout);
      done = true;
      return;
    }
    if (!options.mWorkspaceDir.empty() && !options.mList) {
      exitCode = NS_HostRunDemoJob(options.mWorkspaceDir, profile, stdout, stderr);
      done = true;
      return;
    }
    std::string out;
    NS_HostListModules(&out);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    done = true;
  }));
  if (NS_FAILED(rv)) {
    std::fprintf(stderr, "quillmark-host: cannot run the command: %s\n", NS_ErrorName(rv));
    exitCode = 1;
  } else {
    NS_SpinEventLoopUntil([&] { return done; });
  }

  NotifyQuitApplication();
  NS_ShutdownPlatform();
  return exitCode;
}
