// An edition's record, its file access, its opening from the model and the media, and the text
// and XMP operations. Blobs are in nsQuillmarkFilesEditionBlobs.cpp, the commit and rollback in
// nsQuillmarkFilesEditionCommit.cpp.
#include "nsQuillmarkFilesEdition.h"

#include "nsArray.h"
#include "nsAsyncUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsGenericHelper.h"
#include "nsIClassInfo.h"
#include "nsIDOMAttr.h"
#include "nsIDOMDocument.h"
#include "nsIDOMElement.h"
#include "nsIDOMNamedNodeMap.h"
#include "nsIDOMNode.h"
#include "nsIDOMNodeList.h"
#include "nsIDOMParser.h"
#include "nsIDocument.h"
#include "nsIDocumentEncoder.h"
#include "nsIFileInputStream.h"
#include "nsIIOProvider.h"
#include "nsIMetadataFile2.h"
#include "nsIMetadataFileBlobs.h"
#include "nsISupportsPrimitives.h"
#include "nsLogSink.h"
#include "nsMetadataCID.h"
#include "nsModuleUtils.h"
#include "nsQuillmarkService.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

#include "nsContentUtils.h"
#include "nsDOMCID.h"
#include "nsNetCID.h"

namespace {

constexpr nsCID kFileIOProviderCID = {0x288031eb, 0x9cdf, 0x48ba, {0x9a, 0x32, 0x3b, 0xa7, 0x4c, 0x29, 0x04, 0xcd}};
constexpr nsCID kEditionCID = {0xe5d64d97, 0x182f, 0x47f1, {0xa4, 0xf9, 0xb7, 0x29, 0x0f, 0x43, 0x1c, 0x5f}};

// Entries that stand for others are followed this far at most: a cycle among them must not
// hold a pool thread for ever.
constexpr int kMaxTargetHops = 32;

// The packet id of the XMP packet wrapper, as HTML pages carry it in a script.
const char16_t kHtmlPacketId[] = u"W5M0MpCehiHzreSzNTczkc9d";
// The XMP basic schema, whose attributes a playlist's description carries for the editor only.
const char16_t kXmpBasicNamespace[] = u"http://ns.adobe.com/xap/1.0/";

nsresult EditionHelper(nsIXPCScriptable** aHelper) {
  return GetGenericLanguageHelper(aHelper, "QuillmarkFilesEdition", 0);
}

// Built once on first use and shared by all editions. The pointer carries no reference of its own,
// so QueryInterface adds one before handing it out.
nsIClassInfo* EditionClassInfo() {
  static const nsIID* const kInterfaces[] = {&NS_GET_IID(nsIQuillmarkFilesEdition)};
  static nsStaticClassInfo sInfo(kInterfaces, EditionHelper,
                                 NS_CLASSINFO_THREADSAFE | NS_CLASSINFO_DOM_OBJECT | NS_CLASSINFO_SINGLETON_CLASSINFO,
                                 kEditionCID);
  return &sInfo;
}

bool IsFileURL(const nsAString& aPath) { return StringBeginsWith(aPath, NS_LITERAL_STRING("file:/")); }

// Copies by length and not up to a terminator, so the key holds exactly the characters of the id.
std::u16string Key(const nsAString& aId) { return std::u16string(aId.BeginReading(), aId.Length()); }

// Runs aWork on the main thread and waits for it; on the main thread at once.
nsresult RunOnMainThread(const std::function<nsresult()>& aWork) {
  // A synchronous dispatch is not needed on the main thread itself, so the work is called directly
  // there. InitContent relies on this when it calls itself through this function.
  if (NS_IsMainThread()) return aWork();
  // Starts as a failure, so the caller does not see success unless the work ran and set it.
  nsresult result = NS_ERROR_UNEXPECTED;
  // Capturing by reference is sound because the dispatch below is synchronous: this stack frame
  // stays in place until the job has run.
  nsCOMPtr<nsIRunnable> job = NS_NewRunnableFunction([&]() { result = aWork(); });
  nsresult rv = NS_DispatchToMainThread(job, NS_DISPATCH_SYNC);
  NS_ENSURE_SUCCESS(rv, rv);
  return result;
}

}  // namespace

// ---- Kinds ----------------------------------------------------------------------------------

ContentKind ContentKindOf(const nsACString& aMimeType) {
  // The match is exact and case-sensitive, so "text/html" gives kContentHtml, while "text/html;
  // charset=utf-8" gives kContentNone. kContentNone means that the edition has no editable text:
  // InitContent is skipped, and GetContent and SetContent refuse.
  static const struct {
    const char* mType;
    ContentKind mKind;
  } kKinds[] = {
      {"application/xml", kContentXml},          {"application/zvf+xml", kContentZvf},
      {"application/playfolder+xml", kContentPlayfolder}, {"application/playlist+xml", kContentPlaylist},
      {"application/uri+xml", kContentUri},      {"application/smil+xml", kContentSmil},
      {"image/svg+xml", kContentSvg},            {"text/html", kContentHtml},
  };
  for (const auto& kind : kKinds) {
    if (aMimeType.EqualsASCII(kind.mType)) return kind.mKind;
  }
  return kContentNone;
}

