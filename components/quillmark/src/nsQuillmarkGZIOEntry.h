// An IO entry whose content is stored gzip-compressed.
#ifndef nsQuillmarkGZIOEntry_h
#define nsQuillmarkGZIOEntry_h

#include "nsCOMPtr.h"
#include "nsIIOEntry.h"

// nsQuillmarkGZIOEntry wraps one entry of the IO layer: Put stores the data gzip-compressed,
// GetInput reads it back decompressed and GetPrivateInput hands out the stored (compressed)
// bytes, buffered. Everything else, size and time included, is the wrapped entry's, so those
// describe the compressed file. It never answers nsIIOFileEntry: the file behind it does not
// hold the plain content. Made only by the service's GetGZEntry.
//
// Threads: any, as the wrapped entry allows; no lock of its own. Streams come from the zip
// area's components, made anew by class ID for every call, and are used by one thread at a time.
class nsQuillmarkGZIOEntry final : public nsIIOEntry {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIIOENTRY

  // aEntry must not be null.
  explicit nsQuillmarkGZIOEntry(nsIIOEntry* aEntry);

 private:
  ~nsQuillmarkGZIOEntry() = default;

  const nsCOMPtr<nsIIOEntry> mEntry;
};

#endif
