// The platform for fuzz targets, started on first use and stopped when the process ends.
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "QmTestSupport.h"
#include "nsPlatform.h"

namespace qmfuzz {

namespace {

// Stopped by its destructor at exit, after the last input, so that leak checking sees a
// platform that shut down cleanly.
class FuzzPlatform {
 public:
  FuzzPlatform() {
    // The targets feed broken input on purpose: their failure lines are not news.
    setenv("QM_LOG_LEVEL", "off", 0);
    nsPlatformOptions options;
    options.profileDir = mProfile.path().c_str();
    options.sendStartupNotifications = false;
    mStarted = NS_SUCCEEDED(NS_InitPlatform(options));
    if (!mStarted) std::fprintf(stderr, "the platform did not start\n");
  }
  ~FuzzPlatform() {
    if (mStarted) NS_ShutdownPlatform();
  }
  bool mStarted = false;
  qmtest::TempDir mScratch;

 private:
  qmtest::TempDir mProfile;
};

FuzzPlatform& Platform() {
  static FuzzPlatform sPlatform;
  return sPlatform;
}

}  // namespace

bool EnsurePlatform() { return Platform().mStarted; }

const std::string& ScratchDir() { return Platform().mScratch.path(); }

}  // namespace qmfuzz
