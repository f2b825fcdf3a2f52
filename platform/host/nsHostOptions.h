// The host's command line.
#ifndef nsHostOptions_h
#define nsHostOptions_h

#include <string>
#include <vector>

// What the command line asked for. Paths are as given; the host makes them absolute.
struct nsHostOptions {
  std::string mComponentsDir;          // --components DIR
  std::string mProfileDir;             // --profile DIR
  std::vector<std::string> mPrefs;     // --pref name=value, in order
  std::string mWorkspaceDir;           // --workspace DIR, for the main job
  bool mList = false;                  // --list
  bool mHelp = false;                  // --help
  std::string mVerb;                   // the first argument that is no option: a verb's name
  std::vector<std::string> mVerbArgs;  // everything after the verb's name, for the verb
};

// Reads aArgs (without the program name) into aOptions, which holds the defaults on entry.
// Options take their value as the next argument or after "=". False with a message in aError for
// an unknown option, a missing value or a pref without "name=". The first argument that does not
// start with "-" names a verb; it and everything after it are the verb's, never the host's.
bool NS_ParseHostOptions(const std::vector<std::string>& aArgs, nsHostOptions* aOptions, std::string* aError);

// The usage text of the global options.
const char* NS_HostUsage();

#endif
