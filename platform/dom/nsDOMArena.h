// Block memory for the nodes one parse makes and for their characters.
#ifndef nsDOMArena_h
#define nsDOMArena_h

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "nscore.h"

// A parse makes its nodes, and the characters of their text and attribute values, here rather
// than one heap block each: making and freeing a large document is then a matter of a few large
// blocks. Nothing made here is given back on its own; each node made here counts once, the
// parser holds one count while it runs, and the blocks go when the last count does. A node that
// outlives its document, or moves to another one, keeps the blocks of its parse alive with it.
//
// Made by the parser on the document's thread; the count is atomic like every platform count,
// the blocks are only touched by the thread making nodes.
class nsDOMArena final {
 public:
  nsDOMArena() = default;
  nsDOMArena(const nsDOMArena&) = delete;
  nsDOMArena& operator=(const nsDOMArena&) = delete;

  MozExternalRefCountType AddRef() { return mRefCnt.fetch_add(1, std::memory_order_relaxed) + 1; }
  MozExternalRefCountType Release() {
    nsrefcnt count = mRefCnt.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete this;
    return count;
  }

  // Memory for an object of aSize bytes, aligned for any node.
  void* Allocate(size_t aSize);
  // Room for aCount characters; the unused end of the last room can be given back.
  char16_t* AllocateChars(size_t aCount) {
    return static_cast<char16_t*>(AllocateAligned(aCount * sizeof(char16_t), alignof(char16_t)));
  }
  // Gives back the end of the last allocation, which was made for aOldCount characters and keeps
  // aNewCount.
  void ShrinkLastChars(char16_t* aChars, size_t aOldCount, size_t aNewCount) {
    if (reinterpret_cast<char*>(aChars + aOldCount) == mCursor) mCursor = reinterpret_cast<char*>(aChars + aNewCount);
  }

  // A node of class T made in this arena, holding a count on it. T derives from nsNode.
  template <class T, class... Args>
  T* Make(Args&&... aArgs) {
    static_assert(alignof(T) <= kAlign, "nodes are aligned to kAlign");
    T* node = new (Allocate(sizeof(T))) T(std::forward<Args>(aArgs)...);
    node->SetArena(this);
    return node;
  }

 private:
  static constexpr size_t kAlign = 16;
  // Blocks start small, so that the many small documents a program may keep cost little, and
  // double up to the largest size.
  static constexpr size_t kFirstBlockBytes = 4 * 1024;
  static constexpr size_t kBlockBytes = 256 * 1024;

  ~nsDOMArena();
  void* AllocateAligned(size_t aSize, size_t aAlign);

  std::atomic<nsrefcnt> mRefCnt{0};
  std::vector<void*> mBlocks;
  char* mCursor = nullptr;
  char* mEnd = nullptr;
  size_t mNextBlockBytes = kFirstBlockBytes;
};

#endif
