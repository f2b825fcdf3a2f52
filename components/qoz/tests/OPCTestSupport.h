// Helpers of the package tests: opening packages, listing them as facts, reading entries with
// outside tools, and small packages written for one test.
#ifndef OPCTestSupport_h
#define OPCTestSupport_h

#include <map>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIOPCPackage.h"
#include "nsIOPCPackagePart.h"
#include "nsIOPCPackageRelationship.h"

namespace opctest {

constexpr char kRelationshipsType[] = "application/vnd.openxmlformats-package.relationships+xml";
constexpr char kRelationshipsNamespace[] = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr char kCorePropertiesType[] =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
constexpr char kOfficeDocumentType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr char kSlideType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";

// A new package opened on aPath with aFlags; *aRv gets Open's result.
nsCOMPtr<nsIOPCPackage> OpenPackage(const std::string& aPath, uint16_t aFlags, nsresult* aRv);

// The package as facts, sorted: "part NAME TYPE", "rels NAME" and, for the package ("/") and
// every other part, "rel SOURCE INDEX ID TYPE MODE TARGET-URI" (the format of opc_listing.py).
std::vector<std::string> ListPackage(nsIOPCPackage* aPackage);
// The same facts as opc_listing.py derives them with zipfile and ElementTree (its "folder" and
// "untyped" lines included); empty when the script fails.
std::vector<std::string> ListWithPython(const std::string& aPath);

// The relationships of a source as "ID TYPE MODE TARGET-URI", in order.
std::vector<std::string> Relationships(nsIOPCRelationshipSource* aSource);

// A relationship made by contract ID and initialised.
nsCOMPtr<nsIOPCPackageRelationship> NewRelationship(nsIOPCPackage* aPackage, nsIOPCPackagePart* aSource,
                                                    const std::string& aTarget, uint16_t aMode,
                                                    const std::string& aType, const std::string& aId);

// The part's entry as text (read through the part).
std::string PartText(nsIOPCPackagePart* aPart, nsresult* aRv);

// Writes a zip at aPath holding aEntries (name to bytes) in the order given, with Python's
// zipfile; false when that fails.
bool WriteZip(const std::string& aPath, const std::vector<std::pair<std::string, std::string>>& aEntries);

// A minimal valid package's entries: content types (xml and rels defaults), "/_rels/.rels"
// pointing at "/doc.xml", and "doc.xml".
std::vector<std::pair<std::string, std::string>> MinimalPackage();

// Per entry name of a zip: "CRC compressed-size size method level-bits" as Python's zipfile
// reads it (level bits 2: deflated at the maximum level).
std::map<std::string, std::string> ZipRecords(const std::string& aPath);

// The bytes of an entry as Python's zipfile reads them.
std::string ZipEntry(const std::string& aPath, const std::string& aName);

}  // namespace opctest

#endif

namespace opctest {

// The first "a:t" text of a part's document; "" when there is none.
std::string FirstText(nsIOPCPackagePart* aPart);
// Replaces the first "a:t" text of a part's document and saves the part.
nsresult SetFirstText(nsIOPCPackagePart* aPart, const std::string& aText);

// The part that a relationship of aType of aSource points at (the first), or null.
nsCOMPtr<nsIOPCPackagePart> TargetOfType(nsIOPCRelationshipSource* aSource, const char* aType);

}  // namespace opctest
