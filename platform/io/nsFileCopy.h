// The one routine that copies a file's bytes into a new file, for the layers that stage copies.
#ifndef nsFileCopy_h
#define nsFileCopy_h

#include <cstdint>
#include <string>

#include "nsError.h"

// Makes aTo, which must not exist (it is created exclusively), a copy of the regular file
// aFrom with the permissions aMode (less the umask); an empty aFrom makes an empty file. Each
// write asks the fault injector (nsFaultKind::Write) first, so that a commit path built on a
// copy can be failed at every step. On failure aTo is removed and the errno's code answered.
// Nothing is flushed: callers that need the copy on disk sync it themselves. Any thread.
nsresult NS_CopyFileToNew(const std::string& aFrom, const std::string& aTo, uint32_t aMode);

#endif
