// "@talvo/opcpackagerelationship;1": one relationship of a package or of one of its parts.
#ifndef nsOPCPackageRelationship_h
#define nsOPCPackageRelationship_h

#include "nsClassLogger.h"
#include "nsCOMPtr.h"
#include "nsIOPCPackageRelationship.h"
#include "nsIWeakReference.h"

// Package and source are held weakly: the package owns its parts and, through their collections,
// every relationship, so a strong reference back would be a cycle; a relationship a script keeps
// after them answers NS_ERROR_UNEXPECTED where it needs them.
// {d42948bb-4b88-4413-a8f1-f8f198570af3}: answered with the object itself, so that Equals can
// compare the stored target and source name of another object of this class.
#define NS_OPCPACKAGERELATIONSHIP_IMPL_IID \
  {0xd42948bb, 0x4b88, 0x4413, {0xa8, 0xf1, 0xf8, 0xf1, 0x98, 0x57, 0x0a, 0xf3}}

class nsOPCPackageRelationship final : public nsIOPCPackageRelationship {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_OPCPACKAGERELATIONSHIP_IMPL_IID)
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOPCPACKAGERELATIONSHIP

  nsOPCPackageRelationship();

  // "/_rels/.rels" for the package (null), else the part's folder + "_rels/" + its file + ".rels".
  static nsresult GetRelationshipPartName(nsIOPCPackagePart* aPart, nsACString& aName);

 private:
  ~nsOPCPackageRelationship();

  nsClassLogger mLogger{"qoz.opx.packagerelationship"};
  nsCOMPtr<nsIWeakReference> mPackage;
  nsCString mId;
  nsCString mType;
  nsCOMPtr<nsIWeakReference> mSource;
  bool mHasSource = false;
  nsCString mSourceName;
  uint16_t mTargetMode = 0;
  nsCString mTarget;
};

#endif
