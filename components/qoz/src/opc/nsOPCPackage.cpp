// The package: reading a zip into parts, handing parts out, adding and removing them, and
// putting the rewritten zip in place of the file.
#include "nsOPCPackage.h"

#include <cstdio>

#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsOPCContentTypeManager.h"
#include "nsOPCNamespaces.h"
#include "nsOPCPackagePart.h"
#include "nsOPCPackageRelationshipCollection.h"
#include "nsZipCID.h"

namespace {

std::string Key(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }

constexpr int32_t kReadWrite = 0x04;  // PR_RDWR: the file must exist

// Calls aEach(name) for every entry matching aPattern, after fetching its record; the first
// failure of the enumeration, the record or aEach ends the walk with that code.
template <class F>
nsresult ForEachEntry(nsIZipReader* aReader, const char* aPattern, F&& aEach) {
  nsCOMPtr<nsIUTF8StringEnumerator> names;
  nsresult rv = aReader->FindEntries(nsDependentCString(aPattern), getter_AddRefs(names));
  NS_ENSURE_SUCCESS(rv, rv);
  bool more = false;
  while (NS_SUCCEEDED(rv = names->HasMore(&more)) && more) {
    nsCString name;
    rv = names->GetNext(name);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIZipEntry> entry;
    rv = aReader->GetEntry(name, getter_AddRefs(entry));
    NS_ENSURE_SUCCESS(rv, rv);
    bool stop = false;
    rv = aEach(name, &stop);
    NS_ENSURE_SUCCESS(rv, rv);
    if (stop) break;
  }
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

bool EqualsIgnoringASCIICase(const nsACString& aText, const char* aOther) {
  nsCString lower(aText);
  lower.ToLowerCaseASCII();
  nsCString other(aOther);
  other.ToLowerCaseASCII();
  return lower == other;
}

}  // namespace

NS_IMETHODIMP_(MozExternalRefCountType) nsOPCPackage::AddRef() { return nsThreadSafeSupportsWeakReference::AddRef(); }
NS_IMETHODIMP_(MozExternalRefCountType) nsOPCPackage::Release() {
  return nsThreadSafeSupportsWeakReference::Release();
}
NS_IMETHODIMP nsOPCPackage::QueryInterface(REFNSIID aIID, void** aInstancePtr) {
  if (!aInstancePtr) return NS_ERROR_NULL_POINTER;
  nsISupports* found = nullptr;
  if (aIID.Equals(NS_GET_IID(nsISupports)) || aIID.Equals(NS_GET_IID(nsIOPCPackage)) ||
      aIID.Equals(NS_GET_IID(nsIOPCRelationshipSource))) {
    found = static_cast<nsIOPCPackage*>(this);
  } else if (aIID.Equals(NS_GET_IID(nsIOPCContentTypeManager))) {
    found = static_cast<nsIOPCContentTypeManager*>(this);
  } else if (aIID.Equals(NS_GET_IID(nsIOPCPackageInternal))) {
    found = static_cast<nsIOPCPackageInternal*>(this);
  } else if (aIID.Equals(NS_GET_IID(nsISupportsWeakReference))) {
    found = static_cast<nsISupportsWeakReference*>(this);
  } else {
    *aInstancePtr = nullptr;
    return NS_NOINTERFACE;
  }
  found->AddRef();
  *aInstancePtr = found;
  return NS_OK;
}

nsOPCPackage::nsOPCPackage() = default;

nsOPCPackage::~nsOPCPackage() { (void)Close(); }

// ---- Internal side -------------------------------------------------------------------------------

NS_IMETHODIMP nsOPCPackage::GetZipReader(nsIZipReader** aReader) {
  NS_ENSURE_ARG_POINTER(aReader);
  NS_ENSURE_TRUE(mZipReader, NS_ERROR_UNEXPECTED);
  NS_ADDREF(*aReader = mZipReader);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackage::GetZipWriter(nsIZipWriter** aWriter) {
  NS_ENSURE_ARG_POINTER(aWriter);
  NS_ENSURE_TRUE(mZipWriter, NS_ERROR_UNEXPECTED);
  NS_ADDREF(*aWriter = mZipWriter);
  return NS_OK;
}

NS_IMETHODIMP_(void) nsOPCPackage::NoteWriteFailure(nsresult aRv) {
  if (NS_SUCCEEDED(mWriteFailure) && mZipWriter) mWriteFailure = NS_FAILED(aRv) ? aRv : NS_ERROR_FAILURE;
}

// ---- Opening and closing -------------------------------------------------------------------------

NS_IMETHODIMP nsOPCPackage::Open(nsIFile* aFile, uint16_t aFlags) {
  mFile = aFile;
  mOpenedForRead = false;
  if (aFlags & OPEN_READ) {
    nsresult rv = Read(aFile);
    NS_ENSURE_SUCCESS(rv, rv);
    mOpenedForRead = true;
  }
  if (aFlags & OPEN_WRITE) {
    nsresult rv = OpenForWriting(aFile);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  return NS_OK;
}

nsresult nsOPCPackage::OpenForWriting(nsIFile* aFile) {
  NS_ENSURE_TRUE(aFile, NS_ERROR_INVALID_ARG);
  NS_ENSURE_TRUE(!mZipWriter, NS_ERROR_ALREADY_INITIALIZED);
  nsCOMPtr<nsIFile> target(aFile);
  nsresult rv = NS_OK;
  if (mOpenedForRead) {
    nsCString path, leaf;
    rv = aFile->GetNativePath(path);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = aFile->GetNativeLeafName(leaf);
    NS_ENSURE_SUCCESS(rv, rv);
    path.AppendLiteral(".tmp");
    leaf.AppendLiteral(".tmp");
    nsCOMPtr<nsIFile> parent;
    rv = aFile->GetParent(getter_AddRefs(parent));
    NS_ENSURE_SUCCESS(rv, rv);
    // A copy left behind by a crash is replaced, never reused.
    rv = aFile->CopyToNative(parent, leaf);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = aFile->Clone(getter_AddRefs(target));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = target->InitWithNativePath(path);
    NS_ENSURE_SUCCESS(rv, rv);
    mCopy = target;
  }
  nsCOMPtr<nsIZipWriter> writer = do_CreateInstance(NS_ZIPWRITER_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv)) rv = writer->Open(target, kReadWrite);
  if (NS_FAILED(rv)) {
    if (mCopy) (void)mCopy->Remove(false);
    mCopy = nullptr;
  }
  NS_ENSURE_SUCCESS(rv, rv);
  mZipWriter = writer;
  mWriteFailure = NS_OK;
  return NS_OK;
}

void nsOPCPackage::AddReadPart(const nsACString& aPartName, const nsACString& aContentType) {
  RefPtr<nsOPCPackagePart> part = new nsOPCPackagePart();
  (void)part->Init(this, aPartName, aContentType);
  mPartList.AppendObject(part.get());
  mPartsByName[Key(aPartName)] = part.get();
}

nsresult nsOPCPackage::Read(nsIFile* aFile) {
  nsresult rv = NS_OK;
  mZipReader = do_CreateInstance(NS_ZIPREADER_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = mZipReader->Open(aFile);
  NS_ENSURE_SUCCESS(rv, rv);

  rv = ForEachEntry(mZipReader, "*", [&](const nsCString& aName, bool* aStop) -> nsresult {
    if (!EqualsIgnoringASCIICase(aName, "[Content_Types].xml")) return NS_OK;
    RefPtr<nsOPCContentTypeManager> manager = new nsOPCContentTypeManager();
    mContentTypeManager = manager.get();
    *aStop = true;
    nsresult initRv = manager->Init(this, aName, EmptyCString());
    NS_ENSURE_SUCCESS(initRv, initRv);
    return NS_OK;
  });
  NS_ENSURE_SUCCESS(rv, rv);
  if (!mContentTypeManager) {
    NS_CLASS_LOG_ERROR(mLogger, "Package should contain a content type part [M1.13]");
    return NS_ERROR_FAILURE;
  }

  rv = ForEachEntry(mZipReader, "*.rels", [&](const nsCString& aName, bool*) -> nsresult {
    nsCString partName, type;
    nsOPCPackagePart::ToPartName(aName, partName);
    if (NS_SUCCEEDED(mContentTypeManager->GetPartContentType(partName, type)) &&
        type.EqualsLiteral(NS_OPC_RELATIONSHIPS_CONTENT_TYPE)) {
      AddReadPart(partName, type);
    }
    return NS_OK;
  });
  NS_ENSURE_SUCCESS(rv, rv);

  rv = ForEachEntry(mZipReader, "*", [&](const nsCString& aName, bool*) -> nsresult {
    if (!aName.IsEmpty() && aName.Last() == '/') return NS_OK;
    nsCString partName, type;
    nsOPCPackagePart::ToPartName(aName, partName);
    nsresult lookupRv = mContentTypeManager->GetPartContentType(partName, type);
    if (NS_FAILED(lookupRv) || type.IsEmpty()) {
      // At most 200 characters: a long name is cut, the rule's tag with it.
      char message[201];
      snprintf(message, sizeof(message),
               "The part %s does not have any content type ! Rule: Package require content types when "
               "retrieving a part from a package. [M.1.14]",
               partName.get());
      NS_CLASS_LOG_ERROR(mLogger, "%s", message);
      return NS_ERROR_FAILURE;
    }
    // Relationship parts were made by the pass over "*.rels".
    if (type.EqualsLiteral(NS_OPC_RELATIONSHIPS_CONTENT_TYPE) && mPartsByName.count(Key(partName))) return NS_OK;
    AddReadPart(partName, type);
    return NS_OK;
  });
  NS_ENSURE_SUCCESS(rv, rv);

  (void)EnsureRelationships();
  return NS_OK;
}

void nsOPCPackage::DiscardWriter() {
  // Released unclosed, the writer discards everything it was given.
  mZipWriter = nullptr;
  if (mCopy) (void)mCopy->Remove(false);
  mCopy = nullptr;
}

NS_IMETHODIMP nsOPCPackage::Close() {
  nsresult rv = NS_OK;
  if (mZipReader) {
    rv = mZipReader->Close();
    NS_ENSURE_SUCCESS(rv, rv);
    mZipReader = nullptr;
  }
  if (!mZipWriter) return NS_OK;
  nsCOMPtr<nsIFile> copy;
  if (mOpenedForRead) {
    rv = mZipWriter->GetFile(getter_AddRefs(copy));
    NS_ENSURE_SUCCESS(rv, rv);
  }
  if (NS_FAILED(mWriteFailure)) {
    // An entry may be missing or half-replaced: the file keeps what it had.
    rv = mWriteFailure;
    mWriteFailure = NS_OK;
    DiscardWriter();
    NS_ENSURE_SUCCESS(rv, rv);
  }
  rv = mZipWriter->Close();
  mZipWriter = nullptr;
  if (NS_FAILED(rv)) {
    DiscardWriter();
    NS_ENSURE_SUCCESS(rv, rv);
  }
  if (!mOpenedForRead || !mFile) {
    mCopy = nullptr;
    return NS_OK;
  }
  // One rename replaces the file: there is never a moment without it, and a failed move leaves
  // both the file and the new "<leaf>.tmp".
  nsCOMPtr<nsIFile> parent;
  rv = mFile->GetParent(getter_AddRefs(parent));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString leaf;
  rv = mFile->GetNativeLeafName(leaf);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = copy->MoveToNative(parent, leaf);
  NS_ENSURE_SUCCESS(rv, rv);
  mCopy = nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackage::Reserved(nsISupports*) { return NS_ERROR_NOT_IMPLEMENTED; }

// ---- Parts ---------------------------------------------------------------------------------------

NS_IMETHODIMP nsOPCPackage::GetPart(const nsACString& aPartName, nsIOPCPackagePart** _retval) {
  NS_ENSURE_ARG_POINTER(_retval);
  auto found = mPartsByName.find(Key(aPartName));
  if (found == mPartsByName.end()) return NS_ERROR_FAILURE;
  NS_ADDREF(*_retval = found->second);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackage::GetPartByRelationship(nsIOPCPackageRelationship* aRelationship,
                                                  nsIOPCPackagePart** _retval) {
  NS_ENSURE_TRUE(_retval, NS_ERROR_INVALID_ARG);
  *_retval = nullptr;
  NS_ENSURE_TRUE(aRelationship, NS_ERROR_INVALID_ARG);
  nsCString uri, name;
  nsresult rv = aRelationship->GetTargetURI(uri);
  NS_ENSURE_SUCCESS(rv, rv);
  nsOPCPackagePart::ToPartName(uri, name);
  return GetPart(name, _retval);
}

NS_IMETHODIMP nsOPCPackage::GetPartsByContentType(const nsACString& aContentType, nsISimpleEnumerator** _retval) {
  NS_ENSURE_ARG_POINTER(_retval);
  nsStdCOMArray<nsIOPCPackagePart> parts;
  nsresult rv = GetPartArrayByContentType(aContentType, parts);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = NS_NewArrayEnumerator(_retval, parts);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackage::GetPartArrayByContentType(const nsACString& aContentType, nsStdCOMArray_base& aParts) {
  aParts.Clear();
  for (uint32_t i = 0; i < mPartList.Count(); ++i) {
    nsIOPCPackagePart* part = mPartList.ObjectAt(i);
    nsCString type;
    nsresult rv = part->GetContentType(type);
    NS_ENSURE_SUCCESS(rv, rv);
    if (type == aContentType) aParts.AppendObject(static_cast<nsISupports*>(part));
  }
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackage::GetParts(nsISimpleEnumerator** _retval) {
  nsresult rv = NS_NewArrayEnumerator(_retval, mPartList);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackage::GetPartVector(nsStdCOMArray_base& aParts) {
  aParts.Clear();
  aParts.InsertObjectsAt(mPartList, 0);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackage::AddPart(nsIOPCPackagePart* aPart) {
  NS_ENSURE_TRUE(aPart, NS_ERROR_INVALID_ARG);
  nsCString name, type;
  nsresult rv = aPart->GetPartName(name);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = aPart->GetContentType(type);
  NS_ENSURE_SUCCESS(rv, rv);
  mPartList.AppendObject(aPart);
  mPartsByName[Key(name)] = aPart;
  NS_ENSURE_TRUE(mContentTypeManager, NS_ERROR_INVALID_ARG);
  rv = mContentTypeManager->AddOverrideContentType(name, type);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackage::RemovePart(nsIOPCPackagePart* aPart) {
  NS_ENSURE_TRUE(mZipWriter, NS_ERROR_UNEXPECTED);
  NS_ENSURE_TRUE(aPart, NS_ERROR_INVALID_ARG);
  nsCOMPtr<nsIOPCPackagePart> part(aPart);
  nsCString name, entryName;
  nsresult rv = aPart->GetPartName(name);
  NS_ENSURE_SUCCESS(rv, rv);
  nsOPCPackagePart::ToEntryName(name, entryName);
  mPartList.RemoveObject(aPart);
  mPartsByName.erase(Key(name));
  NS_ENSURE_TRUE(mContentTypeManager, NS_ERROR_INVALID_ARG);
  rv = mContentTypeManager->RemoveContentType(name);
  NS_ENSURE_SUCCESS(rv, rv);
  // A part that was never saved has no entry.
  (void)mZipWriter->RemoveEntry(entryName, false);
  return NS_OK;
}

// ---- Relationships -------------------------------------------------------------------------------

nsOPCPackageRelationshipCollection* nsOPCPackage::EnsureRelationships() {
  if (mRelationshipCollection) return mRelationshipCollection;
  mRelationshipCollection = new nsOPCPackageRelationshipCollection();
  nsresult rv = mRelationshipCollection->InitByPart(this, nullptr);
  NS_ENSURE_SUCCESS(rv, nullptr);
  return mRelationshipCollection;
}

NS_OPC_IMPL_RELATIONSHIP_SOURCE(nsOPCPackage)

// ---- Content types, forwarded to the manager -----------------------------------------------------

#define NS_OPC_FORWARD_TO_MANAGER(call)                      \
  NS_ENSURE_TRUE(mContentTypeManager, NS_ERROR_INVALID_ARG); \
  return mContentTypeManager->call;

NS_IMETHODIMP nsOPCPackage::AddOverrideContentType(const nsACString& aPartName, const nsACString& aContentType) {
  NS_OPC_FORWARD_TO_MANAGER(AddOverrideContentType(aPartName, aContentType))
}
NS_IMETHODIMP nsOPCPackage::RemoveContentType(const nsACString& aPartName) {
  NS_OPC_FORWARD_TO_MANAGER(RemoveContentType(aPartName))
}
NS_IMETHODIMP nsOPCPackage::IsContentTypeRegistered(const nsACString& aContentType, bool* aRegistered) {
  NS_OPC_FORWARD_TO_MANAGER(IsContentTypeRegistered(aContentType, aRegistered))
}
NS_IMETHODIMP nsOPCPackage::GetPartContentType(const nsACString& aPartName, nsACString& aContentType) {
  NS_OPC_FORWARD_TO_MANAGER(GetPartContentType(aPartName, aContentType))
}
NS_IMETHODIMP nsOPCPackage::ClearAll() { NS_OPC_FORWARD_TO_MANAGER(ClearAll()) }
NS_IMETHODIMP nsOPCPackage::ClearOverrides() { NS_OPC_FORWARD_TO_MANAGER(ClearOverrides()) }
NS_IMETHODIMP nsOPCPackage::SaveContentTypes() { NS_OPC_FORWARD_TO_MANAGER(SaveContentTypes()) }
NS_IMETHODIMP nsOPCPackage::SerializeContentTypes(nsIDOMDocument** aDocument) {
  NS_OPC_FORWARD_TO_MANAGER(SerializeContentTypes(aDocument))
}
NS_IMETHODIMP nsOPCPackage::GetContentTypesPart(nsIOPCPackagePart** aPart) {
  NS_OPC_FORWARD_TO_MANAGER(GetContentTypesPart(aPart))
}

#undef NS_OPC_FORWARD_TO_MANAGER
