// Helpers of the package tests.
#include "OPCTestSupport.h"

#include <algorithm>
#include <sstream>

#include "QOZTestSupport.h"
#include "QmTestSupport.h"
#include "nsComponentManagerUtils.h"
#include "nsIInputStream.h"
#include "nsISimpleEnumerator.h"
#include "nsQOZCID.h"

namespace opctest {

namespace {

// Empty lines are dropped, so the newline that ends a script's output adds no entry: "a\n\nb\n"
// gives {"a", "b"}, and empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& aText) {
  std::vector<std::string> lines;
  std::istringstream in(aText);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The length is passed explicitly, so a NUL byte inside the string is kept and no terminator is
// needed.
std::string Text(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }

const char kPython[] = "/usr/bin/python3";

}  // namespace

// The package comes back even when Open fails, so callers test *aRv rather than the pointer. It is
// null only when the instance can't be created, and *aRv then holds that failure. aRv may be null.
nsCOMPtr<nsIOPCPackage> OpenPackage(const std::string& aPath, uint16_t aFlags, nsresult* aRv) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIOPCPackage> package = do_CreateInstance(NS_OPCPACKAGE_CONTRACTID, &rv);
  if (package) rv = package->Open(qoztest::LocalFile(aPath), aFlags);
  if (aRv) *aRv = rv;
  return package;
}

// Walks the indices from 0 until the getter fails, since that failure is what marks the end. A
// source that fails at index 0 therefore looks the same as one without relationships.
std::vector<std::string> Relationships(nsIOPCRelationshipSource* aSource) {
  std::vector<std::string> out;
  for (int32_t i = 0;; ++i) {
    nsCOMPtr<nsIOPCPackageRelationship> relationship;
    if (NS_FAILED(aSource->GetRelationshipByIndex(i, getter_AddRefs(relationship)))) break;
    nsCString id, type, target;
    uint16_t mode = 0;
    relationship->GetId(id);
    relationship->GetRelationshipType(type);
    relationship->GetTargetMode(&mode);
    relationship->GetTargetURI(target);
    out.push_back(Text(id) + " " + Text(type) + " " + std::to_string(mode) + " " + Text(target));
  }
  return out;
}

