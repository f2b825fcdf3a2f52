// The entry of one file of a database, which builds the file's description.
#include "nsIndexkeeperEntryFile.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "nsFailureLog.h"
#include "nsIFile.h"
#include "nsIIOEntry.h"
#include "nsIIOService.h"
#include "nsNetCID.h"
#include "json/nsDateUtil.h"
#include "nsIFileProtocolHandler.h"
#include "nsIMetadataFile2.h"
#include "nsIMetadataFileFactory.h"
#include "nsIMetadataXmpIterator.h"
#include "nsIndexkeeperAction.h"
#include "nsIndexkeeperConstants.h"
#include "nsMetadataCID.h"
#include "nsServiceManagerUtils.h"
#include "prtime.h"

namespace {

// Builds the rdf:Description of one file from its metadata handler's XMP and the file's size and
// dates. GetMetadata finds and opens the handler, drops properties missing from the registry,
// serialises the rest and has ExtractContent pull out the markup inside the description.
// ExtractContent may run twice, for the main and the additional XMP, and both runs share one map
// of prefixes so that their markup can stand under one element. MakeXmpPropertyRegistry has to run
// beforehand, or no property is filtered. A file without readable XMP still gets a description,
// marked im:error="true".
constexpr const char kRdfNamespace[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
constexpr const char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";
constexpr uint32_t kSerialOptions = 0x1810;

// Walks the siblings and their children depth first, so the first match in document order wins.
// The namespace is compared by URI, so a prefix other than rdf is found too; a null node gives
// null.
xmlNodePtr FindDescription(xmlNodePtr aNode) {
  for (xmlNodePtr node = aNode; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (node->ns && xmlStrEqual(node->name, BAD_CAST "Description") &&
        xmlStrEqual(node->ns->href, BAD_CAST kRdfNamespace))
      return node;
    if (xmlNodePtr found = FindDescription(node->children)) return found;
  }
  return nullptr;
}

bool IsFixedPrefix(const std::string& aPrefix) {
  return aPrefix == "rdf" || aPrefix == "im" || aPrefix == "xmp" || aPrefix == "xml";
}

// Meant only for prefixes that IsFixedPrefix accepts: whatever is not rdf, im or xmp gets the XML
// namespace.
std::string FixedUri(const std::string& aPrefix) {
  if (aPrefix == "rdf") return kRdfNamespace;
  if (aPrefix == "im") return "ns.talvo.metadata";
  if (aPrefix == "xmp") return kXmpNamespace;
  return kXmlNamespace;
}

nsresult GetFileHandler(nsIFileProtocolHandler** aResult) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIProtocolHandler> handler;
  rv = io->GetProtocolHandler("file", getter_AddRefs(handler));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFileProtocolHandler> fileHandler = do_QueryInterface(handler, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  fileHandler.forget(aResult);
  return NS_OK;
}

}  // namespace

nsresult nsIndexkeeperEntryFile::MakeXmpPropertyRegistry() {
  if (gXmpPropertyRegistry) return NS_OK;
  nsresult rv = NS_OK;
  nsCOMPtr<nsIMetadataXmpMeta> registry = do_CreateInstance(NS_METADATAXMPMETA_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  for (const auto& property : kIndexkeeperXmpProperties) {
    rv = registry->SetPropertyBool(nsDependentCString(property.mNamespace), nsDependentCString(property.mName), true, 0);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  // Published only when all properties are set. A failure in the loop leaves the global null, so a
  // later call starts over instead of filtering by half a list.
  gXmpPropertyRegistry = registry;
  return NS_OK;
}

// Parsed rather than searched: a property value may itself hold "xmlns:" or "rdf:Description".
nsresult nsIndexkeeperEntryFile::ExtractContent(const nsACString& aXmp, nsACString& aContent,
                                                std::map<std::string, std::string>& aBindings) {
  // NOCDATA turns CDATA sections into text nodes, which the loop over the children keeps; NONET
  // bars network access while parsing.
  xmlDocPtr doc = xmlReadMemory(aXmp.BeginReading(), int(aXmp.Length()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
  if (!doc) return NS_ERROR_FAILURE;
  xmlNodePtr description = FindDescription(xmlDocGetRootElement(doc));
  if (!description) {
    xmlFreeDoc(doc);
    return NS_ERROR_FAILURE;
  }
  // The bindings in scope at the description, nearest first; one per prefix.
  std::vector<std::pair<std::string, std::string>> clashes;
  std::map<std::string, bool> seen;
  // Goes from the description up to the root; the document node above it is not an element and
  // ends the loop.
  for (xmlNodePtr node = description; node && node->type == XML_ELEMENT_NODE; node = node->parent) {
    for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next) {
      if (!ns->prefix || !ns->href) continue;
      const std::string prefix(reinterpret_cast<const char*>(ns->prefix));
      const std::string uri(reinterpret_cast<const char*>(ns->href));
      // An inner declaration hides an outer one of the same prefix, so only the first met on the
      // way up counts.
      if (seen[prefix]) continue;
      seen[prefix] = true;
      if (IsFixedPrefix(prefix)) {
        if (uri != FixedUri(prefix)) clashes.emplace_back(prefix, uri);
        continue;
      }
      // aBindings may hold prefixes from an earlier call. If "a" is bound to "urn:1" there and to
      // "urn:2" here, the map keeps "urn:1" and the pair goes to clashes, to be declared on the
      // children.
      auto bound = aBindings.find(prefix);
      if (bound == aBindings.end()) {
        aBindings.emplace(prefix, uri);
      } else if (bound->second != uri) {
        clashes.emplace_back(prefix, uri);
      }
    }
  }
  xmlBufferPtr buffer = xmlBufferCreate();
  for (xmlNodePtr child = description->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) {
      // Set on each child because the enclosing element will bind the prefix differently. xmlNewNs
      // adds nothing where the child already declares that prefix itself, so the child's own
      // binding stands.
      for (const auto& [prefix, uri] : clashes)
        xmlNewNs(child, BAD_CAST uri.c_str(), BAD_CAST prefix.c_str());
    } else if (child->type != XML_TEXT_NODE || xmlIsBlankNode(child)) {
      continue;
    }
    // The dump writes only declarations made on the child or below it. Those of its ancestors are
    // lost, which is why the caller has to declare aBindings around the content.
    xmlNodeDump(buffer, doc, child, 0, 0);
  }
  aContent.Append(reinterpret_cast<const char*>(xmlBufferContent(buffer)), uint32_t(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  xmlFreeDoc(doc);
  return NS_OK;
}

NS_IMETHODIMP nsIndexkeeperEntryFile::GetMetadata(nsACString& aDescription, nsIndexkeeperNamespaceSet& aDeclarations) {
  nsCOMPtr<nsIIOEntry> ioEntry;
  nsresult rv = GetIOEntry(getter_AddRefs(ioEntry));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIIOFileEntry> fileEntry = do_QueryInterface(ioEntry, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFile> file;
  rv = fileEntry->GetFile(getter_AddRefs(file));
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(file, NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIFileProtocolHandler> fileHandler;
  rv = GetFileHandler(getter_AddRefs(fileHandler));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString spec;
  rv = fileHandler->GetURLSpecFromFile(file, spec);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIMetadataFileFactory> factory = do_GetService(NS_METADATAFILEFACTORY_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIMetadataFile> handler;
  // Having no handler is not a failure; the description is then written without content.
  if (NS_FAILED(factory->GetMetadataFile(spec, getter_AddRefs(handler)))) handler = nullptr;
  nsString nativePath16;
  rv = file->GetPath(nativePath16);
  NS_ENSURE_SUCCESS(rv, rv);
  const NS_ConvertUTF16toUTF8 nativePath(nativePath16);

  // Cleared only when the main XMP yields its content; the additional XMP has no say in it.
  bool error = true;
  int32_t version = 0;
  if (handler) {
    // Read before Open, so the version is recorded even for a file the handler cannot open.
    if (NS_FAILED(handler->GetIndexerVersion(&version))) version = 0;
    if (NS_FAILED(handler->Open(nativePath, kMetadataOpenRead))) handler = nullptr;
  }

  // Prefix to URI of what the contents use; the fixed three are written from the constants.
  std::map<std::string, std::string> bindings;
  nsCString content;
  if (handler) {
    nsCOMPtr<nsIMetadataFile2> handler2 = do_QueryInterface(handler);
    if (!handler2) (void)handler->Prepare();
    nsCOMPtr<nsIMetadataXmpMeta> xmp;
    (void)handler->GetXmp(getter_AddRefs(xmp));
    if (xmp) {
      nsCOMPtr<nsIMetadataXmpMeta> registry = do_QueryInterface(gXmpPropertyRegistry);
      if (registry) {
        nsCOMPtr<nsIMetadataXmpIterator> iterator = do_CreateInstance(NS_METADATAXMPITERATOR_CONTRACTID, &rv);
        NS_ENSURE_SUCCESS(rv, rv);
        rv = iterator->Init(xmp, nsCString(), nsCString(), 0);
        NS_ENSURE_SUCCESS(rv, rv);
        // Collected first and deleted once the walk is over.
        std::vector<std::pair<nsCString, nsCString>> unregistered;
        bool found = false;
        nsCString ns, path, value;
        while (NS_SUCCEEDED(iterator->Next(ns, path, value, nullptr, &found)) && found) {
          if (path.IsEmpty()) continue;
          const int32_t bracket = path.FindChar('[');
          // Array items are reduced to their array: "dc:subject[1]" has its bracket at 10 and
          // becomes "dc:subject". This comes before the test for "/", so
          // "xmpMM:History[1]/stEvt:action" counts as "xmpMM:History", while a field of a plain
          // structure is skipped.
          if (bracket > 0) path.Truncate(uint32_t(bracket));
          if (path.FindChar('/') >= 0) continue;
          bool exists = false;
          if (NS_FAILED(registry->DoesPropertyExist(ns, path, &exists)) || !exists) {
            // Several items of one array shorten to the same path, which is listed once.
            bool listed = false;
            for (const auto& pair : unregistered)
              if (pair.first.Equals(ns) && pair.second.Equals(path)) listed = true;
            if (!listed) unregistered.emplace_back(ns, path);
          }
        }
        // The iterator is let go before the metadata it walked is altered.
        iterator = nullptr;
        for (const auto& [propertyNs, propertyPath] : unregistered) (void)xmp->DeleteProperty(propertyNs, propertyPath);
      }
      // Removed before serialising, so the thumbnails never reach the description.
      if (handler2) (void)xmp->DeleteProperty(nsDependentCString(kXmpNamespace), NS_LITERAL_CSTRING("Thumbnails"));
      nsCString text;
      rv = xmp->SerializeToBuffer(kSerialOptions, 0, nsCString(), nsCString(), 0, text);
      NS_ENSURE_SUCCESS(rv, rv);
      if (NS_SUCCEEDED(ExtractContent(text, content, bindings))) error = false;
    }
    if (handler2) {
      nsCOMPtr<nsIMetadataXmpMeta> additional;
      (void)handler2->GetAdditionalXmp(getter_AddRefs(additional));
      if (additional) {
        nsCString text;
        rv = additional->SerializeToBuffer(kSerialOptions, 0, nsCString(), nsCString(), 0, text);
        NS_ENSURE_SUCCESS(rv, rv);
        (void)ExtractContent(text, content, bindings);
      }
    }
  }

  nsCString about;
  CopyUTF16toUTF8Platform(mPath, about);
  rv = nsIndexkeeperAction::EscapeXmlText(about);
  NS_ENSURE_SUCCESS(rv, rv);
  uint64_t size = 0;
  rv = ioEntry->GetSize(&size);
  NS_ENSURE_SUCCESS(rv, rv);
  PRTime modified = 0;
  rv = ioEntry->GetLastModifiedTime(&modified);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString modifyDate, indexedDate;
  nsIndexkeeperAction::FormatDate(modified, modifyDate);
  PRExplodedTime now;
  PR_ExplodeTime(PR_Now(), PR_GMTParameters, &now);
  dateUtil::formatIsoDateTime(now, indexedDate, true);

  std::vector<std::string> declarations = {kRdfNamespaceDeclaration, kImNamespaceDeclaration, kXmpNamespaceDeclaration};
  for (const auto& [prefix, uri] : bindings) declarations.push_back(std::string(kXmlnsPrefix) + prefix + "=\"" + uri + "\"");
  if (handler && !error) declarations.push_back(std::string(kXmlnsPrefix) + "xml=\"" + kXmlNamespace + "\"");

  nsCString out;
  out.SetCapacity(512 + content.Length());
  out.Append("<rdf:Description rdf:about=\"");
  out.Append(about);
  out.Append("\" ");
  for (const auto& declaration : declarations) {
    // Declarations the caller says are already in scope are not repeated on this element.
    if (aDeclarations.count(declaration)) continue;
    out.Append(" ");
    out.Append(declaration.c_str(), uint32_t(declaration.size()));
    out.Append(" ");
  }
  char attributes[300];
  std::snprintf(attributes, sizeof attributes,
                "xmp:ModifyDate=\"%s\" im:stale=\"false\" im:fileSize=\"%lld\" im:indexedDate=\"%s\" "
                "im:indexerVersion=\"%lld\" im:error=\"%s\">",
                modifyDate.get(), (long long)size, indexedDate.get(), (long long)version, error ? "true" : "false");
  out.Append(attributes);
  out.Append("<im:EmbeddedMetadata>");
  out.Append(content);
  out.Append("</im:EmbeddedMetadata><im:WebMetadata></im:WebMetadata></rdf:Description>");
  // Assigned only at the end, so a failure on the way leaves aDescription as it was.
  aDescription.Assign(out);
  return NS_OK;
}
