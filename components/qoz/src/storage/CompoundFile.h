// The file underneath a compound storage: an existing regular file opened by path, read and
// written at offsets with the POSIX file API.
#ifndef CompoundFile_h
#define CompoundFile_h

#include <cstddef>
#include <cstdint>
#include <string>

#include "nsError.h"

// CompoundFile is one open file descriptor, owned by a CompoundStorageImpl and used from the
// thread that uses the storage. It never creates, locks or truncates a file: others may read and
// write it at the same time, as they always could.
//
// Every operation that changes the file (writeAt, extendTo, sync) passes a process-wide fault
// counter, so tests can make the N-th such operation fail and check that the failure surfaces.
class CompoundFile {
 public:
  CompoundFile() = default;
  ~CompoundFile();
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  // Opens an existing regular file for reading, or for reading and writing.
  nsresult open(const std::string& aPath, bool aWritable);
  void close();
  bool isOpen() const { return mFd >= 0; }

  // The length of the file as opened, raised by every write or extension past it.
  uint64_t size() const { return mSize; }

  // Reads up to aLength bytes at aOffset. *aRead is short only at the end of the file.
  nsresult readAt(uint64_t aOffset, void* aBuffer, size_t aLength, size_t* aRead);
  // Writes all of aLength bytes at aOffset or fails.
  nsresult writeAt(uint64_t aOffset, const void* aBuffer, size_t aLength);
  // Lengthens the file with zero bytes to aSize; a shorter aSize does nothing.
  nsresult extendTo(uint64_t aSize);
  nsresult sync();

  // Makes the aNth file-changing operation from now on (1 = the next) fail with an I/O error,
  // once; 0 turns the injection off.
  static void FailNthChangeForTesting(int aNth);

  // What a change is, for the hook below.
  enum class Change { Write, Sync };
  // A process-wide hook asked before every change of the file, besides the counter above: true
  // fails the change with *aRv. The engine itself runs without the platform, so whoever links it
  // into a process with a fault injector routes that injector here (the qoz module does, at
  // load). Null removes it. Set it before files are opened.
  using ChangeHook = bool (*)(Change aChange, nsresult* aRv);
  static void SetChangeHook(ChangeHook aHook);

 private:
  static bool InjectedFailure(Change aChange, nsresult* aRv);

  int mFd = -1;
  uint64_t mSize = 0;
};

#endif
