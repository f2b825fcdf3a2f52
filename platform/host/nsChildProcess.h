// The host's process roles: the application folder, the child host that the parent starts for
// the indexer, and the child host's side of that connection.
#ifndef nsChildProcess_h
#define nsChildProcess_h

#include <cstdint>
#include <string>
#include <vector>

#include "nsError.h"

// The part of the command line this file owns.
struct nsHostProcessOptions {
  std::string mAppDir;        // --app DIR: the application folder, the "resource" root "app"
  uint32_t mProcessType = 0;  // --process-type N: 0 the parent, 2 the indexer's child host
  int mIpcFd = -1;            // --ipc-fd N: a child host's connection to its parent
};

// Takes --app, --process-type and --ipc-fd (value as the next argument or after "=") out of
// aArgs, leaving the rest for NS_ParseHostOptions. False with a message in aError for a missing
// or malformed value, a process type other than 0 and 2, a child without its connection or a
// parent given one.
bool NS_HostTakeProcessOptions(std::vector<std::string>* aArgs, nsHostProcessOptions* aOptions, std::string* aError);

// The usage lines of these options.
const char* NS_HostProcessUsage();

// Before NS_InitPlatform, with absolute profile and components folders: makes the application
// folder absolute (creating it when it is aDefaultAppDir; another must exist) and remembers
// what the platform's start-up needs. At "app-startup" the host then maps "resource://app/" onto aOptions.mAppDir and, in the parent
// with the pref "talvo.ipc.nsIIndexkeeperManager.enable" on, starts this executable again as
// the child host of type 2 with the same profile, components, application folder and prefs. A
// child host hands its connection to the IPC layer here, so that start-up notifications already
// reach the parent. False with a message in aError for an application folder that is no folder, or
// for a connection descriptor that is not open. Main thread.
bool NS_HostPrepareProcess(nsHostProcessOptions* aOptions, const std::string& aDefaultAppDir,
                           const std::string& aProfileDir, const std::string& aComponentsDir,
                           const std::vector<std::string>& aPrefs, std::string* aError);

// A child host's main job, after NS_InitPlatform: runs the main loop until the parent's
// connection ends (the parent closes it at its shutdown, or dies). Answers the exit code.
int NS_HostRunChild();

#endif
