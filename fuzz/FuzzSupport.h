// What the fuzz targets share: the platform started once per process, and a scratch folder.
#ifndef FuzzSupport_h
#define FuzzSupport_h

#include <cstddef>
#include <cstdint>
#include <string>

namespace qmfuzz {

// Starts the platform the first time (with a fresh profile folder; no component libraries, the
// targets need only the platform's own services) and keeps it until the process ends; false when
// it did not start.
bool EnsurePlatform();

// A folder of this process for the files a target writes its input to.
const std::string& ScratchDir();

}  // namespace qmfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize);

#endif
