// A plain compound-file writer: every table and stream laid out contiguously in one pass.
#include "CompoundFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace qoztest {

namespace {

constexpr uint32_t kFree = 0xFFFFFFFFu;
constexpr uint32_t kEnd = 0xFFFFFFFEu;
constexpr uint32_t kFat = 0xFFFFFFFDu;
constexpr uint32_t kDifat = 0xFFFFFFFCu;

void Put16(uint8_t* aPtr, uint16_t aValue) {
  aPtr[0] = uint8_t(aValue);
  aPtr[1] = uint8_t(aValue >> 8);
}
void Put32(uint8_t* aPtr, uint32_t aValue) {
  for (int i = 0; i < 4; ++i) aPtr[i] = uint8_t(aValue >> (8 * i));
}
void Put64(uint8_t* aPtr, uint64_t aValue) {
  Put32(aPtr, uint32_t(aValue));
  Put32(aPtr + 4, uint32_t(aValue >> 32));
}
uint64_t CeilDiv(uint64_t aValue, uint64_t aBy) { return (aValue + aBy - 1) / aBy; }

// The format's sibling order: shorter names first, then by upper-cased UTF-16 units.
bool NameLess(const std::u16string& aLeft, const std::u16string& aRight) {
  if (aLeft.size() != aRight.size()) return aLeft.size() < aRight.size();
  for (size_t i = 0; i < aLeft.size(); ++i) {
    char16_t l = aLeft[i], r = aRight[i];
    if (l >= u'a' && l <= u'z') l -= 32;
    if (r >= u'a' && r <= u'z') r -= 32;
    if (l != r) return l < r;
  }
  return false;
}

class Writer {
 public:
  explicit Writer(int aFd) : mFd(aFd) {}
  ~Writer() { flush(); }
  void put(const void* aData, size_t aLength) {
    const auto* data = static_cast<const uint8_t*>(aData);
    while (aLength) {
      size_t n = std::min(aLength, kChunk - mBuffer.size());
      mBuffer.insert(mBuffer.end(), data, data + n);
      data += n;
      aLength -= n;
      if (mBuffer.size() == kChunk) flush();
    }
  }
  void pad(size_t aLength) {
    static const uint8_t kZeros[4096] = {};
    while (aLength) {
      size_t n = std::min(aLength, sizeof(kZeros));
      put(kZeros, n);
      aLength -= n;
    }
  }
  bool flush() {
    size_t done = 0;
    while (done < mBuffer.size()) {
      ssize_t n = ::write(mFd, mBuffer.data() + done, mBuffer.size() - done);
      if (n <= 0) {
        mOk = false;
        break;
      }
      done += size_t(n);
    }
    mBuffer.clear();
    return mOk;
  }
  bool ok() const { return mOk; }

 private:
  static constexpr size_t kChunk = 1 << 20;
  int mFd;
  std::vector<uint8_t> mBuffer;
  bool mOk = true;
};

}  // namespace

uint8_t PatternByte(uint32_t aSeed, uint64_t aOffset) {
  return uint8_t(aOffset * 131 + aSeed * 7 + (aOffset >> 9) * 17 + (aOffset >> 17));
}

uint64_t EntrySize(const FixtureEntry& aEntry) { return aEntry.data.empty() ? aEntry.size : aEntry.data.size(); }

std::string EntryBytes(const FixtureEntry& aEntry) {
  if (!aEntry.data.empty()) return aEntry.data;
  std::string out(size_t(aEntry.size), '\0');
  for (uint64_t i = 0; i < aEntry.size; ++i) out[size_t(i)] = char(PatternByte(aEntry.seed, i));
  return out;
}

