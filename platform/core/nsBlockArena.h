// Block memory for the objects one parse makes (DOM nodes, JSON values) and their characters.
#ifndef nsBlockArena_h
#define nsBlockArena_h

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "nscore.h"

// A parse makes its objects, and the characters of their text, here rather than one heap block
// each: making and freeing a large document is then a matter of a few large blocks. Nothing made
// here is given back on its own; each object made here counts once, the parser holds one count
// while it runs, and the blocks go when the last count does. An object that outlives the rest of
// its parse keeps the blocks of that parse alive with it.
//
// Made by the parser on its thread; the count is atomic like every platform count, the blocks
// are only touched by the thread making objects.
class nsBlockArena final {
 public:
  nsBlockArena() = default;
  nsBlockArena(const nsBlockArena&) = delete;
  nsBlockArena& operator=(const nsBlockArena&) = delete;

  MozExternalRefCountType AddRef() { return mRefCnt.fetch_add(1, std::memory_order_relaxed) + 1; }
  MozExternalRefCountType Release() {
    nsrefcnt count = mRefCnt.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete this;
    return count;
  }

  // Memory for an object of aSize bytes, aligned for any object made here, or to aAlign (a power
  // of two up to 16).
  void* Allocate(size_t aSize);
  void* Allocate(size_t aSize, size_t aAlign) { return AllocateAligned(aSize, aAlign); }
  // Room for aCount characters; the unused end of the last room can be given back.
  char16_t* AllocateChars(size_t aCount) {
    return static_cast<char16_t*>(AllocateAligned(aCount * sizeof(char16_t), alignof(char16_t)));
  }
  // Gives back the end of the last allocation, which was made for aOldCount characters and keeps
  // aNewCount.
  void ShrinkLastChars(char16_t* aChars, size_t aOldCount, size_t aNewCount) {
    if (reinterpret_cast<char*>(aChars + aOldCount) == mCursor) mCursor = reinterpret_cast<char*>(aChars + aNewCount);
  }

  // An object of class T made in this arena, holding a count on it (T::SetArena takes it).
  template <class T, class... Args>
  T* Make(Args&&... aArgs) {
    static_assert(alignof(T) <= kAlign, "objects are aligned to kAlign");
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

  ~nsBlockArena();
  void* AllocateAligned(size_t aSize, size_t aAlign);

  std::atomic<nsrefcnt> mRefCnt{0};
  std::vector<void*> mBlocks;
  char* mCursor = nullptr;
  char* mEnd = nullptr;
  size_t mNextBlockBytes = kFirstBlockBytes;
};

#endif
