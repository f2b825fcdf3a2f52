// Compound files of any bytes: open, list, and read every stream to its end.
#include <cstdio>
#include <cstdlib>

#include "CompoundStorage.h"
#include "CompoundStream.h"
#include "FuzzSupport.h"
#include "QmTestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (!qmfuzz::EnsurePlatform()) std::abort();
  const std::string path = qmfuzz::ScratchDir() + "/input.cfb";
  qmtest::WriteFile(path, std::string(reinterpret_cast<const char*>(aData), aSize));
  CompoundStorage storage(path);
  if (!storage.open(false)) return 0;
  char buffer[4096];
  for (const CompoundEntryInfo& entry : storage.list()) {
    if (entry.type != 2) continue;
    CompoundStream stream(storage, entry.path);
    if (NS_FAILED(stream.status())) continue;
    // Each read either moves on or ends the stream; a stream can hold at most 4 GiB.
    uint64_t total = 0;
    for (;;) {
      uint32_t got = 0;
      if (NS_FAILED(stream.read(buffer, sizeof(buffer), &got)) || got == 0) break;
      total += got;
      if (total > (uint64_t(1) << 32)) std::abort();
    }
  }
  return 0;
}
