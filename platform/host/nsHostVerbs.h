// The host's verbs and the main job's steps: each capability registers its own from its own file.
//
// A verb is one command of the host (`quillmark-host xmp FILE...`): the global options come
// first, then the verb's name, then everything the verb reads itself. A demo step is one part of
// the main job (`quillmark-host --workspace DIR`), run in order while the example workspace is
// open. Both run on the main thread of a started platform, with its main loop free to spin.
// Registration happens during static initialisation of the host program, so a file under
// verbs/ or demo/ needs nothing but its NS_HOST_VERB or NS_HOST_DEMO_STEP line.
#ifndef nsHostVerbs_h
#define nsHostVerbs_h

#include <cstdio>
#include <string>
#include <vector>

class nsIQuillmarkService;

// What a verb gets: its own arguments (after its name), the host's folders, the output streams.
struct nsHostVerbContext {
  std::vector<std::string> mArgs;
  std::string mProfileDir;
  std::string mComponentsDir;
  FILE* mOut = stdout;
  FILE* mErr = stderr;
};

// A verb answers the process's exit code: 0 done, 1 failed while working, 2 bad arguments. Bad
// input gets one line on mErr that names the verb.
using nsHostVerbRun = int (*)(const nsHostVerbContext& aContext);

struct nsHostVerb {
  const char* mName;     // "xmp"
  const char* mUsage;    // "xmp FILE..."
  const char* mSummary;  // one line for --help
  nsHostVerbRun mRun;
};

// Adds a verb; a second one of the same name is refused (false). Static initialisation only.
bool NS_RegisterHostVerb(const nsHostVerb& aVerb);
// The verb of that name, or null.
const nsHostVerb* NS_FindHostVerb(const std::string& aName);
// Every verb, sorted by name.
std::vector<const nsHostVerb*> NS_GetHostVerbs();

// What a demo step gets while the workspace is open.
struct nsHostDemoContext {
  nsIQuillmarkService* mService = nullptr;  // the application service
  std::string mWorkspaceName;               // "example"
  std::string mWorkspaceDir;                // the copy's folder on disk, absolute
  std::string mWorkspaceIOPath;             // "/workspaces/example/"
  std::string mProfileDir;
  FILE* mOut = stdout;
  FILE* mErr = stderr;
};

// A step answers 0 or the job's exit code after one line on mErr naming what failed.
using nsHostDemoStepRun = int (*)(const nsHostDemoContext& aContext);

struct nsHostDemoStep {
  int mOrder;          // steps run in ascending order (ties in name order)
  const char* mName;   // "identifiers"
  nsHostDemoStepRun mRun;
};

bool NS_RegisterHostDemoStep(const nsHostDemoStep& aStep);
// Every step in the order the job runs them.
std::vector<const nsHostDemoStep*> NS_GetHostDemoSteps();

#define NS_HOST_VERB_CONCAT2(a, b) a##b
#define NS_HOST_VERB_CONCAT(a, b) NS_HOST_VERB_CONCAT2(a, b)

// NS_HOST_VERB("xmp", "xmp FILE...", "prints each file's metadata", RunXmp);
#define NS_HOST_VERB(aName, aUsage, aSummary, aRun)                                      \
  static const bool NS_HOST_VERB_CONCAT(sHostVerbRegistered_, __LINE__) [[maybe_unused]] = \
      NS_RegisterHostVerb(nsHostVerb{aName, aUsage, aSummary, aRun})

// NS_HOST_DEMO_STEP(200, "identifiers", RunIdentifiersStep);
#define NS_HOST_DEMO_STEP(aOrder, aName, aRun)                                               \
  static const bool NS_HOST_VERB_CONCAT(sHostDemoStepRegistered_, __LINE__) [[maybe_unused]] = \
      NS_RegisterHostDemoStep(nsHostDemoStep{aOrder, aName, aRun})

#endif