std::vector<std::string> ListPackage(nsIOPCPackage* aPackage) {
  std::vector<std::string> out;
  auto addRelationships = [&](nsIOPCRelationshipSource* aSource, const std::string& aName) {
    std::vector<std::string> relationships = Relationships(aSource);
    for (size_t i = 0; i < relationships.size(); ++i) {
      out.push_back("rel " + aName + " " + std::to_string(i) + " " + relationships[i]);
    }
  };
  addRelationships(aPackage, "/");
  nsCOMPtr<nsISimpleEnumerator> parts;
  // Without an enumerator the result holds just the package's own relationships.
  if (NS_FAILED(aPackage->GetParts(getter_AddRefs(parts)))) return out;
  bool more = false;
  while (NS_SUCCEEDED(parts->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    parts->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIOPCPackagePart> part = do_QueryInterface(item);
    // The query gives null for an element that is not a package part, and such an element adds no
    // line.
    if (!part) continue;
    nsCString name, type;
    part->GetName(name);
    part->GetContentType(type);
    out.push_back("part " + Text(name) + " " + Text(type));
    // A relationships part is listed by name alone and not asked for relationships, because it
    // can't be the source of any.
    if (type.EqualsLiteral(kRelationshipsType)) {
      out.push_back("rels " + Text(name));
    } else {
      addRelationships(part, Text(name));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Lines keep the order the script printed them in; nothing is sorted here, unlike in ListPackage.
std::vector<std::string> ListWithPython(const std::string& aPath) {
  qmtest::CommandResult result =
      qmtest::RunCommand({kPython, std::string(QM_TEST_SOURCE_DIR) + "/opc/opc_listing.py", aPath});
  if (result.exitCode != 0) return {};
  return Lines(result.out);
}

// The relationship is only built, not added: the caller passes it to AddRelationship to have it
// listed. Init's result is dropped, so a non-null return proves creation, not a successful Init.
nsCOMPtr<nsIOPCPackageRelationship> NewRelationship(nsIOPCPackage* aPackage, nsIOPCPackagePart* aSource,
                                                    const std::string& aTarget, uint16_t aMode,
                                                    const std::string& aType, const std::string& aId) {
  nsCOMPtr<nsIOPCPackageRelationship> relationship = do_CreateInstance(NS_OPCPACKAGERELATIONSHIP_CONTRACTID);
  if (relationship) {
    relationship->Init(aPackage, aSource, nsDependentCString(aTarget.c_str()), aMode,
                       nsDependentCString(aType.c_str()), nsDependentCString(aId.c_str()));
  }
  return relationship;
}

// A failure to get the stream skips the reading and gives "" with that failure in *aRv; otherwise
// *aRv tells how the reading went. An empty entry also gives "", so *aRv is what separates the
// two.
std::string PartText(nsIOPCPackagePart* aPart, nsresult* aRv) {
  nsCOMPtr<nsIInputStream> stream;
  nsresult rv = aPart->GetInputStream(getter_AddRefs(stream));
  std::string text;
  if (NS_SUCCEEDED(rv)) text = qoztest::ReadToEnd(stream, 4096, &rv);
  if (aRv) *aRv = rv;
  return text;
}

// An existing file at aPath is replaced. A name that is not valid UTF-8 raises in the script,
// which makes the result false.
bool WriteZip(const std::string& aPath, const std::vector<std::pair<std::string, std::string>>& aEntries) {
  // Names and bytes travel as hex so that any byte survives the command line.
  auto hex = [](const std::string& aText) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // The bytes are read as unsigned so that the shift gives an index from 0 to 15 even for bytes
    // above 0x7f: 0xe9 becomes "e9".
    for (unsigned char c : aText) {
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
    return out;
  };
  std::string input;
  // Hex digits contain neither spaces nor newlines, so both can act as separators. Name "a" with
  // data "<" becomes "61 3c"; with no data it becomes "61 " and still splits into two fields.
  for (const auto& [name, data] : aEntries) input += hex(name) + " " + hex(data) + "\n";
  qmtest::CommandResult result = qmtest::RunCommand(
      {kPython, "-c",
       "import sys, zipfile\n"
       "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
       "    for line in sys.stdin.read().split('\\n'):\n"
       "        if line:\n"
       "            n, d = line.split(' ')\n"
       "            z.writestr(bytes.fromhex(n).decode('utf-8'), bytes.fromhex(d))\n",
       aPath},
      input);
  return result.exitCode == 0;
}

// Content types must stay the first entry: a test replaces entries[0] to break them. No Override
// is present, so "/doc.xml" gets application/xml from its extension.
std::vector<std::pair<std::string, std::string>> MinimalPackage() {
  return {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"http://example.org/doc\" Target=\"doc.xml\"/></Relationships>"},
      {"doc.xml", "<doc>one</doc>"},
  };
}

// When a name occurs twice in the archive, the later record replaces the earlier one in the map.
std::map<std::string, std::string> ZipRecords(const std::string& aPath) {
  qmtest::CommandResult result = qmtest::RunCommand(
      {kPython, "-c",
       "import sys, zipfile\n"
       "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
       "    print('%s\\t%d %d %d %d %d' % (i.filename, i.CRC, i.compress_size, i.file_size, i.compress_type,\n"
       "                               i.flag_bits & 6))\n",
       aPath});
  std::map<std::string, std::string> records;
  for (const std::string& line : Lines(result.out)) {
    // The tab ends the name, which may itself contain spaces: "a b.xml\t7 5 3 8 0" is stored as "a
    // b.xml" with "7 5 3 8 0".
    size_t tab = line.find('\t');
    if (tab != std::string::npos) records[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return records;
}

// aName is the name in the archive, without the leading slash of part names: "_rels/.rels". The
// script writes through the binary buffer, so no encoding or newline conversion alters the bytes.
// A missing entry raises before anything is written.
std::string ZipEntry(const std::string& aPath, const std::string& aName) {
  qmtest::CommandResult result = qmtest::RunCommand(
      {kPython, "-c", "import sys, zipfile\nsys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))\n",
       aPath, aName});
  return result.out;
}

}  // namespace opctest

#include "nsComponentManagerUtils.h"
#include "nsDOMCID.h"
#include "nsIDOMDocument.h"
#include "nsIDOMElement.h"
#include "nsIDOMNodeList.h"
#include "nsIDOMSerializer.h"
#include "json/nsStdCOMArray.h"

namespace opctest {

namespace {

const char kDrawingNamespace[] = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Matches by namespace and local name, so the prefix used in the document doesn't matter. Gives
// the element itself, first in document order, or null when none matches.
nsCOMPtr<nsIDOMNode> FirstTextNode(nsIDOMDocument* aDocument) {
  nsCOMPtr<nsIDOMNodeList> list;
  aDocument->GetElementsByTagNameNS(NS_ConvertASCIItoUTF16(kDrawingNamespace), NS_LITERAL_STRING("t"),
                                    getter_AddRefs(list));
  nsCOMPtr<nsIDOMNode> node;
  if (list) list->Item(0, getter_AddRefs(node));
  return node;
}

}  // namespace

// A document that can't be read, one without the element and an empty element all give "".
std::string FirstText(nsIOPCPackagePart* aPart) {
  nsCOMPtr<nsIDOMDocument> document;
  if (NS_FAILED(aPart->GetDocument(getter_AddRefs(document)))) return "";
  nsCOMPtr<nsIDOMNode> node = FirstTextNode(document);
  nsString text;
  if (node) node->GetTextContent(text);
  return Text(NS_ConvertUTF16toUTF8(text));
}

// Unlike FirstText, this reports a missing element, as NS_ERROR_FAILURE, before anything is
// changed. The edit is made in the DOM first, then the whole document is serialized and saved, so
// a later failure leaves the DOM edited but the part unsaved.
nsresult SetFirstText(nsIOPCPackagePart* aPart, const std::string& aText) {
  nsCOMPtr<nsIDOMDocument> document;
  nsresult rv = aPart->GetDocument(getter_AddRefs(document));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIDOMNode> node = FirstTextNode(document);
  if (!node) return NS_ERROR_FAILURE;
  // Setting the text content replaces all children of the element with a single text node.
  rv = node->SetTextContent(NS_ConvertUTF8toUTF16(nsDependentCString(aText.c_str())));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIDOMSerializer> serializer = do_CreateInstance(NS_XMLSERIALIZER_CONTRACTID);
  nsString text;
  rv = serializer->SerializeToString(document, text);
  if (NS_FAILED(rv)) return rv;
  // The serializer produces UTF-16 while Save takes bytes, hence the conversion to UTF-8.
  return aPart->Save(NS_ConvertUTF16toUTF8(text));
}

// Relationships whose target is not a part of the package are skipped, so with an external target
// first and an internal one second, the second one's part is returned. The returned pointer holds
// its own reference, taken before the local array is released.
nsCOMPtr<nsIOPCPackagePart> TargetOfType(nsIOPCRelationshipSource* aSource, const char* aType) {
  nsStdCOMArray<nsIOPCPackagePart> parts;
  aSource->GetPartArrayByRelationshipType(nsDependentCString(aType), parts);
  return parts.ObjectAt(0);
}

}  // namespace opctest
