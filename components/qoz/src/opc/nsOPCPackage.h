// "@talvo/opcpackage;1": an Office Open XML package on a zip file.
#ifndef nsOPCPackage_h
#define nsOPCPackage_h

#include <string>
#include <unordered_map>

#include "RefPtr.h"
#include "json/nsStdCOMArray.h"
#include "nsClassLogger.h"
#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIOPCContentTypeManager.h"
#include "nsIOPCPackage.h"
#include "nsIOPCPackagePart.h"
#include "nsIZipReader.h"
#include "nsIZipWriter.h"
#include "nsOPCInternal.h"
#include "nsThreadSafeSupportsWeakReference.h"

class nsOPCPackageRelationshipCollection;

// Reads through a zip reader on the file as opened and writes through a zip writer: on the file
// itself when it was not read, else on "<leaf>.tmp" beside it, which Close moves over the file in
// one rename. After any failed write into the writer the rewritten archive is never put in place:
// Close discards it and answers that failure, the file staying as it was.
//
// Owns its parts, its content-type manager and its relationship collection; they point back
// through the package's weak reference.
class nsOPCPackage final : public nsIOPCPackage,
                           public nsIOPCContentTypeManager,
                           public nsIOPCPackageInternal,
                           public nsThreadSafeSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIOPCRELATIONSHIPSOURCE
  NS_DECL_NSIOPCPACKAGE
  NS_DECL_NSIOPCCONTENTTYPEMANAGER

  nsOPCPackage();

  NS_IMETHOD GetZipReader(nsIZipReader** aReader) override;
  NS_IMETHOD GetZipWriter(nsIZipWriter** aWriter) override;
  NS_IMETHOD_(void) NoteWriteFailure(nsresult aRv) override;

 private:
  ~nsOPCPackage() override;

  nsresult Read(nsIFile* aFile);
  nsresult OpenForWriting(nsIFile* aFile);
  // Adds a part read from the zip to the list and the table.
  void AddReadPart(const nsACString& aPartName, const nsACString& aContentType);
  // The package's relationships; null on the call whose reading of "/_rels/.rels" failed.
  nsOPCPackageRelationshipCollection* EnsureRelationships();
  // Drops the writer without committing it and removes the copy it wrote to.
  void DiscardWriter();

  nsClassLogger mLogger{"qoz.opc.package"};
  nsCOMPtr<nsIZipReader> mZipReader;
  nsCOMPtr<nsIZipWriter> mZipWriter;
  nsCOMPtr<nsIFile> mFile;
  bool mOpenedForRead = false;
  RefPtr<nsOPCPackageRelationshipCollection> mRelationshipCollection;
  nsCOMPtr<nsIOPCContentTypeManager> mContentTypeManager;
  std::unordered_map<std::string, nsCOMPtr<nsIOPCPackagePart>> mPartsByName;
  nsStdCOMArray<nsIOPCPackagePart> mPartList;
  // The "<leaf>.tmp" copy the writer works on, while there is one.
  nsCOMPtr<nsIFile> mCopy;
  // The first failed write since the writer was opened.
  nsresult mWriteFailure = NS_OK;
};

#endif
