// Parsing of the host's command line.
#include "nsHostOptions.h"

const char* NS_HostUsage() {
  return "usage: quillmark-host [--components DIR] [--profile DIR] [--pref NAME=VALUE]...\n"
         "                      [--workspace DIR] [--list] [VERB ARGS...]\n"
         "  --components DIR   folder of the component libraries to load (default: the build's)\n"
         "  --profile DIR      profile folder, created when missing (default: the build's \"profile\")\n"
         "  --pref NAME=VALUE  sets a pref before start-up: true/false, a 32-bit integer, else text\n"
         "  --workspace DIR    the workspace the main job opens\n"
         "  --list             lists the loaded modules, their classes, contracts and categories\n"
         "The log level comes from QM_LOG_LEVEL (debug, warn, error, off; default warn).\n";
}

bool NS_ParseHostOptions(const std::vector<std::string>& aArgs, nsHostOptions* aOptions, std::string* aError) {
  for (size_t i = 0; i < aArgs.size(); ++i) {
    std::string arg = aArgs[i];
    if (arg.empty() || arg[0] != '-') {
      aOptions->mVerb = arg;
      aOptions->mVerbArgs.assign(aArgs.begin() + i + 1, aArgs.end());
      if (arg.empty()) {
        *aError = "an empty argument is no verb";
        return false;
      }
      return true;
    }
    std::string value;
    bool hasInlineValue = false;
    size_t eq = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasInlineValue = true;
    }
    auto takeValue = [&](std::string* aOut) {
      if (hasInlineValue) {
        *aOut = value;
      } else if (i + 1 < aArgs.size()) {
        *aOut = aArgs[++i];
      } else {
        *aError = "the option " + arg + " needs a value";
        return false;
      }
      if (aOut->empty()) {
        *aError = "the option " + arg + " needs a value";
        return false;
      }
      return true;
    };
    if (arg == "--components") {
      if (!takeValue(&aOptions->mComponentsDir)) return false;
    } else if (arg == "--profile") {
      if (!takeValue(&aOptions->mProfileDir)) return false;
    } else if (arg == "--workspace") {
      if (!takeValue(&aOptions->mWorkspaceDir)) return false;
    } else if (arg == "--pref") {
      std::string pref;
      if (!takeValue(&pref)) return false;
      size_t sep = pref.find('=');
      if (sep == std::string::npos || sep == 0) {
        *aError = "a pref is NAME=VALUE, not \"" + pref + "\"";
        return false;
      }
      aOptions->mPrefs.push_back(pref);
    } else if (arg == "--list" && !hasInlineValue) {
      aOptions->mList = true;
    } else if ((arg == "--help" || arg == "-h") && !hasInlineValue) {
      aOptions->mHelp = true;
    } else {
      *aError = "unknown option \"" + aArgs[i] + "\"";
      return false;
    }
  }
  return true;
}
