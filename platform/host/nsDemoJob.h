// The host's main job: a workspace opened through the application service, its mount points
// printed, the workspace closed again.
#ifndef nsDemoJob_h
#define nsDemoJob_h

#include <cstdio>
#include <string>

// Gives the process a WINDIR when it has none, before the platform starts: the application
// service mounts "Fonts" under WINDIR as the system fonts folder, so WINDIR becomes the folder
// "windows" of aProfileDir with "Fonts" a symbolic link to the system's fonts folder. A WINDIR
// already set is kept. Failures leave WINDIR unset (the service then starts without the fonts
// mount point). Main thread, before NS_InitPlatform.
void NS_HostEnsureWindowsFolder(const std::string& aProfileDir);

// Runs the job on the main thread of a started platform: OpenWorkspace ("example", the file URL
// of aWorkspaceDir), spinning the main loop until its listener answers; every mount-point record
// of the service written to aOut (each record's keys and values, one per line); every registered
// demo step (nsHostVerbs.h) in order, the first failing one ending the job; CloseWorkspace,
// again waiting for its listener. Answers the exit code: 0, or 1 after a line with the failing
// step and its code on aErr. A listener that does not answer within a minute counts as failed.
int NS_HostRunDemoJob(const std::string& aWorkspaceDir, const std::string& aProfileDir, FILE* aOut, FILE* aErr);

#endif
