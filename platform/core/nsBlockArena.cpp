// Block memory for the objects one parse makes and for their characters.
#include "nsBlockArena.h"

#include <algorithm>

#include "nsMemory.h"

nsBlockArena::~nsBlockArena() {
  for (void* block : mBlocks) NS_Free(block);
}

void* nsBlockArena::Allocate(size_t aSize) { return AllocateAligned(aSize, kAlign); }

void* nsBlockArena::AllocateAligned(size_t aSize, size_t aAlign) {
  uintptr_t at = (reinterpret_cast<uintptr_t>(mCursor) + aAlign - 1) & ~uintptr_t(aAlign - 1);
  if (!mCursor || at > reinterpret_cast<uintptr_t>(mEnd) || aSize > reinterpret_cast<uintptr_t>(mEnd) - at) {
    // A large piece gets a block of its own, so that the current block's room is not lost.
    if (aSize > kBlockBytes / 4) {
      void* own = NS_Alloc(aSize);
      mBlocks.push_back(own);
      return own;
    }
    size_t bytes = mNextBlockBytes;
    while (bytes < aSize) bytes *= 2;
    mNextBlockBytes = std::min(bytes * 2, kBlockBytes);
    char* block = static_cast<char*>(NS_Alloc(bytes));
    mBlocks.push_back(block);
    mCursor = block;
    mEnd = block + bytes;
    at = reinterpret_cast<uintptr_t>(mCursor);
  }
  mCursor = reinterpret_cast<char*>(at + aSize);
  return reinterpret_cast<void*>(at);
}
