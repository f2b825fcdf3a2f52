// Writes compound files of a chosen shape for the storage tests and the benchmark.
#ifndef CompoundFixture_h
#define CompoundFixture_h

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qoztest {

// One entry below the root. Stream bytes are `data` when it is not empty, otherwise `size`
// bytes of PatternByte(seed, offset), made while writing so that big files need no memory.
struct FixtureEntry {
  std::u16string name;
  uint8_t type = 2;  // 1 storage, 2 stream
  int parent = -1;   // index of the parent storage in the entry list; -1 is the root
  std::string data;
  uint64_t size = 0;
  uint32_t seed = 0;
  std::array<uint8_t, 16> classId{};
  uint32_t stateBits = 0;
  uint64_t creationTime = 0;
  uint64_t modificationTime = 0;
};

struct FixtureOptions {
  uint16_t majorVersion = 3;  // 3: 512-byte sectors; 4: 4096-byte sectors
  // Siblings are linked in descending byte order instead of the format's (length, then
  // case-blind) order, as a writer with another idea of the order would.
  bool foreignSiblingOrder = false;
  std::array<uint8_t, 16> rootClassId{};
  uint64_t rootModificationTime = 0;
};

// Where the writer put things, for tests that damage a file on purpose.
struct FixtureLayout {
  uint32_t sectorSize = 0;
  std::vector<uint32_t> fatSectors;
  std::vector<uint32_t> difatSectors;
  uint32_t firstDirectorySector = 0;
  uint32_t directorySectors = 0;
  uint32_t firstMiniFatSector = 0;
  uint32_t miniStreamStart = 0;
  std::vector<uint32_t> entryStart;  // per directory entry (0 = root): first sector or small block
  uint64_t fileSize = 0;
  uint64_t sectorOffset(uint32_t aSector) const { return (uint64_t(aSector) + 1) * sectorSize; }
};

uint8_t PatternByte(uint32_t aSeed, uint64_t aOffset);
// The stream bytes of an entry, as written.
std::string EntryBytes(const FixtureEntry& aEntry);
uint64_t EntrySize(const FixtureEntry& aEntry);

// Writes a complete, sound compound file; false when the file cannot be written.
bool WriteCompoundFile(const std::string& aPath, const std::vector<FixtureEntry>& aEntries,
                       const FixtureOptions& aOptions = FixtureOptions(), FixtureLayout* aLayout = nullptr);

// The streams of a small word-processing file: "\x01CompObj" (114 bytes, below the cutoff),
// "\x05DocumentSummaryInformation", "\x05SummaryInformation" and "WordDocument" (4096 bytes,
// exactly the cutoff) and "1Table" (6438 bytes), for tests that edit a file of that shape.
std::vector<FixtureEntry> WordShapedEntries();

}  // namespace qoztest

#endif