bool IsEditionMimeType(const nsACString& aMimeType) {
  // The types that OpenFileWithEntry agrees to open. The list is wider than the table of
  // ContentKindOf: "image/png" or "text/xml" can be opened as an edition but has no text content.
  // A type with a content kind must stand here too, or it is refused before its kind is looked up.
  static const char* const kTypes[] = {
      "application/widget", "application/x-maff", "application/x-shockwave-flash", "application/pdf",
      "application/vnd.ms-powerpoint",
      "application/vnd.openxmlformats-officedocument.presentationml.presentation",
      "application/vnd.openxmlformats-officedocument.presentationml.slideshow", "application/xml", "text/xml",
      "application/uri+xml", "application/playfolder+xml", "application/playlist+xml", "application/smil+xml",
      "application/zvf+xml", "application/xspf+xml", "text/html", "image/svg+xml", "image/jpeg", "image/jpg",
      "image/png", "image/gif", "audio/mp4", "audio/mp3", "audio/mpeg", "video/mp4", "video/quicktime",
  };
  for (const char* type : kTypes) {
    if (aMimeType.EqualsASCII(type)) return true;
  }
  return false;
}

// ---- Record ---------------------------------------------------------------------------------

nsQuillmarkFilesEditionData::nsQuillmarkFilesEditionData(nsIMetadataFileFactory* aFileFactory,
                                                         nsIMetadataXmpUtil* aXmpUtil, nsIIOManager* aIOManager,
                                                         nsIIOTransactionService* aTransactionService,
                                                         nsIFile* aTempDir, const nsAString& aModelPath,
                                                         const nsAString& aMediaPath)
    : mModelPath(aModelPath),
      mMediaPath(aMediaPath),
      mFileFactory(aFileFactory),
      mXmpUtil(aXmpUtil),
      mIOManager(aIOManager),
      mTransactionService(aTransactionService),
      mTempDir(aTempDir) {}

nsresult nsQuillmarkFilesEditionData::InsertBlob(const nsAString& aId, nsIMetadataBlob* aBlob) {
  // emplace leaves an existing element untouched, so a second blob under the same id is refused
  // and the first one stays in place.
  auto inserted = mBlobs.emplace(Key(aId), aBlob);
  NS_ENSURE_TRUE(inserted.second, NS_ERROR_FILE_ALREADY_EXISTS);
  return NS_OK;
}

