// The compound document: opening its property-set streams by index.
#include "nsQOZDocument.h"

#include "RefPtr.h"
#include "nsFailureLog.h"
#include "nsHPSFPropertySet.h"
#include "nsIQOZDocumentInputStream.h"
#include "nsModuleUtils.h"
#include "nsQOZCID.h"
#include "nsQOZClassInfo.h"

namespace {

constexpr nsCID kDocumentCID = NS_QOZDOCUMENT_CID;
constexpr char kDocumentHelperName[] = "QOZDocument";

// The property-set streams by index; the leading U+0005 of their stored names is not part of
// the name they are found by.
constexpr const char* kPropertySetStreams[] = {"SummaryInformation", "DocumentSummaryInformation"};


}  // namespace

nsIClassInfo* nsQOZDocument::ClassInfo() {
  static const nsIID* const kInterfaces[] = {&NS_GET_IID(nsIQOZDocument)};
  static nsStaticClassInfo sInfo(kInterfaces, NS_QOZScriptableHelper<kDocumentHelperName>, kQOZClassInfoFlags,
                                 kDocumentCID);
  return &sInfo;
}

NS_IMPL_ADDREF(nsQOZDocument)
NS_IMPL_RELEASE(nsQOZDocument)
NS_INTERFACE_MAP_BEGIN(nsQOZDocument)
  NS_INTERFACE_MAP_ENTRY(nsIQOZDocument)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIQOZDocument)
  NS_INTERFACE_MAP_ENTRY_OBJECT(nsIClassInfo, ClassInfo())
NS_INTERFACE_MAP_END

nsQOZDocument::nsQOZDocument() = default;
nsQOZDocument::~nsQOZDocument() = default;

// The file system is asked for its interface rather than taken on trust: an object of another
// kind is refused instead of being called through the wrong table. Null lets go of the file
// system the document had, which leaves it as it was made.
NS_IMETHODIMP nsQOZDocument::Init(nsISupports* aFileSystem) {
  nsCOMPtr<nsIQOZFileSystem> fileSystem;
  if (aFileSystem) {
    fileSystem = do_QueryInterface(aFileSystem);
    NS_ENSURE_TRUE(fileSystem, NS_ERROR_INVALID_ARG);
  }
  mFileSystem = fileSystem;
  return NS_OK;
}

NS_IMETHODIMP nsQOZDocument::GetPropertySet(int16_t aIndex, nsIHPSFPropertySet** aSet) {
  NS_ENSURE_ARG_POINTER(aSet);
  NS_ENSURE_TRUE(mFileSystem, NS_ERROR_UNEXPECTED);
  NS_ENSURE_TRUE(aIndex >= 0 && size_t(aIndex) < NS_ARRAY_LENGTH(kPropertySetStreams), NS_ERROR_INVALID_ARG);
  nsCOMPtr<nsIQOZDocumentInputStream> stream;
  nsresult rv = mFileSystem->CreateDocumentInputStream(nsDependentCString(kPropertySetStreams[aIndex]),
                                                       getter_AddRefs(stream));
  NS_ENSURE_SUCCESS(rv, rv);
  // A set whose Init failed is dropped here: the caller gets the failure, not a half-read set.
  RefPtr<nsHPSFPropertySet> set = new nsHPSFPropertySet();
  rv = set->Init(stream);
  NS_ENSURE_SUCCESS(rv, rv);
  *aSet = set.forget().take();
  return NS_OK;
}
