// A package part: its name and content type, its zip entry read as bytes or XML and replaced, its
// relationships; and the part-name rules shared by the package, the content types and the
// relationships.
#include "nsOPCPackagePart.h"

#include <chrono>

#include "nsComponentManagerUtils.h"
#include "nsContentUtils.h"
#include "nsDOMCID.h"
#include "nsFailureLog.h"
#include "nsIDOMElement.h"
#include "nsIDOMParser.h"
#include "nsIDOMSerializer.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsIStringInputStream.h"
#include "nsIURI.h"
#include "nsIZipReader.h"
#include "nsIZipWriter.h"
#include "nsNetCID.h"
#include "nsOPCInternal.h"
#include "nsOPCPackageRelationshipCollection.h"
#include "nsServiceManagerUtils.h"
#include "nsStreamUtils.h"

namespace {

// The DOM refuses larger documents; a part that size is refused before anything is allocated.
constexpr uint64_t kMaxDocumentBytes = uint64_t(1) << 30;

// Its length without the terminating zero, 7, is what ResolvePartUri cuts off a resolved URL, so
// changing this text changes the cut with it.
constexpr char kFileUrlPrefix[] = "file://";

// PRTime counts microseconds from the start of 1970 UTC, so the clock's own tick has to be
// converted: 1.5 seconds after that start gives 1500000.
PRTime NowMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// The zip reader or writer of a package, through the package's internal side.
nsresult PackageZipReader(nsIOPCPackage* aPackage, nsIZipReader** aReader) {
  // The query yields null both for a null package and for an object without the internal
  // interface, so both end in NS_ERROR_UNEXPECTED.
  nsCOMPtr<nsIOPCPackageInternal> internal = do_QueryInterface(aPackage);
  NS_ENSURE_TRUE(internal, NS_ERROR_UNEXPECTED);
  return internal->GetZipReader(aReader);
}

}  // namespace

NS_IMPL_THREADSAFE_WEAK_ISUPPORTS(nsOPCPackagePart, nsIOPCPackagePart, nsIOPCRelationshipSource)

nsOPCPackagePart::nsOPCPackagePart() = default;
nsOPCPackagePart::~nsOPCPackagePart() = default;

nsCOMPtr<nsIOPCPackage> nsOPCPackagePart::Package() const { return NS_OPCPackageFromWeak(mPackage); }

// ---- Part names --------------------------------------------------------------------------------

void nsOPCPackagePart::ToPartName(const nsACString& aName, nsACString& aPartName) {
  // An empty name goes past this test, since First() needs a character, and becomes "/".
  if (!aName.IsEmpty() && aName.First() == '/') {
    aPartName.Assign(aName);
    return;
  }
  nsCString name("/");
  name.Append(aName);
  aPartName.Assign(name);
}

void nsOPCPackagePart::ToEntryName(const nsACString& aPartName, nsACString& aEntryName) {
  if (!aPartName.IsEmpty() && aPartName.First() == '/') {
    // The rest is copied into a local string before the assignment, so the caller may pass the
    // same string for both arguments. "//a" becomes "/a", as just one slash is dropped.
    nsCString name(Substring(aPartName, 1));
    aEntryName.Assign(name);
    return;
  }
  aEntryName.Assign(aPartName);
}

// The output is emptied before the name is searched, so the two arguments must be different
// strings. "/word/document.xml" gives "xml"; a name ending in "." succeeds with an empty
// extension.
nsresult nsOPCPackagePart::GetExtension(const nsACString& aPartName, nsACString& aExtension) {
  aExtension.Truncate();
  int32_t dot = aPartName.RFindChar('.');
  if (dot < 0) return NS_ERROR_FAILURE;
  nsCString extension(Substring(aPartName, uint32_t(dot) + 1));
  aExtension.Assign(extension);
  return NS_OK;
}

nsresult nsOPCPackagePart::ResolvePartUri(const nsACString& aSource, const nsACString& aTarget,
                                          nsACString& aPartName) {
  if (aSource.IsEmpty() || aTarget.IsEmpty()) return NS_ERROR_FAILURE;
  if (aTarget.First() == '/') {
    aPartName.Assign(aTarget);
    return NS_OK;
  }
  nsresult rv = NS_OK;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString base(kFileUrlPrefix);
  base.Append(aSource);
  nsCOMPtr<nsIURI> baseUri;
  rv = io->NewURI(base, nullptr, nullptr, getter_AddRefs(baseUri));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString resolved;
  rv = baseUri->Resolve(aTarget, resolved);
  NS_ENSURE_SUCCESS(rv, rv);
  // Only a local file URL without a host names a part of this package; cutting the prefix off
  // anything else (an absolute "http://h/x", a "file://host/x") would make up a part name.
  NS_ENSURE_TRUE(StringBeginsWith(resolved, nsDependentCString("file:///")), NS_ERROR_FAILURE);
  // Cutting 7 characters and not 8 keeps the slash that a part name begins with.
  nsCString name(Substring(resolved, uint32_t(sizeof(kFileUrlPrefix) - 1)));
  aPartName.Assign(name);
  return NS_OK;
}