// Finds the entry for a path without requiring that the file exists; callers ask GetExists
// themselves. For a file URL the transaction and the mode are not used, as they matter only to the
// IO manager's entries.
nsresult nsQuillmarkFilesEditionData::OpenEntry(const nsAString& aPath, nsIIOTransaction* aTransaction,
                                                uint16_t aMode, nsIIOFileEntry** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsresult rv = NS_OK;
  nsCOMPtr<nsIIOEntry> entry;
  if (IsFileURL(aPath)) {
    // The file provider and its entries are thread-safe, so this road runs on the calling
    // thread: a commit holding the record's lock never waits for the main thread.
    NS_ConvertUTF16toUTF8 spec(aPath);
    NS_ENSURE_TRUE(spec.RFindChar('/') >= 1, NS_ERROR_INVALID_ARG);
    // The URL's last segment is escaped ("My%20Model.xml"); the provider wants the file's own
    // name, so both the folder and the name come from the local file.
    nsCOMPtr<nsIFile> file;
    rv = GetFileFromURLSpec(spec, getter_AddRefs(file));
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIFile> parent;
    rv = file->GetParent(getter_AddRefs(parent));
    NS_ENSURE_SUCCESS(rv, rv);
    // The top of a file system has no parent folder, and then there is nothing to mount.
    NS_ENSURE_TRUE(parent, NS_ERROR_INVALID_ARG);
    nsCString parentSpec;
    rv = GetDirectorySpec(parent, parentSpec);
    NS_ENSURE_SUCCESS(rv, rv);
    nsString leaf;
    rv = file->GetLeafName(leaf);
    NS_ENSURE_SUCCESS(rv, rv);
    // A new provider is made for each call and mounted on the file's own folder, so the leaf name
    // alone is enough to construct the entry.
    nsCOMPtr<nsIIOProvider> provider = do_CreateInstance(kFileIOProviderCID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = provider->Mount(mTempDir, parentSpec, NS_LITERAL_STRING("/@TEMP@/"), EmptyString(), 0, 0);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = provider->ConstructEntry(leaf, 0, nullptr, 0, getter_AddRefs(entry));
    NS_ENSURE_SUCCESS(rv, rv);
  } else {
    rv = mIOManager->GetEntry(aPath, 0, aTransaction, aMode, getter_AddRefs(entry));
    NS_ENSURE_SUCCESS(rv, rv);
    int hops = 0;
    for (;;) {
      nsCOMPtr<nsIIOEntry> target;
      // A failing GetTargetEntry is read like a null target: the entry stands for no other, and it
      // is the one to use.
      if (NS_FAILED(entry->GetTargetEntry(getter_AddRefs(target))) || !target) break;
      // The count rises before the test, so 32 targets are followed and the 33rd ends in an error.
      NS_ENSURE_TRUE(++hops <= kMaxTargetHops, NS_ERROR_FAILURE);
      entry = target;
    }
  }
  // An entry that is no file entry, and so cannot give a file, is refused here.
  nsCOMPtr<nsIIOFileEntry> fileEntry = do_QueryInterface(entry, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(fileEntry, NS_ERROR_NO_INTERFACE);
  fileEntry.forget(aResult);
  return NS_OK;
}

// For a file URL the entry stays null, which tells OpenFileWithEntry to take the file from the URL
// itself. Other paths are resolved to an entry first, outside any transaction.
nsresult nsQuillmarkFilesEditionData::OpenFile(const nsAString& aPath, uint16_t aMode, nsIMetadataFile** aResult) {
  nsCOMPtr<nsIIOFileEntry> entry;
  if (!IsFileURL(aPath)) {
    nsresult rv = OpenEntry(aPath, nullptr, aMode, getter_AddRefs(entry));
    NS_ENSURE_SUCCESS(rv, rv);
  }
  return OpenFileWithEntry(aPath, entry, aMode, aResult);
}

// Turns the path into a native file, asks the factory for a handler, checks the handler's type and
// then opens it. Success with a null result is possible and means that the entry does not exist,
// so callers must test the result and not the code alone.
nsresult nsQuillmarkFilesEditionData::OpenFileWithEntry(const nsAString& aPath, nsIIOFileEntry* aEntry,
                                                        uint16_t aMode, nsIMetadataFile** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsresult rv = NS_OK;
  nsCOMPtr<nsIFile> file;
  if (!aEntry) {
    rv = GetFileFromURLSpec(NS_ConvertUTF16toUTF8(aPath), getter_AddRefs(file));
    NS_ENSURE_SUCCESS(rv, rv);
  } else {
    bool exists = false;
    rv = aEntry->GetExists(&exists);
    NS_ENSURE_SUCCESS(rv, rv);
    // A missing file is an ordinary answer here. Init uses it: a missing media file falls back on
    // the model, while a missing model is an error.
    if (!exists) return NS_OK;
    rv = aEntry->GetFile(getter_AddRefs(file));
    NS_ENSURE_SUCCESS(rv, rv);
  }
  NS_ENSURE_TRUE(file, NS_ERROR_UNEXPECTED);
  nsCString nativePath;
  rv = file->GetNativePath(nativePath);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(mFileFactory, NS_ERROR_NOT_AVAILABLE);
  nsCOMPtr<nsIMetadataFile> handler;
  // The factory chooses by the path as the caller gave it, whereas Open below needs the native
  // path of the real file.
  rv = mFileFactory->GetMetadataFile(NS_ConvertUTF16toUTF8(aPath), getter_AddRefs(handler));
  NS_ENSURE_SUCCESS(rv, rv);
  // A factory that answers success without a handler is taken as knowing no handler.
  NS_ENSURE_TRUE(handler, NS_ERROR_NOT_IMPLEMENTED);
  nsCOMPtr<nsIMetadataFile2> setup = do_QueryInterface(handler);
  // Setup belongs to an interface that a handler may lack, and its outcome is ignored: the handler
  // is opened either way.
  if (setup) (void)setup->Setup(nullptr, nullptr, nullptr);
  nsCString mime;
  rv = handler->GetMimeType(mime);
  NS_ENSURE_SUCCESS(rv, rv);
  // False for the two package types named here and true for others, such as "application/pdf". The
  // flag sits on the shared record, so a later open replaces it: in Init the media file has the
  // last word when it exists, otherwise the model's value stays.
  mNeedModelForBlob = !(mime.EqualsLiteral("application/widget") || mime.EqualsLiteral("application/x-maff"));
  NS_ENSURE_TRUE(IsEditionMimeType(mime), NS_ERROR_NOT_IMPLEMENTED);
  // Mode 0 opens the file for its XMP only, as Init does; any other mode opens it for update.
  rv = handler->Open(nativePath, aMode != 0 ? kMetadataOpenUpdate : kMetadataOpenXmpOnly);
  NS_ENSURE_SUCCESS(rv, rv);
  handler.forget(aResult);
  return NS_OK;
}

// ---- Edition --------------------------------------------------------------------------------

NS_IMETHODIMP_(MozExternalRefCountType) nsQuillmarkFilesEdition::AddRef() {
  // AddRef and Release both go to the weak-reference base, so there is one count whichever
  // interface a reference was taken through.
  return nsThreadSafeSupportsWeakReference::AddRef();
}
NS_IMETHODIMP_(MozExternalRefCountType) nsQuillmarkFilesEdition::Release() {
  return nsThreadSafeSupportsWeakReference::Release();
}
NS_IMETHODIMP nsQuillmarkFilesEdition::QueryInterface(REFNSIID aIID, void** aInstancePtr) {
  // Class info is a shared static object and not a part of the edition, so it is answered here and
  // the reference is counted on it. Other interfaces, and a null out pointer, are left to the
  // common helper.
  if (aInstancePtr && aIID.Equals(NS_GET_IID(nsIClassInfo))) {
    nsIClassInfo* info = EditionClassInfo();
    NS_ADDREF(info);
    *aInstancePtr = info;
    return NS_OK;
  }
  return talvo::detail::WeakSupportsQI<nsQuillmarkFilesEdition, nsIQuillmarkFilesEdition>(this, aIID, aInstancePtr);
}

nsQuillmarkFilesEdition::nsQuillmarkFilesEdition(nsIMetadataFileFactory* aFileFactory, nsIMetadataXmpUtil* aXmpUtil,
                                                 nsIIOManager* aIOManager,
                                                 nsIIOTransactionService* aTransactionService, nsIFile* aTempDir,
                                                 const nsAString& aModelPath, const nsAString& aMediaPath)
    : mData(std::make_shared<nsQuillmarkFilesEditionData>(aFileFactory, aXmpUtil, aIOManager, aTransactionService,
                                                          aTempDir, aModelPath, aMediaPath)) {}

nsQuillmarkFilesEdition::~nsQuillmarkFilesEdition() = default;

// Hands out a shared reference under the lock. A method that got the record keeps it alive to its
// end, even if Detach empties the edition meanwhile. Null means that the record was detached,
// which the methods here report as NS_ERROR_FILE_NOT_FOUND.
std::shared_ptr<nsQuillmarkFilesEditionData> nsQuillmarkFilesEdition::Record() {
  MutexAutoLock lock(mRecordLock);
  return mData;
}

// Moving from a shared_ptr leaves it null, so the first caller gets the record and later calls to
// Detach or Record get null. Methods already holding the record can finish with it.
std::shared_ptr<nsQuillmarkFilesEditionData> nsQuillmarkFilesEdition::Detach() {
  MutexAutoLock lock(mRecordLock);
  return std::move(mData);
}

// Opens the model, then the media, and lets the media win. Type and XMP come from the media when
// it exists, and the model fills the gaps. The type must be final before the content kind is
// derived, and InitContent depends on that kind.
nsresult nsQuillmarkFilesEdition::Init() {
  std::shared_ptr<nsQuillmarkFilesEditionData> data = Record();
  NS_ENSURE_TRUE(data, NS_ERROR_FILE_NOT_FOUND);
  nsresult rv = NS_OK;
  nsCOMPtr<nsIMetadataFile> modelFile;
  nsCOMPtr<nsIMetadataXmpMeta> modelXmp;
  // An empty model path is allowed and leaves modelFile and modelXmp null. A path that is given
  // must lead to an existing file.
  if (!data->mModelPath.IsEmpty()) {
    rv = data->OpenFile(data->mModelPath, 0, getter_AddRefs(modelFile));
    NS_ENSURE_SUCCESS(rv, rv);
    NS_ENSURE_TRUE(modelFile, NS_ERROR_UNEXPECTED);
    rv = modelFile->GetMimeType(data->mMimeType);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = modelFile->GetXmp(getter_AddRefs(modelXmp));
    NS_ENSURE_SUCCESS(rv, rv);
  }
  nsCOMPtr<nsIMetadataFile> mediaFile;
  rv = data->OpenFile(data->mMediaPath, 0, getter_AddRefs(mediaFile));
  NS_ENSURE_SUCCESS(rv, rv);
  // Null when the media does not exist yet, for instance in an edition started from a model. The
  // type read from the model then stays in force.
  if (mediaFile) {
    rv = mediaFile->GetMimeType(data->mMimeType);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = mediaFile->GetXmp(getter_AddRefs(data->mXmp));
    NS_ENSURE_SUCCESS(rv, rv);
  }
  data->mContentKind = ContentKindOf(data->mMimeType);
  if (data->mContentKind != kContentNone) {
    // InitContent may wait for the main thread. The record's lock is not held across this call,
    // since a main-thread method such as GetContent could be waiting for that lock, and both
    // threads would then stop.
    rv = InitContent();
    NS_ENSURE_SUCCESS(rv, rv);
  }
  // The model's XMP is used both when there is no media file and when the media has no XMP of its
  // own.
  if (!data->mXmp) data->mXmp = modelXmp;
  return LoadBlobs(modelFile, mediaFile);
}

namespace {

nsresult LocalName(nsIDOMNode* aNode, nsAString& aName) { return aNode->GetLocalName(aName); }

// The first "script" of a head that holds the packet, by kind; null when none does.
nsresult FindPacketScript(nsIDOMNode* aHead, int32_t aKind, nsIDOMNode** aResult) {
  *aResult = nullptr;
  nsCOMPtr<nsIDOMNode> child;
  nsresult rv = GetFirstChildNodeByType(aHead, getter_AddRefs(child), 1, 0);
  NS_ENSURE_SUCCESS(rv, rv);
  while (child) {
    nsString name;
    rv = LocalName(child, name);
    NS_ENSURE_SUCCESS(rv, rv);
    if (name.EqualsLiteral("script")) {
      nsCOMPtr<nsIDOMElement> script = do_QueryInterface(child);
      nsString type;
      if (script) {
        rv = script->GetAttribute(NS_LITERAL_STRING("type"), type);
        NS_ENSURE_SUCCESS(rv, rv);
      }
      if (type.EqualsLiteral("text/xml")) {
        bool packet = false;
        // The packet is recognised in two ways. In an HTML page the script's content is plain text
        // to the parser, so the packet id is searched for in that text. In a page parsed as XML
        // the packet is real markup, and the script's first element must have the local name
        // "xmpmeta".
        if (aKind == kContentHtml) {
          nsString text;
          rv = child->GetTextContent(text);
          NS_ENSURE_SUCCESS(rv, rv);
          packet = text.Find(nsDependentString(kHtmlPacketId)) >= 0;
        } else {
          nsCOMPtr<nsIDOMNode> first;
          rv = GetFirstChildNodeByType(child, getter_AddRefs(first), 1, 0);
          NS_ENSURE_SUCCESS(rv, rv);
          if (first) {
            nsString firstName;
            rv = LocalName(first, firstName);
            NS_ENSURE_SUCCESS(rv, rv);
            packet = firstName.EqualsLiteral("xmpmeta");
          }
        }
        if (packet) {
          // The first match ends the search, so a further packet script in the same head stays
          // where it is.
          child.forget(aResult);
          return NS_OK;
        }
      }
    }
    nsCOMPtr<nsIDOMNode> next;
    rv = GetNextNodeByType(child, getter_AddRefs(next), 1, 0);
    NS_ENSURE_SUCCESS(rv, rv);
    child = next;
  }
  return NS_OK;
}

// Takes the packet script out of each "head" of an HTML or ZVF page; whether one was found.
nsresult TakePacketFromPage(nsIDOMElement* aRoot, int32_t aKind, bool* aFound) {
  nsCOMPtr<nsIDOMNode> child;
  nsresult rv = GetFirstChildNodeByType(aRoot, getter_AddRefs(child), 1, 0);
  NS_ENSURE_SUCCESS(rv, rv);
  while (child) {
    nsString name;
    rv = LocalName(child, name);
    NS_ENSURE_SUCCESS(rv, rv);
    if (name.EqualsLiteral("head")) {
      nsCOMPtr<nsIDOMNode> script;
      // The search looks at direct children of the head, which is why the head itself can remove
      // the script it returns.
      rv = FindPacketScript(child, aKind, getter_AddRefs(script));
      NS_ENSURE_SUCCESS(rv, rv);
      if (script) {
        nsCOMPtr<nsIDOMNode> removed;
        // A failed removal is not an error but leaves *aFound unset. For an HTML page InitContent
        // then keeps the bytes as they were read.
        if (NS_SUCCEEDED(child->RemoveChild(script, getter_AddRefs(removed)))) *aFound = true;
      }
    }
    // What was removed is a child of this head and not the head itself, so stepping on from it
    // still works.
    nsCOMPtr<nsIDOMNode> next;
    rv = GetNextNodeByType(child, getter_AddRefs(next), 1, 0);
    NS_ENSURE_SUCCESS(rv, rv);
    child = next;
  }
  return NS_OK;
}

nsresult RemoveFromParent(nsIDOMNode* aNode) {
  nsCOMPtr<nsIDOMNode> parent;
  nsresult rv = aNode->GetParentNode(getter_AddRefs(parent));
  NS_ENSURE_SUCCESS(rv, rv);
  // A node without a parent is already out of the document, which counts as success.
  if (!parent) return NS_OK;
  nsCOMPtr<nsIDOMNode> removed;
  return parent->RemoveChild(aNode, getter_AddRefs(removed));
}

// Takes every x:xmpmeta element out of an XML document; whether there was one.
nsresult TakePacketElements(nsIDOMDocument* aDocument, bool* aFound) {
  nsCOMPtr<nsIDOMNodeList> list;
  // The lookup goes by the qualified name, prefix included: a packet written with a prefix other
  // than "x" is not found.
  nsresult rv = aDocument->GetElementsByTagName(NS_LITERAL_STRING("x:xmpmeta"), getter_AddRefs(list));
  NS_ENSURE_SUCCESS(rv, rv);
  uint32_t length = 0;
  rv = list->GetLength(&length);
  NS_ENSURE_SUCCESS(rv, rv);
  // The list from the document is live and shrinks with each removal. With two packets, removing
  // index 0 would move the second one there, and index 1 would find nothing. The nodes are
  // therefore collected first and removed in a second pass.
  std::vector<nsCOMPtr<nsIDOMNode>> nodes;
  for (uint32_t i = 0; i < length; ++i) {
    nsCOMPtr<nsIDOMNode> node;
    rv = list->Item(i, getter_AddRefs(node));
    NS_ENSURE_SUCCESS(rv, rv);
    if (node) nodes.push_back(node);
  }
  for (auto& node : nodes) {
    rv = RemoveFromParent(node);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  *aFound = !nodes.empty();
  return NS_OK;
}

// A playlist-like document without a packet keeps the editor's own properties on its first
// description: its XMP basic attributes and its "requires" child go.
nsresult TakeDescriptionProperties(nsIDOMDocument* aDocument) {
  nsCOMPtr<nsIDOMNodeList> list;
  nsresult rv = aDocument->GetElementsByTagName(NS_LITERAL_STRING("rdf:Description"), getter_AddRefs(list));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIDOMNode> node;
  rv = list->Item(0, getter_AddRefs(node));
  // A document without a description has nothing to take out, so this is success.
  if (NS_FAILED(rv) || !node) return NS_OK;
  nsCOMPtr<nsIDOMElement> description = do_QueryInterface(node);
  NS_ENSURE_TRUE(description, NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIDOMNamedNodeMap> attributes;
  rv = node->GetAttributes(getter_AddRefs(attributes));
  NS_ENSURE_SUCCESS(rv, rv);
  // The attribute map is live as well: removing while counting upwards would skip the attribute
  // after each removed one. The names are gathered first, and the removal below works by name.
  std::vector<nsString> names;
  uint32_t count = 0;
  if (attributes) {
    rv = attributes->GetLength(&count);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIDOMNode> attribute;
    rv = attributes->Item(i, getter_AddRefs(attribute));
    NS_ENSURE_SUCCESS(rv, rv);
    nsString ns;
    rv = attribute->GetNamespaceURI(ns);
    NS_ENSURE_SUCCESS(rv, rv);
    // The test is on the namespace and not on the prefix, so the attributes are found whatever
    // prefix the document binds to it.
    if (!ns.Equals(nsDependentString(kXmpBasicNamespace))) continue;
    nsString local;
    rv = attribute->GetLocalName(local);
    NS_ENSURE_SUCCESS(rv, rv);
    names.push_back(local);
  }
  for (const auto& local : names) {
    rv = description->RemoveAttributeNS(nsDependentString(kXmpBasicNamespace), local);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  nsCOMPtr<nsIDOMNode> child;
  rv = GetFirstChildNodeByType(node, getter_AddRefs(child), 1, 0);
  NS_ENSURE_SUCCESS(rv, rv);
  while (child) {
    nsString local;
    rv = LocalName(child, local);
    NS_ENSURE_SUCCESS(rv, rv);
    // Only the first "requires" child is removed. Returning at once also avoids asking a detached
    // node for its next sibling.
    if (local.EqualsLiteral("requires")) return RemoveFromParent(child);
    nsCOMPtr<nsIDOMNode> next;
    rv = GetNextNodeByType(child, getter_AddRefs(next), 1, 0);
    NS_ENSURE_SUCCESS(rv, rv);
    child = next;
  }
  return NS_OK;
}

// The whole content of a stream; a short read is no error: what was read is kept.
nsresult ReadAll(nsIInputStream* aStream, nsCString& aOut) {
  aOut.Truncate();
  char buffer[65536];
  for (;;) {
    uint32_t read = 0;
    nsresult rv = aStream->Read(buffer, sizeof(buffer), &read);
    NS_ENSURE_SUCCESS(rv, rv);
    // A read of 0 bytes marks the end of the stream. Until then each pass appends as many bytes as
    // were really read, which may be fewer than the buffer holds.
    if (read == 0) return NS_OK;
    aOut.Append(buffer, read);
  }
}

}  // namespace

// Fills mContent with the text of the document without its XMP, since the XMP is kept and edited
// separately in mXmp. It parses the file, removes the packet and writes the document out again.
// The content kind must be set before the call.
nsresult nsQuillmarkFilesEdition::InitContent() {
  // The DOM work below is done on the main thread. The second call finds itself there and goes on
  // past this test, and capturing this is sound because the caller waits.
  if (!NS_IsMainThread()) {
    return RunOnMainThread([this]() { return InitContent(); });
  }
  std::shared_ptr<nsQuillmarkFilesEditionData> data = Record();
  NS_ENSURE_TRUE(data, NS_ERROR_FILE_NOT_FOUND);
  nsCOMPtr<nsIIOFileEntry> entry;
  nsresult rv = data->OpenEntry(data->mMediaPath, nullptr, 0, getter_AddRefs(entry));
  NS_ENSURE_SUCCESS(rv, rv);
  bool exists = false;
  rv = entry->GetExists(&exists);
  NS_ENSURE_SUCCESS(rv, rv);
  // Follows the same preference as Init: the media if it exists, otherwise the model as the
  // starting text. With neither a media file nor a model path the entry stays null and the call
  // fails.
  if (!exists) {
    entry = nullptr;
    if (!data->mModelPath.IsEmpty()) {
      rv = data->OpenEntry(data->mModelPath, nullptr, 0, getter_AddRefs(entry));
      NS_ENSURE_SUCCESS(rv, rv);
    }
  }
  NS_ENSURE_TRUE(entry, NS_ERROR_UNEXPECTED);
  const int32_t kind = data->mContentKind;
  // The same string later selects the encoder, so the document is written in the syntax it was
  // parsed in. Kinds other than HTML and SVG, such as playlists or SMIL, are treated as plain XML.
  const char* parseType =
      kind == kContentHtml ? "text/html" : kind == kContentSvg ? "image/svg+xml" : "application/xml";
  nsCOMPtr<nsIFile> file;
  rv = entry->GetFile(getter_AddRefs(file));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFileInputStream> stream = do_CreateInstance(NS_LOCALFILEINPUTSTREAM_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = stream->Init(file, -1, -1, 0);
  NS_ENSURE_SUCCESS(rv, rv);
  int64_t size = 0;
  rv = file->GetFileSize(&size);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(size >= 0 && size < int64_t(UINT32_MAX), NS_ERROR_FAILURE);
  nsCOMPtr<nsIDOMParser> parser = do_CreateInstance(NS_DOMPARSER_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIDOMDocument> document;
  nsCString bytes;
  // For HTML the bytes are read into memory first, because they may be needed unchanged further
  // down. The other kinds are written out anew in any case, so they are parsed straight from the
  // stream.
  if (kind == kContentHtml) {
    rv = ReadAll(stream, bytes);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = parser->ParseFromString(NS_ConvertUTF8toUTF16(bytes), parseType, getter_AddRefs(document));
  } else {
    rv = parser->ParseFromStream(stream, "UTF-8", int32_t(size), parseType, getter_AddRefs(document));
  }
  (void)stream->Close();
  // The parse result is tested after the stream was closed, so the stream is closed whether or not
  // the parse succeeded.
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(document, NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIDOMElement> root;
  rv = document->GetDocumentElement(getter_AddRefs(root));
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(root, NS_ERROR_FAILURE);
  nsString rootName;
  rv = root->GetLocalName(rootName);
  NS_ENSURE_SUCCESS(rv, rv);
  // The XML parser reports malformed input as a successful document whose root is "parsererror".
  // Without this test the error text would be taken for the edition's content.
  NS_ENSURE_TRUE(!rootName.EqualsLiteral("parsererror"), NS_ERROR_FAILURE);

  bool found = false;
  if (kind == kContentZvf || kind == kContentHtml) {
    // A page with any other root is left as it is and counts as having no packet.
    if (rootName.EqualsLiteral("html") || rootName.EqualsLiteral("zvf")) {
      rv = TakePacketFromPage(root, kind, &found);
      NS_ENSURE_SUCCESS(rv, rv);
    }
  } else {
    rv = TakePacketElements(document, &found);
    NS_ENSURE_SUCCESS(rv, rv);
    // These three kinds may carry the editor's properties directly on the description, so they get
    // a second attempt when no packet was there. For "application/smil+xml" or SVG no such attempt
    // is made.
    if (!found && (kind == kContentPlayfolder || kind == kContentPlaylist || kind == kContentUri)) {
      rv = TakeDescriptionProperties(document);
      NS_ENSURE_SUCCESS(rv, rv);
    }
  }
  // Nothing was taken out of the page, so its original bytes are kept. Parsing and writing HTML
  // again could change spacing, quoting or tags that the author of the page wrote.
  if (kind == kContentHtml && !found) {
    data->mContent = bytes;
    return NS_OK;
  }
  // The encoder is looked up by a contract id that ends in the type, for example "text/html" for a
  // page from which a packet was taken.
  nsCString encoderContract(NS_DOC_ENCODER_CONTRACTID_BASE);
  encoderContract.Append(parseType);
  nsCOMPtr<nsIDocumentEncoder> encoder = do_CreateInstance(encoderContract.get(), &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = encoder->Init(document, NS_ConvertUTF8toUTF16(parseType), 4);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString charset;
  nsCOMPtr<nsIDocument> doc = do_QueryInterface(document);
  if (doc) (void)doc->GetDocumentCharacterSet(charset);
  rv = encoder->SetCharset(charset);
  NS_ENSURE_SUCCESS(rv, rv);
  nsString text;
  rv = encoder->EncodeToString(text);
  NS_ENSURE_SUCCESS(rv, rv);
  // The record keeps its text as UTF-8 bytes, so the encoder's UTF-16 string is converted.
  data->mContent.Assign(NS_ConvertUTF16toUTF8(text));
  return NS_OK;
}

// ---- Content and XMP ------------------------------------------------------------------------

NS_IMETHODIMP nsQuillmarkFilesEdition::GetContent(nsACString& aContent) {
  std::shared_ptr<nsQuillmarkFilesEditionData> data = Record();
  NS_ENSURE_TRUE(data, NS_ERROR_FILE_NOT_FOUND);
  // The record's lock is taken after Record() has released the edition's own lock, so the methods
  // here do not hold the two at once. The new text and its changed flag are thus seen together or
  // not at all.
  MutexAutoLock lock(data->mLock);
  // Tells "no text by nature" from "empty text": a PNG answers an error, while an XML edition with
  // empty content answers success and an empty string.
  NS_ENSURE_TRUE(data->mContentKind != kContentNone, NS_ERROR_NOT_IMPLEMENTED);
  aContent.Assign(data->mContent);
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkFilesEdition::SetContent(const nsACString& aContent) {
  std::shared_ptr<nsQuillmarkFilesEditionData> data = Record();
  NS_ENSURE_TRUE(data, NS_ERROR_FILE_NOT_FOUND);
  MutexAutoLock lock(data->mLock);
  // Text can be set only where there is a media path and the type has a text form. Later changes
  // do not alter the kind, which was settled in Init.
  NS_ENSURE_TRUE(!data->mMediaPath.IsEmpty() && data->mContentKind != kContentNone, NS_ERROR_NOT_IMPLEMENTED);
  data->mContent.Assign(aContent);
  data->mContentChanged = true;
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkFilesEdition::GetXmp(nsACString& aPacket) {
  std::shared_ptr<nsQuillmarkFilesEditionData> data = Record();
  NS_ENSURE_TRUE(data, NS_ERROR_FILE_NOT_FOUND);
  MutexAutoLock lock(data->mLock);
  aPacket.Truncate();
  // An edition without XMP answers success with an empty string, so callers must not take an empty
  // packet for a failure.
  if (!data->mXmp) return NS_OK;
  // The packet is returned without its wrapper and in the compact form, so its bytes may differ
  // from those given to SetXmp even if the properties are the same.
  nsresult rv = data->mXmp->SerializeToBuffer(kXmpSerialOmitPacketWrapper | kXmpSerialUseCompactFormat, 0,
                                              EmptyCString(), EmptyCString(), 0, aPacket);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkFilesEdition::SetXmp(const nsACString& aPacket) {
  std::shared_ptr<nsQuillmarkFilesEditionData> data = Record();
  NS_ENSURE_TRUE(data, NS_ERROR_FILE_NOT_FOUND);
  MutexAutoLock lock(data->mLock);
  nsresult rv = NS_OK;
  // The packet is parsed into a new object, which replaces mXmp only after both parse steps
  // succeeded. A malformed packet therefore leaves the old XMP and the changed flag as they were.
  nsCOMPtr<nsIMetadataXmpMeta> xmp = do_CreateInstance(NS_METADATAXMPMETA_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = xmp->ParseFromBuffer(aPacket, 0);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = xmp->FinishParse(EmptyCString());
  NS_ENSURE_SUCCESS(rv, rv);
  data->mXmp = xmp;
  data->mXmpChanged = true;
  return NS_OK;
}

// Merges the packet into the present XMP: a property that exists takes the packet's value, and one
// that does not is added. With title "A" present, a packet with title "B" and a rating gives title
// "B" and the rating.
NS_IMETHODIMP nsQuillmarkFilesEdition::AddProperties(const nsACString& aPacket) {
  std::shared_ptr<nsQuillmarkFilesEditionData> data = Record();
  NS_ENSURE_TRUE(data, NS_ERROR_FILE_NOT_FOUND);
  MutexAutoLock lock(data->mLock);
  nsresult rv = NS_OK;
  nsCOMPtr<nsIMetadataXmpMeta> xmp = do_CreateInstance(NS_METADATAXMPMETA_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = xmp->ParseFromBuffer(aPacket, 0);
  NS_ENSURE_SUCCESS(rv, rv);
  // With no XMP to merge into, the parsed packet becomes the edition's XMP as a whole, and the XMP
  // utility is not needed.
  if (!data->mXmp) {
    data->mXmp = xmp;
  } else {
    NS_ENSURE_TRUE(data->mXmpUtil, NS_ERROR_NOT_AVAILABLE);
    rv = data->mXmpUtil->ApplyTemplate(data->mXmp, xmp,
                                       kXmpTemplateIncludeInternalProperties | kXmpTemplateReplaceExistingProperties |
                                           kXmpTemplateAddNewProperties);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  data->mXmpChanged = true;
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkFilesEdition::RemoveProperties(const nsACString& aPacket) {
  std::shared_ptr<nsQuillmarkFilesEditionData> data = Record();
  NS_ENSURE_TRUE(data, NS_ERROR_FILE_NOT_FOUND);
  MutexAutoLock lock(data->mLock);
  // Nothing can be removed from an edition without XMP. The call succeeds before the packet is
  // parsed, and the edition is not marked as changed.
  if (!data->mXmp) return NS_OK;
  nsresult rv = NS_OK;
  nsCOMPtr<nsIMetadataXmpMeta> xmp = do_CreateInstance(NS_METADATAXMPMETA_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = xmp->ParseFromBuffer(aPacket, 0);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(data->mXmpUtil, NS_ERROR_NOT_AVAILABLE);
  // The packet acts as a template: a property that stands in it with an empty value is deleted
  // from the edition's XMP. The flag for adding new properties is left out, so a property named
  // only in the packet does not appear in the edition.
  rv = data->mXmpUtil->ApplyTemplate(data->mXmp, xmp,
                                     kXmpTemplateIncludeInternalProperties | kXmpTemplateReplaceWithDeleteEmpty);
  NS_ENSURE_SUCCESS(rv, rv);
  // Set after the template was applied without error, and set even when the packet matched no
  // property, so the flag means "may differ" and not "does differ".
  data->mXmpChanged = true;
  return NS_OK;
}
