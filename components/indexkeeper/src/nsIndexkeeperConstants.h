// The indexkeeper library's file-scope constants: the texts descriptions are built from, the
// work folders the synchronisation pass leaves out, and the registry of the XMP properties that
// descriptions keep.
#ifndef nsIndexkeeperConstants_h
#define nsIndexkeeperConstants_h

#include "nsCOMPtr.h"
#include "nsISupports.h"

// The description element and its namespace declarations.
inline constexpr const char kRdfDescription[] = "rdf:Description";
inline constexpr const char kImNamespaceDeclaration[] = "xmlns:im=\"ns.talvo.metadata\"";
inline constexpr const char kXmlnsPrefix[] = "xmlns:";
inline constexpr const char kRdfNamespaceDeclaration[] = "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"";
inline constexpr const char kXmpNamespaceDeclaration[] = "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"";
// The work folders of a workspace.
inline constexpr const char16_t kDbFolder[] = u".db/";
inline constexpr const char16_t kTmpFolder[] = u".tmp/";

// One property that descriptions keep: its namespace URI and its name.
struct nsIndexkeeperXmpProperty {
  const char* mNamespace;
  const char* mName;
};

// The 36 properties, in the order they are registered.
extern const nsIndexkeeperXmpProperty kIndexkeeperXmpProperties[36];

// The XMP object of "@talvo/metadataxmpmeta;1" that holds the properties above, each set as a
// boolean true with no options; null until the manager's Init could make one (there is no such
// component yet), released when the library unloads. Set on the main thread, read by the
// entries on the databases' threads after that.
extern nsCOMPtr<nsISupports> gXmpPropertyRegistry;

#endif