// ---- Relationships -----------------------------------------------------------------------------

nsOPCPackageRelationshipCollection* nsOPCPackagePart::EnsureRelationships() {
  // A relationships part has no relationships of its own, so no collection is ever made for it.
  if (mIsRelationshipPart) return nullptr;
  if (mRelationshipCollection) return mRelationshipCollection;
  // The member is set before the reading starts and is not cleared on failure: this call then
  // answers null, while the next one returns at the check above and does not read again.
  mRelationshipCollection = new nsOPCPackageRelationshipCollection();
  nsresult rv = mRelationshipCollection->InitByPart(nullptr, this);
  NS_ENSURE_SUCCESS(rv, nullptr);
  return mRelationshipCollection;
}

NS_OPC_IMPL_RELATIONSHIP_SOURCE(nsOPCPackagePart)

// ---- The part ----------------------------------------------------------------------------------

NS_IMETHODIMP nsOPCPackagePart::Init(nsIOPCPackage* aPackage, const nsACString& aPartName,
                                     const nsACString& aContentType) {
  mPackage = NS_OPCWeakReference(aPackage);
  mPartName.Assign(aPartName);
  mContentType.Assign(aContentType);
  // Two substring tests on the whole name decide, wherever the matches stand:
  // "/word/_rels/document.xml.rels" passes both, "/word/document.xml" neither. The flag is
  // computed here alone, so it stays false until Init has run.
  mIsRelationshipPart = mPartName.Find("_rels") >= 0 && mPartName.Find(".rels") >= 0;
  return NS_OK;
}

