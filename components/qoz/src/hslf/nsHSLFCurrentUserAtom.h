// The "Current User" stream of a binary presentation, read and pointed at the newest edit.
#ifndef nsHSLFCurrentUserAtom_h
#define nsHSLFCurrentUserAtom_h

#include "nsCOMPtr.h"
#include "nsIHSLFCurrentUserAtom.h"
#include "nsIQOZFileSystem.h"

// nsHSLFCurrentUserAtom reads who saved last and where the newest user edit record stands, and
// refuses presentations this reader cannot handle (encrypted, the older format, implausible
// sizes). The slide show makes one, reads it with Init and writes the new edit offset back with
// WriteOut. It holds the file system it was last given. Main thread only (names are decoded
// through the Unicode converter).
class nsHSLFCurrentUserAtom final : public nsIHSLFCurrentUserAtom {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetDocFileVersion(int32_t* aValue) override;
  NS_IMETHOD GetMajorVersion(uint8_t* aValue) override;
  NS_IMETHOD GetMinorVersion(uint8_t* aValue) override;
  NS_IMETHOD GetCurrentEditOffset(int32_t* aValue) override;
  NS_IMETHOD SetCurrentEditOffset(int32_t aValue) override;
  NS_IMETHOD GetLastEditUser(nsAString& aUser) override;
  NS_IMETHOD SetLastEditUser(const nsAString& aUser) override;
  NS_IMETHOD GetReleaseVersion(int32_t* aValue) override;
  NS_IMETHOD SetReleaseVersion(int32_t aValue) override;
  NS_IMETHOD Init(nsIQOZFileSystem* aQOZFileSystem) override;
  NS_IMETHOD WriteOut(nsIQOZDocumentOutputStream* aOut) override;

  nsHSLFCurrentUserAtom();

 private:
  ~nsHSLFCurrentUserAtom() = default;

  int32_t mDocFileVersion = 1012;
  uint8_t mMajorVersion = 3;
  uint8_t mMinorVersion = 0;
  int32_t mReleaseVersion = 8;
  uint32_t mCurrentEditOffset = 0;
  nsString mLastEditUser;
  nsCOMPtr<nsIQOZFileSystem> mFileSystem;
};

#endif
