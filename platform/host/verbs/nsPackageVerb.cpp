// `quillmark-host package [--edit-demo] FILE`: an Office Open XML package as the script sees it.
//
// Lists the part count, the main document that the package's officeDocument relationship names
// with its content type, and each slide of that document with its first text. With --edit-demo
// the package is first rewritten in place: slide 1's first text becomes "Hello from the
// package", a part "/customXml/item1.xml" is added with a package relationship to it, and the
// content types and package relationships are saved; the listing then shows the result.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsDOMCID.h"
#include "nsError.h"
#include "nsHostVerbs.h"
#include "nsIDOMDocument.h"
#include "nsIDOMNode.h"
#include "nsIDOMNodeList.h"
#include "nsIDOMSerializer.h"
#include "nsIFile.h"
#include "nsIOPCContentTypeManager.h"
#include "nsIOPCPackage.h"
#include "nsIOPCPackagePart.h"
#include "nsIOPCPackageRelationship.h"
#include "nsISimpleEnumerator.h"
#include "nsQOZCID.h"
#include "nsStringAPI.h"

namespace {

// Reads an Office Open XML package through the OPC components and prints its parts, main document,
// slides and custom XML relationships, after an optional demo edit in place. Run checks the
// arguments, then calls Edit if asked and List after it. The two share no package object: Edit
// saves and closes its own, and List opens the file afresh, so the listing shows what reached the
// disk. Both find the slides by following relationships, from the package to the main document and
// from there to the slides, not by part names.
constexpr char kRelationshipsType[] = "application/vnd.openxmlformats-package.relationships+xml";
constexpr char kOfficeDocumentType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr char kSlideType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
constexpr char kCustomXmlType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml";
// Text is looked up by this namespace and a local name, so the prefix a file uses for it does not
// matter.
constexpr char kDrawingNamespace[] = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr char kDemoTitle[] = "Hello from the package";
constexpr char kDemoPart[] = "/customXml/item1.xml";
constexpr char kDemoPartData[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<item xmlns=\"urn:quillmark:demo\">Added by quillmark-host</item>";

// Made for a single run. It keeps a reference to the context, which must outlive it.
class PackageVerb {
 public:
  explicit PackageVerb(const nsHostVerbContext& aContext) : mContext(aContext) {}

  // Answers 2 for bad arguments or a missing file, and 1 when the package cannot be edited or
  // listed.
  int Run() {
    bool edit = false;
    std::string path;
    for (const std::string& arg : mContext.mArgs) {
      // The flag may stand before or after FILE. A second flag falls through to the error branch,
      // as do a second file, an empty argument and any other word starting with "-"; a file named
      // "-x" has to be given as "./-x".
      if (arg == "--edit-demo" && !edit) {
        edit = true;
      } else if (path.empty() && !arg.empty() && arg[0] != '-') {
        path = arg;
      } else {
        fprintf(mContext.mErr, "package: unexpected argument \"%s\" (usage: package [--edit-demo] FILE)\n",
                arg.c_str());
        return 2;
      }
    }
    if (path.empty()) {
      fprintf(mContext.mErr, "package: no FILE given (usage: package [--edit-demo] FILE)\n");
      return 2;
    }
    // Local files are made from absolute paths; a relative one is taken from the current folder.
    std::string absolute = path;
    // In "/tmp", "deck.pptx" becomes "/tmp/deck.pptx". Messages keep using the path as typed.
    if (absolute[0] != '/') {
      // With a null buffer and size 0, getcwd allocates the result itself, hence the free below,
      // which accepts null as well.
      char* cwd = getcwd(nullptr, 0);
      absolute = std::string(cwd ? cwd : ".") + "/" + path;
      free(cwd);
    }
    nsCOMPtr<nsIFile> file;
    nsresult rv = NS_NewNativeLocalFile(nsDependentCString(absolute.c_str()), false, getter_AddRefs(file));
    bool exists = false;
    if (NS_SUCCEEDED(rv)) rv = file->Exists(&exists);
    // A path that cannot be made into a file object or tested is reported in the same words as a
    // missing file.
    if (NS_FAILED(rv) || !exists) {
      fprintf(mContext.mErr, "package: %s: no such file\n", path.c_str());
      return 2;
    }
    // Edit has to finish first, since List reads the file again. After a failed edit nothing is
    // listed.
    if (edit && !Edit(file, path)) return 1;
    return List(file, path) ? 0 : 1;
  }

 private:
  // Returns false always, so that a caller can report and leave in one statement.
  bool Fail(const std::string& aPath, const char* aStep, nsresult aRv) {
    fprintf(mContext.mErr, "package: %s: %s failed (%s)\n", aPath.c_str(), aStep, NS_ErrorName(aRv));
    return false;
  }

  // Returns the first part that aSource points to with the given relationship type, and adds all
  // of them to aAll if given, in the enumerator's order. A failed lookup gives null just as an
  // absent relationship does, so callers cannot tell the two apart.
  static nsCOMPtr<nsIOPCPackagePart> FirstTarget(nsIOPCRelationshipSource* aSource, const char* aType,
                                                 std::vector<nsCOMPtr<nsIOPCPackagePart>>* aAll = nullptr) {
    nsCOMPtr<nsISimpleEnumerator> parts;
    nsCOMPtr<nsIOPCPackagePart> first;
    if (NS_FAILED(aSource->GetPartsByRelationshipType(nsDependentCString(aType), getter_AddRefs(parts)))) {
      return first;
    }
    bool more = false;
    while (NS_SUCCEEDED(parts->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      if (NS_FAILED(parts->GetNext(getter_AddRefs(item)))) break;
      nsCOMPtr<nsIOPCPackagePart> part = do_QueryInterface(item);
      // An item that is not a part is passed over, so neither the result nor aAll holds null.
      if (!part) continue;
      if (!first) first = part;
      if (aAll) aAll->push_back(part);
    }
    return first;
  }

  // The first "a:t" element of a part's document, or null.
  static nsresult FirstTextNode(nsIOPCPackagePart* aPart, nsIDOMDocument** aDocument, nsIDOMNode** aNode) {
    // A part that cannot be read as a document fails here, which is different from one without
    // text: that one succeeds with a null node, so callers must check both the code and the node.
    nsresult rv = aPart->GetDocument(aDocument);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIDOMNodeList> list;
    rv = (*aDocument)->GetElementsByTagNameNS(NS_ConvertASCIItoUTF16(kDrawingNamespace), NS_LITERAL_STRING("t"),
                                              getter_AddRefs(list));
    if (NS_FAILED(rv)) return rv;
    return list->Item(0, aNode);
  }

  // Changes slide 1 first, then adds the new part, then the relationship to it, and last saves the
  // content types and relationships that describe them. The first failing step ends the edit with
  // its own message.
  bool Edit(nsIFile* aFile, const std::string& aPath) {
    nsresult rv = NS_OK;
    nsCOMPtr<nsIOPCPackage> package = do_CreateInstance(NS_OPCPACKAGE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return Fail(aPath, "creating the package", rv);
    rv = package->Open(aFile, nsIOPCPackage::OPEN_READ | nsIOPCPackage::OPEN_WRITE);
    if (NS_FAILED(rv)) return Fail(aPath, "opening for writing", rv);

    // Two hops: the package names the main document, and the document names its slides. "Slide 1"
    // is the first slide part the document's relationships yield.
    nsCOMPtr<nsIOPCPackagePart> document = FirstTarget(package, kOfficeDocumentType);
    nsCOMPtr<nsIOPCPackagePart> slide = document ? FirstTarget(document, kSlideType) : nullptr;
    if (!slide) return Fail(aPath, "finding slide 1", NS_ERROR_NOT_AVAILABLE);
    nsCOMPtr<nsIDOMDocument> dom;
    nsCOMPtr<nsIDOMNode> text;
    rv = FirstTextNode(slide, getter_AddRefs(dom), getter_AddRefs(text));
    // A slide without text is an error here, since there would be nothing to replace.
    if (NS_SUCCEEDED(rv) && !text) rv = NS_ERROR_NOT_AVAILABLE;
    // Changes the document in memory alone; the part gets new bytes through the serializing and
    // Save below. One text element is replaced, so further text on the slide stays.
    if (NS_SUCCEEDED(rv)) rv = text->SetTextContent(NS_ConvertASCIItoUTF16(kDemoTitle));
    nsString serialized;
    if (NS_SUCCEEDED(rv)) {
      nsCOMPtr<nsIDOMSerializer> serializer = do_CreateInstance(NS_XMLSERIALIZER_CONTRACTID, &rv);
      if (NS_SUCCEEDED(rv)) rv = serializer->SerializeToString(dom, serialized);
    }
    // The serializer yields UTF-16, while the part is saved as UTF-8 bytes.
    if (NS_SUCCEEDED(rv)) rv = slide->Save(NS_ConvertUTF16toUTF8(serialized));
    if (NS_FAILED(rv)) return Fail(aPath, "saving slide 1", rv);

    nsCOMPtr<nsIOPCPackagePart> item = do_CreateInstance(NS_OPCPACKAGEPART_CONTRACTID, &rv);
    // The part gets its package, name and content type before any data is saved to it, and joins
    // the package after that.
    if (NS_SUCCEEDED(rv)) rv = item->Init(package, nsDependentCString(kDemoPart), NS_LITERAL_CSTRING("application/xml"));
    if (NS_SUCCEEDED(rv)) rv = item->Save(nsDependentCString(kDemoPartData));
    if (NS_SUCCEEDED(rv)) rv = package->AddPart(item);
    if (NS_FAILED(rv)) return Fail(aPath, "adding the part", rv);

    // A fresh id: the first "rIdN" the package does not use yet.
    std::string id;
    // With "rId1", "rId2" and "rId4" in use, the loop stops at "rId3". A failed lookup counts as a
    // free id, which is what ends the loop if the package answers an unknown id with an error.
    for (int n = 1;; ++n) {
      id = "rId" + std::to_string(n);
      nsCOMPtr<nsIOPCPackageRelationship> existing;
      if (NS_FAILED(package->GetRelationshipById(nsDependentCString(id.c_str()), getter_AddRefs(existing))) ||
          !existing) {
        break;
      }
    }
    nsCOMPtr<nsIOPCPackageRelationship> relationship = do_CreateInstance(NS_OPCPACKAGERELATIONSHIP_CONTRACTID, &rv);
    if (NS_SUCCEEDED(rv)) {
      rv = relationship->Init(package, nullptr, nsDependentCString(kDemoPart), nsIOPCPackageRelationship::INTERNAL,
                              nsDependentCString(kCustomXmlType), nsDependentCString(id.c_str()));
    }
    // Added to the package and not to the slide or main document, which is where List looks for
    // it.
    if (NS_SUCCEEDED(rv)) rv = package->AddRelationship(relationship);
    if (NS_FAILED(rv)) return Fail(aPath, "adding the relationship", rv);

    // The content types are reached through another interface of the same package object, so
    // saving them covers the part just added.
    nsCOMPtr<nsIOPCContentTypeManager> types = do_QueryInterface(package);
    rv = types ? types->SaveContentTypes() : NS_ERROR_NO_INTERFACE;
    if (NS_FAILED(rv)) return Fail(aPath, "saving the content types", rv);
    rv = package->SaveRelationships();
    if (NS_FAILED(rv)) return Fail(aPath, "saving the relationships", rv);
    // The success line waits for the close, so an error that shows up no earlier than here is
    // still reported.
    rv = package->Close();
    if (NS_FAILED(rv)) return Fail(aPath, "closing", rv);
    fprintf(mContext.mOut, "edited %s: slide 1 says \"%s\", added %s\n", aPath.c_str(), kDemoTitle, kDemoPart);
    return true;
  }

  // Answers false if the package cannot be opened or its parts listed. Gaps further in, such as a
  // slide without text, show in the output and do not fail the verb.
  bool List(nsIFile* aFile, const std::string& aPath) {
    nsresult rv = NS_OK;
    nsCOMPtr<nsIOPCPackage> package = do_CreateInstance(NS_OPCPACKAGE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return Fail(aPath, "creating the package", rv);
    rv = package->Open(aFile, nsIOPCPackage::OPEN_READ);
    if (NS_FAILED(rv)) return Fail(aPath, "reading", rv);

    nsCOMPtr<nsISimpleEnumerator> parts;
    rv = package->GetParts(getter_AddRefs(parts));
    if (NS_FAILED(rv)) return Fail(aPath, "listing the parts", rv);
    unsigned count = 0, relationshipParts = 0;
    bool more = false;
    while (NS_SUCCEEDED(parts->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      if (NS_FAILED(parts->GetNext(getter_AddRefs(item)))) break;
      nsCOMPtr<nsIOPCPackagePart> part = do_QueryInterface(item);
      nsCString type;
      // type is new in every round, so an item that is no part, or has no readable type, still
      // adds to the total but not to the relationship parts.
      if (part) part->GetContentType(type);
      ++count;
      // The comparison adds 1 when true and 0 when false.
      relationshipParts += type.EqualsLiteral(kRelationshipsType);
    }
    fprintf(mContext.mOut, "%s: %u parts (%u relationship parts)\n", aPath.c_str(), count, relationshipParts);

    nsCOMPtr<nsIOPCPackagePart> document = FirstTarget(package, kOfficeDocumentType);
    if (!document) {
      fprintf(mContext.mOut, "  no officeDocument relationship\n");
      // A package without a main document is still a readable package, so the verb succeeds. The
      // custom XML lines are not reached then.
      return true;
    }
    nsCString name, type;
    document->GetName(name);
    document->GetContentType(type);
    fprintf(mContext.mOut, "  officeDocument %s (%s)\n", name.get(), type.get());
    std::vector<nsCOMPtr<nsIOPCPackagePart>> slides;
    // Called for the list it fills; the returned first part is not needed.
    FirstTarget(document, kSlideType, &slides);
    for (const auto& slide : slides) {
      nsCOMPtr<nsIDOMDocument> dom;
      nsCOMPtr<nsIDOMNode> text;
      nsString value;
      // A slide that cannot be parsed or has no text leaves value empty and is printed with "", so
      // every slide found gets a line.
      if (NS_SUCCEEDED(FirstTextNode(slide, getter_AddRefs(dom), getter_AddRefs(text))) && text) {
        text->GetTextContent(value);
      }
      slide->GetName(name);
      fprintf(mContext.mOut, "  slide %s \"%s\"\n", name.get(), NS_ConvertUTF16toUTF8(value).get());
    }
    // Relationships to custom XML parts, such as the one the demo's edit adds.
    nsCOMPtr<nsIOPCPackageRelationship> relationship;
    // The package is not asked for a count: the index rises from 0 until a lookup fails, which
    // ends the list.
    for (int32_t i = 0; NS_SUCCEEDED(package->GetRelationshipByIndex(i, getter_AddRefs(relationship))); ++i) {
      nsCString relationshipType, id, target;
      relationship->GetRelationshipType(relationshipType);
      if (!relationshipType.EqualsLiteral(kCustomXmlType)) continue;
      relationship->GetId(id);
      relationship->GetTargetURI(target);
      nsCOMPtr<nsIOPCPackagePart> part;
      nsCString partType;
      // The target is looked up as a part to learn its content type. If it cannot be found, or has
      // an empty type, the line says "missing" and the listing goes on.
      if (NS_SUCCEEDED(relationship->GetTargetPart(getter_AddRefs(part))) && part) part->GetContentType(partType);
      fprintf(mContext.mOut, "  customXml %s %s (%s)\n", id.get(), target.get(),
              partType.IsEmpty() ? "missing" : partType.get());
    }
    return true;
  }

  const nsHostVerbContext& mContext;
};

int RunPackage(const nsHostVerbContext& aContext) { return PackageVerb(aContext).Run(); }

}  // namespace

NS_HOST_VERB("package", "package [--edit-demo] FILE",
             "lists an Office Open XML package's parts and slides; --edit-demo first rewrites it in place",
             RunPackage);