// Once the package is gone this succeeds with a null result, so callers must check the pointer as
// well as the return code.
NS_IMETHODIMP nsOPCPackagePart::GetPackage(nsIOPCPackage** aPackage) {
  NS_ENSURE_ARG_POINTER(aPackage);
  Package().forget(aPackage);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackagePart::GetPartName(nsACString& aName) {
  aName.Assign(mPartName);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackagePart::GetName(nsACString& aName) {
  aName.Assign(mPartName);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackagePart::GetContentType(nsACString& aContentType) {
  aContentType.Assign(mContentType);
  return NS_OK;
}

// Changes the value held by this object; nothing is written to the package from here.
NS_IMETHODIMP nsOPCPackagePart::SetContentType(const nsACString& aContentType) {
  mContentType.Assign(aContentType);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackagePart::GetIsRelationshipPart(bool* aIsRelationshipPart) {
  NS_ENSURE_ARG_POINTER(aIsRelationshipPart);
  *aIsRelationshipPart = mIsRelationshipPart;
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackagePart::Reserved1(nsISupports*, nsISupports*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsOPCPackagePart::Reserved2(nsISupports*) { return NS_ERROR_NOT_IMPLEMENTED; }

// Shared by the stream and document readers. It fails with NS_ERROR_UNEXPECTED once the package is
// gone, and hands out the reader as its last step, so a failing call leaves aReader untouched.
nsresult nsOPCPackagePart::OpenEntry(nsIZipReader** aReader, nsACString& aEntryName) {
  nsCOMPtr<nsIOPCPackage> package = Package();
  NS_ENSURE_TRUE(package, NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIZipReader> reader;
  nsresult rv = PackageZipReader(package, getter_AddRefs(reader));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString name;
  rv = GetName(name);
  NS_ENSURE_SUCCESS(rv, rv);
  ToEntryName(name, aEntryName);
  reader.forget(aReader);
  return NS_OK;
}

// Each call asks the reader for a new stream, as the part caches neither bytes nor streams.
NS_IMETHODIMP nsOPCPackagePart::GetInputStream(nsIInputStream** aStream) {
  NS_ENSURE_ARG_POINTER(aStream);
  nsCOMPtr<nsIZipReader> reader;
  nsCString entry;
  nsresult rv = OpenEntry(getter_AddRefs(reader), entry);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = reader->GetInputStream(entry, aStream);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackagePart::GetDocument(nsIDOMDocument** aDocument) {
  // The work is passed on as a member function that returns void and reports through its nsresult
  // argument, so the outcome travels back beside the document.
  return NS_OPCDocumentOnMainThread(this, &nsOPCPackagePart::GetDocumentOnMainThread, aDocument);
}

// The body is a lambda because the NS_ENSURE macros return an nsresult, which this void method
// cannot do; whatever the lambda returns lands in aResult.
void nsOPCPackagePart::GetDocumentOnMainThread(nsresult* aResult, nsIDOMDocument** aDocument) {
  *aResult = [&]() -> nsresult {
    nsCOMPtr<nsIZipReader> reader;
    nsCString entryName;
    nsresult rv = OpenEntry(getter_AddRefs(reader), entryName);
    NS_ENSURE_SUCCESS(rv, rv);
    // The whole 64-bit size decides: a stream's 32-bit count of an entry past 4 GiB would read
    // as a small one and parse a truncated document.
    nsCOMPtr<nsIZipEntry> entry;
    rv = reader->GetEntry(entryName, getter_AddRefs(entry));
    NS_ENSURE_SUCCESS(rv, rv);
    uint64_t size = 0;
    rv = entry->GetRealSize(&size);
    NS_ENSURE_SUCCESS(rv, rv);
    // This must come before the read below: a size of at most 1073741824 keeps its value when
    // narrowed to uint32_t.
    NS_ENSURE_TRUE(size <= kMaxDocumentBytes, NS_ERROR_FILE_TOO_BIG);

    nsCOMPtr<nsIInputStream> stream;
    rv = GetInputStream(getter_AddRefs(stream));
    NS_ENSURE_SUCCESS(rv, rv);
    nsCString bytes;
    // For an empty entry nothing is read and the parser is handed zero bytes.
    if (size > 0) {
      rv = NS_ReadInputStreamToString(stream, bytes, uint32_t(size));
      NS_ENSURE_SUCCESS(rv, rv);
    }
    nsCOMPtr<nsIDOMParser> parser = do_CreateInstance(NS_DOMPARSER_CONTRACTID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIDOMDocument> document;
    rv = parser->ParseFromBuffer(reinterpret_cast<const uint8_t*>(bytes.BeginReading()), bytes.Length(), "text/xml",
                                 getter_AddRefs(document));
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIDOMElement> root;
    rv = document->GetDocumentElement(getter_AddRefs(root));
    NS_ENSURE_SUCCESS(rv, rv);
    NS_ENSURE_TRUE(root, NS_ERROR_FAILURE);
    nsString localName;
    rv = root->GetLocalName(localName);
    NS_ENSURE_SUCCESS(rv, rv);
    // The parser reports malformed XML by succeeding with a document whose root is "parsererror",
    // so the return code above is not enough. The text of that root goes to the log, as it tells
    // where the parsing stopped.
    if (localName.EqualsLiteral("parsererror")) {
      nsCOMPtr<nsIDOMSerializer> serializer = do_CreateInstance(NS_XMLSERIALIZER_CONTRACTID, &rv);
      NS_ENSURE_SUCCESS(rv, rv);
      nsString text;
      (void)serializer->SerializeToString(root, text);
      NS_CLASS_LOG_ERROR(mLogger, "Error in parsing");
      mLogger.ErrorW(text, __FILE__, __PRETTY_FUNCTION__, __LINE__);
      return NS_ERROR_FAILURE;
    }
    // The document is handed over after every check has passed; on failure aDocument is not
    // written.
    document.forget(aDocument);
    return NS_OK;
  }();
}

// Replaces the whole entry with aData. All that can fail without touching the entry, from the size
// check to the filling of the stream, is done before the old entry is removed.
NS_IMETHODIMP nsOPCPackagePart::Save(const nsACString& aData) {
  nsCOMPtr<nsIOPCPackage> package = Package();
  NS_ENSURE_TRUE(package, NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIOPCPackageInternal> internal = do_QueryInterface(package);
  NS_ENSURE_TRUE(internal, NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIZipWriter> writer;
  nsresult rv = internal->GetZipWriter(getter_AddRefs(writer));
  NS_ENSURE_SUCCESS(rv, rv);

  // SetData takes a signed 32-bit length; a larger one would turn negative in the cast, and -1
  // there means "measure the string yourself".
  NS_ENSURE_TRUE(aData.Length() <= uint32_t(INT32_MAX), NS_ERROR_FILE_TOO_BIG);
  nsCOMPtr<nsIStringInputStream> stream = do_CreateInstance(NS_STRINGINPUTSTREAM_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = stream->SetData(aData.BeginReading(), int32_t(aData.Length()));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString name, entryName;
  rv = GetName(name);
  NS_ENSURE_SUCCESS(rv, rv);
  ToEntryName(name, entryName);

  // From the removal on, a failure leaves the rewritten archive without this part: the package
  // is told, so that it never puts that archive in place of the file.
  nsCOMPtr<nsIZipEntry> existing;
  // The zip writer refuses to add an entry under a name it already has, so the old one must go
  // first. A failed lookup counts as no such entry.
  if (NS_SUCCEEDED(writer->GetEntry(entryName, getter_AddRefs(existing))) && existing) {
    // The last argument, false, makes the writer act at once instead of queueing the work, so a
    // failure is known here and can be noted.
    rv = writer->RemoveEntry(entryName, false);
    if (NS_FAILED(rv)) internal->NoteWriteFailure(rv);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  nsCOMPtr<nsIInputStream> input = do_QueryInterface(stream);
  // Also unqueued: the stream is consumed during the call, and the result is that of the write
  // itself.
  rv = writer->AddEntryStream(entryName, NowMicroseconds(), nsIZipWriter::COMPRESSION_BEST, input, false);
  if (NS_FAILED(rv)) internal->NoteWriteFailure(rv);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}
