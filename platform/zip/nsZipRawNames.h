// The entry names of an archive as its central directory stores them. libzip turns every NUL
// byte of a name into a space while it reads the central directory and keeps no raw bytes, so
// "evil\0.png" would show as "evil .png", a name its bytes do not say; minizip reads the
// names as stored. Zip area only.
#ifndef nsZipRawNames_h
#define nsZipRawNames_h

#include <zip.h>

#include <string>
#include <vector>

struct nsZipNulNames {
  // One flag per libzip index, set where the stored name holds a NUL; empty when none does.
  std::vector<bool> mFlags;
  size_t mCount = 0;  // flags set
  // Why the names could not be checked one to one against libzip's (minizip cannot read the
  // archive, or its reading disagrees with libzip's); empty when they were. Entries that
  // minizip did read with a NUL are flagged by place and by name even then.
  std::string mProblem;
};

// Checks the names of aZip, which libzip opened from the file aFd is open on (the same open
// file, so both readers see the same bytes). aFd is read with pread only; the caller keeps it.
void NS_ZipFindNulNames(int aFd, zip_t* aZip, nsZipNulNames* aResult);

#endif
