// The "Current User" stream of a binary presentation: who saved last, and where the newest
// user edit record stands.
#ifndef nsIHSLFCurrentUserAtom_h
#define nsIHSLFCurrentUserAtom_h

#include <cstdint>

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIQOZDocumentOutputStream;
class nsIQOZFileSystem;

#define NS_IHSLFCURRENTUSERATOM_IID \
  {0x7e3fc4d6, 0x59e6, 0x439b, {0x91, 0xe7, 0x83, 0x84, 0xca, 0x16, 0x5d, 0xfd}}

// Made by the slide show. One thread at a time (the script's).
class nsIHSLFCurrentUserAtom : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFCURRENTUSERATOM_IID)

  NS_IMETHOD GetDocFileVersion(int32_t* aValue) = 0;
  NS_IMETHOD GetMajorVersion(uint8_t* aValue) = 0;
  NS_IMETHOD GetMinorVersion(uint8_t* aValue) = 0;
  // The newest user edit record's offset in "PowerPoint Document"; the one value WriteOut writes.
  NS_IMETHOD GetCurrentEditOffset(int32_t* aValue) = 0;
  NS_IMETHOD SetCurrentEditOffset(int32_t aValue) = 0;
  // The user who saved last ("Ondrix QOZ" before Init). Set: memory only.
  NS_IMETHOD GetLastEditUser(nsAString& aUser) = 0;
  NS_IMETHOD SetLastEditUser(const nsAString& aUser) = 0;
  // Set: memory only.
  NS_IMETHOD GetReleaseVersion(int32_t* aValue) = 0;
  NS_IMETHOD SetReleaseVersion(int32_t aValue) = 0;
  // Reads "Current User" of the file system. A stream over 128 KiB, under 28 bytes, of the older
  // format or of an encrypted document: NS_ERROR_FAILURE, the values kept.
  NS_IMETHOD Init(nsIQOZFileSystem* aFileSystem) = 0;
  // Writes the edit offset into bytes 16-19 of the "Current User" stream given, nothing else.
  NS_IMETHOD WriteOut(nsIQOZDocumentOutputStream* aOut) = 0;
};

#endif