bool WriteCompoundFile(const std::string& aPath, const std::vector<FixtureEntry>& aEntries,
                       const FixtureOptions& aOptions, FixtureLayout* aLayout) {
  const uint32_t shift = aOptions.majorVersion == 4 ? 12 : 9;
  const uint32_t sector = 1u << shift;
  const uint32_t perSector = sector / 4;
  const size_t count = aEntries.size() + 1;

  // Small streams first, in the mini stream, then the regular ones.
  std::vector<uint32_t> start(count, kEnd);
  uint64_t miniBlocks = 0;
  uint64_t bigSectors = 0;
  for (size_t i = 0; i < aEntries.size(); ++i) {
    const FixtureEntry& entry = aEntries[i];
    uint64_t size = EntrySize(entry);
    if (entry.type != 2 || size == 0) continue;
    if (size < 4096) {
      start[i + 1] = uint32_t(miniBlocks);
      miniBlocks += CeilDiv(size, 64);
    } else {
      bigSectors += CeilDiv(size, sector);
    }
  }
  const uint64_t miniSectors = CeilDiv(miniBlocks * 64, sector);
  const uint64_t miniFatSectors = CeilDiv(miniBlocks * 4, sector);
  const uint64_t directorySectors = CeilDiv(count * 128, sector);
  const uint64_t dataSectors = directorySectors + miniFatSectors + miniSectors + bigSectors;
  uint64_t fatSectors = 1, difatSectors = 0;
  for (;;) {
    difatSectors = fatSectors > 109 ? CeilDiv(fatSectors - 109, perSector - 1) : 0;
    uint64_t needed = CeilDiv(dataSectors + fatSectors + difatSectors, perSector);
    if (needed <= fatSectors) break;
    fatSectors = needed;
  }

  // Sector numbers, in file order: FAT, DIFAT, directory, MiniFAT, mini stream, streams.
  const uint32_t firstDifat = uint32_t(fatSectors);
  const uint32_t firstDirectory = uint32_t(fatSectors + difatSectors);
  const uint32_t firstMiniFat = uint32_t(firstDirectory + directorySectors);
  const uint32_t firstMini = uint32_t(firstMiniFat + miniFatSectors);
  uint32_t next = uint32_t(firstMini + miniSectors);
  for (size_t i = 0; i < aEntries.size(); ++i) {
    uint64_t size = EntrySize(aEntries[i]);
    if (aEntries[i].type == 2 && size >= 4096) {
      start[i + 1] = next;
      next += uint32_t(CeilDiv(size, sector));
    }
  }
  start[0] = miniSectors ? firstMini : kEnd;

  std::vector<uint32_t> fat(size_t(fatSectors * perSector), kFree);
  auto chain = [](std::vector<uint32_t>& aTable, uint32_t aFirst, uint64_t aLength) {
    for (uint64_t k = 0; k < aLength; ++k) aTable[aFirst + k] = k + 1 < aLength ? uint32_t(aFirst + k + 1) : kEnd;
  };
  for (uint32_t i = 0; i < fatSectors; ++i) fat[i] = kFat;
  for (uint32_t i = 0; i < difatSectors; ++i) fat[firstDifat + i] = kDifat;
  chain(fat, firstDirectory, directorySectors);
  chain(fat, firstMiniFat, miniFatSectors);
  chain(fat, firstMini, miniSectors);
  std::vector<uint32_t> miniFat(size_t(miniFatSectors * perSector), kFree);
  for (size_t i = 0; i < aEntries.size(); ++i) {
    uint64_t size = EntrySize(aEntries[i]);
    if (aEntries[i].type != 2 || size == 0) continue;
    if (size < 4096)
      chain(miniFat, start[i + 1], CeilDiv(size, 64));
    else
      chain(fat, start[i + 1], CeilDiv(size, sector));
  }

  // Directory: each storage's children as a balanced search tree.
  std::vector<uint8_t> directory(size_t(directorySectors * sector), 0);
  std::vector<std::vector<uint32_t>> children(count);
  for (size_t i = 0; i < aEntries.size(); ++i) children[aEntries[i].parent + 1].push_back(uint32_t(i + 1));
  std::vector<uint32_t> left(count, kFree), right(count, kFree), child(count, kFree);
  auto nameOf = [&](uint32_t aIndex) { return aEntries[aIndex - 1].name; };
  std::function<uint32_t(std::vector<uint32_t>&, size_t, size_t)> build =
      [&](std::vector<uint32_t>& aList, size_t aFrom, size_t aTo) -> uint32_t {
    if (aFrom >= aTo) return kFree;
    size_t mid = (aFrom + aTo) / 2;
    left[aList[mid]] = build(aList, aFrom, mid);
    right[aList[mid]] = build(aList, mid + 1, aTo);
    return aList[mid];
  };
  for (size_t parent = 0; parent < count; ++parent) {
    auto& list = children[parent];
    if (list.empty()) continue;
    if (aOptions.foreignSiblingOrder) {
      std::sort(list.begin(), list.end(), [&](uint32_t a, uint32_t b) { return nameOf(a) > nameOf(b); });
    } else {
      std::sort(list.begin(), list.end(), [&](uint32_t a, uint32_t b) { return NameLess(nameOf(a), nameOf(b)); });
    }
    child[parent] = build(list, 0, list.size());
  }
  for (size_t i = count; i < directory.size() / 128; ++i) {
    uint8_t* e = directory.data() + i * 128;
    Put32(e + 68, kFree);
    Put32(e + 72, kFree);
    Put32(e + 76, kFree);
  }
  for (size_t i = 0; i < count; ++i) {
    uint8_t* e = directory.data() + i * 128;
    std::u16string name = i == 0 ? u"Root Entry" : aEntries[i - 1].name;
    size_t units = std::min<size_t>(name.size(), 31);
    for (size_t k = 0; k < units; ++k) Put16(e + 2 * k, uint16_t(name[k]));
    Put16(e + 64, uint16_t(2 * units + 2));
    e[66] = i == 0 ? 5 : aEntries[i - 1].type;
    e[67] = 1;  // black
    Put32(e + 68, left[i]);
    Put32(e + 72, right[i]);
    Put32(e + 76, child[i]);
    const auto& classId = i == 0 ? aOptions.rootClassId : aEntries[i - 1].classId;
    std::memcpy(e + 80, classId.data(), 16);
    if (i > 0) {
      Put32(e + 96, aEntries[i - 1].stateBits);
      Put64(e + 100, aEntries[i - 1].creationTime);
      Put64(e + 108, aEntries[i - 1].modificationTime);
    } else {
      Put64(e + 108, aOptions.rootModificationTime);
    }
    bool stream = i > 0 && aEntries[i - 1].type == 2;
    Put32(e + 116, i == 0 ? start[0] : stream ? start[i] : 0);
    Put32(e + 120, uint32_t(i == 0 ? miniBlocks * 64 : stream ? EntrySize(aEntries[i - 1]) : 0));
  }

  uint8_t header[512] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  Put16(header + 24, 0x003E);
  Put16(header + 26, aOptions.majorVersion);
  Put16(header + 28, 0xFFFE);
  Put16(header + 30, uint16_t(shift));
  Put16(header + 32, 6);
  Put32(header + 40, aOptions.majorVersion == 4 ? uint32_t(directorySectors) : 0);
  Put32(header + 44, uint32_t(fatSectors));
  Put32(header + 48, firstDirectory);
  Put32(header + 56, 4096);
  Put32(header + 60, miniFatSectors ? firstMiniFat : kEnd);
  Put32(header + 64, uint32_t(miniFatSectors));
  Put32(header + 68, difatSectors ? firstDifat : kEnd);
  Put32(header + 72, uint32_t(difatSectors));
  for (uint32_t i = 0; i < 109; ++i) Put32(header + 76 + 4 * i, i < fatSectors ? i : kFree);

  int fd = ::open(aPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  {
    Writer out(fd);
    out.put(header, sizeof(header));
    out.pad(sector - sizeof(header));
    std::vector<uint8_t> bytes(sector);
    auto putTable = [&](const std::vector<uint32_t>& aTable) {
      for (size_t i = 0; i < aTable.size(); ++i) {
        Put32(bytes.data() + 4 * (i % perSector), aTable[i]);
        if (i % perSector == perSector - 1) out.put(bytes.data(), sector);
      }
    };
    putTable(fat);
    for (uint32_t d = 0; d < difatSectors; ++d) {
      for (uint32_t k = 0; k < perSector - 1; ++k) {
        uint64_t index = 109 + uint64_t(d) * (perSector - 1) + k;
        Put32(bytes.data() + 4 * k, index < fatSectors ? uint32_t(index) : kFree);
      }
      Put32(bytes.data() + sector - 4, d + 1 < difatSectors ? firstDifat + d + 1 : kEnd);
      out.put(bytes.data(), sector);
    }
    out.put(directory.data(), directory.size());
    putTable(miniFat);
    uint64_t miniWritten = 0;
    for (const FixtureEntry& entry : aEntries) {
      uint64_t size = EntrySize(entry);
      if (entry.type != 2 || size == 0 || size >= 4096) continue;
      std::string data = EntryBytes(entry);
      out.put(data.data(), data.size());
      out.pad(size_t(CeilDiv(size, 64) * 64 - size));
      miniWritten += CeilDiv(size, 64) * 64;
    }
    out.pad(size_t(miniSectors * sector - miniWritten));
    std::vector<uint8_t> chunk(1 << 20);
    for (const FixtureEntry& entry : aEntries) {
      uint64_t size = EntrySize(entry);
      if (entry.type != 2 || size < 4096) continue;
      if (!entry.data.empty()) {
        out.put(entry.data.data(), entry.data.size());
      } else {
        for (uint64_t offset = 0; offset < size; offset += chunk.size()) {
          size_t n = size_t(std::min<uint64_t>(chunk.size(), size - offset));
          for (size_t k = 0; k < n; ++k) chunk[k] = PatternByte(entry.seed, offset + k);
          out.put(chunk.data(), n);
        }
      }
      out.pad(size_t(CeilDiv(size, sector) * sector - size));
    }
    if (!out.flush()) {
      ::close(fd);
      return false;
    }
  }
  if (::close(fd) != 0) return false;

  if (aLayout) {
    aLayout->sectorSize = sector;
    aLayout->fatSectors.clear();
    for (uint32_t i = 0; i < fatSectors; ++i) aLayout->fatSectors.push_back(i);
    aLayout->difatSectors.clear();
    for (uint32_t i = 0; i < difatSectors; ++i) aLayout->difatSectors.push_back(firstDifat + i);
    aLayout->firstDirectorySector = firstDirectory;
    aLayout->directorySectors = uint32_t(directorySectors);
    aLayout->firstMiniFatSector = miniFatSectors ? firstMiniFat : kEnd;
    aLayout->miniStreamStart = start[0];
    aLayout->entryStart = start;
    aLayout->fileSize = (uint64_t(next) + 1) * sector;
  }
  return true;
}

std::vector<FixtureEntry> WordShapedEntries() {
  struct Shape {
    const char16_t* name;
    uint64_t size;
  } shapes[] = {{u"\x01" u"CompObj", 114},
                {u"\x05" u"DocumentSummaryInformation", 4096},
                {u"\x05" u"SummaryInformation", 4096},
                {u"1Table", 6438},
                {u"WordDocument", 4096}};
  std::vector<FixtureEntry> entries;
  uint32_t seed = 1;
  for (const Shape& shape : shapes) {
    FixtureEntry entry;
    entry.name = shape.name;
    entry.size = shape.size;
    entry.seed = seed;
    entries.push_back(entry);
    ++seed;
  }
  return entries;
}

}  // namespace qoztest
