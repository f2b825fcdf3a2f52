// The entry of one file of a database, which builds the file's description.
#ifndef nsIndexkeeperEntryFile_h
#define nsIndexkeeperEntryFile_h

#include <map>
#include <string>

#include "nsIndexkeeperEntry.h"

class nsIndexkeeperEntryFile final : public nsIndexkeeperEntry {
 public:
  using nsIndexkeeperEntry::nsIndexkeeperEntry;

  NS_IMETHOD GetMetadata(nsACString& aDescription, nsIndexkeeperNamespaceSet& aDeclarations) override;

  // The content of the first rdf:Description of the serialised XMP aXmp (its children, as
  // markup) appended to aContent. The namespaces in scope there go into aBindings (prefix to
  // URI), one per prefix: a prefix already bound elsewhere to another URI, and the fixed
  // prefixes rdf, im, xmp and xml, are not rebound; children that need such a binding carry
  // it themselves. NS_ERROR_FAILURE for text without an rdf:Description.
  static nsresult ExtractContent(const nsACString& aXmp, nsACString& aContent,
                                 std::map<std::string, std::string>& aBindings);

  // Makes gXmpPropertyRegistry from kIndexkeeperXmpProperties; an existing one is kept.
  static nsresult MakeXmpPropertyRegistry();

 private:
  ~nsIndexkeeperEntryFile() override = default;
};

#endif
