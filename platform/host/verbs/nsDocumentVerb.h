// The document verb's parts: what `quillmark-host document FILE` prints, one part at a time.
//
// The verb opens the compound file and its document, then runs every registered part in order;
// each prints its own lines. The summary (order 100) prints the headline facts, the property
// sets (order 200) every property. A capability that reads more of a document (the slide
// records: title, author, slides) adds a part from its own file:
//
//   NS_DOCUMENT_PART(150, "slides", PrintSlides);
//
// Parts run on the main thread of a started platform.
#ifndef nsDocumentVerb_h
#define nsDocumentVerb_h

#include <string>

#include "nsHostVerbs.h"

class nsIQOZDocument;
class nsIQOZFileSystem;

// What a part gets: the file as opened, and the verb's output streams.
struct nsDocumentSource {
  std::string mPath;
  nsIQOZFileSystem* mFileSystem = nullptr;
  nsIQOZDocument* mDocument = nullptr;
  FILE* mOut = stdout;
  FILE* mErr = stderr;
};

// A part answers 0, or the verb's exit code after one line on mErr naming what failed.
using nsDocumentPartRun = int (*)(const nsDocumentSource& aSource);

// Adds a part; a second part of the same name is refused (false). Static initialisation only.
bool NS_RegisterDocumentPart(int aOrder, const char* aName, nsDocumentPartRun aRun);

#define NS_DOCUMENT_PART(aOrder, aName, aRun)                                                  \
  static const bool NS_HOST_VERB_CONCAT(sDocumentPartRegistered_, __LINE__) [[maybe_unused]] = \
      NS_RegisterDocumentPart(aOrder, aName, aRun)

#endif
