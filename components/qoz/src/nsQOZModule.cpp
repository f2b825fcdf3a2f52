// The qoz component library's module descriptor: compound documents, slide records and OPC packages.
#include "CompoundFile.h"
#include "nsByteArrayOutputStream.h"
#include "nsFaultInjector.h"
#include "nsHPSFThumbnail.h"
#include "nsHSLFSlideShow.h"
#include "nsModuleUtils.h"
#include "nsQOZCID.h"
#include "nsQOZDocument.h"
#include "nsQOZFileSystem.h"
#include "opc/nsOPCPackage.h"
#include "opc/nsOPCPackagePart.h"
#include "opc/nsOPCPackageRelationship.h"

namespace {

constexpr nsCID kQOZDocumentCID = NS_QOZDOCUMENT_CID;
constexpr nsCID kQOZFileSystemCID = NS_QOZFILESYSTEM_CID;
constexpr nsCID kByteArrayOutputStreamCID = NS_BYTEARRAYOUTPUTSTREAM_CID;
constexpr nsCID kHPSFThumbnailCID = NS_HPSFTHUMBNAIL_CID;
constexpr nsCID kOPCPackageRelationshipCID = NS_OPCPACKAGERELATIONSHIP_CID;
constexpr nsCID kOPCPackagePartCID = NS_OPCPACKAGEPART_CID;
constexpr nsCID kOPCPackageCID = NS_OPCPACKAGE_CID;
constexpr nsCID kHSLFSlideShowCID = NS_HSLFSLIDESHOW_CID;

// The engine's file changes pass the platform's fault injector, so that a test can fail the
// N-th write or flush of this module's engine as it can any file stream's.
bool ConsultFaultInjector(CompoundFile::Change aChange, nsresult* aRv) {
  return NS_FaultInjectorShouldFail(aChange == CompoundFile::Change::Sync ? nsFaultKind::Flush : nsFaultKind::Write,
                                    aRv);
}

const bool sFaultInjectorRouted [[maybe_unused]] = (CompoundFile::SetChangeHook(&ConsultFaultInjector), true);

// Every class is made anew per creation; the module holds no objects, so the lifetime has no
// singletons, only the loaded flag that catches a second load or an unload without a load.
using Lifetime = nsModuleLifetime<>;

// The classes in their registration order.
const nsModule::CIDEntry kCIDs[] = {
    NS_ModuleClass(kQOZDocumentCID, nsModuleConstructor<nsQOZDocument>::Constructor),
    NS_ModuleClass(kQOZFileSystemCID, nsModuleConstructor<nsQOZFileSystem>::Constructor),
    NS_ModuleClass(kByteArrayOutputStreamCID, nsModuleConstructor<nsByteArrayOutputStream>::Constructor),
    NS_ModuleClass(kHSLFSlideShowCID, nsModuleConstructor<nsHSLFSlideShow>::Constructor),
    NS_ModuleClass(kHPSFThumbnailCID, nsModuleConstructor<nsHPSFThumbnail>::Constructor),
    NS_ModuleClass(kOPCPackageRelationshipCID, nsModuleConstructor<nsOPCPackageRelationship>::Constructor),
    NS_ModuleClass(kOPCPackagePartCID, nsModuleConstructor<nsOPCPackagePart>::Constructor),
    NS_ModuleClass(kOPCPackageCID, nsModuleConstructor<nsOPCPackage>::Constructor),
    NS_ModuleEnd<nsModule::CIDEntry>()};

const nsModule::ContractIDEntry kContracts[] = {
    NS_ModuleContract(NS_QOZDOCUMENT_CONTRACTID, kQOZDocumentCID),
    NS_ModuleContract(NS_QOZFILESYSTEM_CONTRACTID, kQOZFileSystemCID),
    NS_ModuleContract(NS_BYTEARRAYOUTPUTSTREAM_CONTRACTID, kByteArrayOutputStreamCID),
    NS_ModuleContract(NS_HSLFSLIDESHOW_CONTRACTID, kHSLFSlideShowCID),
    NS_ModuleContract(NS_HPSFTHUMBNAIL_CONTRACTID, kHPSFThumbnailCID),
    NS_ModuleContract("@talvo/opcpackagerelationship;1", kOPCPackageRelationshipCID),
    NS_ModuleContract("@talvo/opcpackagepart;1", kOPCPackagePartCID),
    NS_ModuleContract("@talvo/opcpackage;1", kOPCPackageCID),
    NS_ModuleEnd<nsModule::ContractIDEntry>()};

// The interfaces published to the script, by interface ID without braces. "QOZDocument" names
// both the document's and the file system's interface; which value the category keeps is the
// category manager's rule, and nothing here reads it back.
const nsModule::CategoryEntry kCategories[] = {
    {"JavaScript-DOM-interface", "QOZDocument", "538a45b3-b8d2-4d24-8f7d-28dd9c34964d"},
    {"JavaScript-DOM-interface", "QOZDocument", "1f77c0a2-2b66-4955-a4b9-15a52ea50bf7"},
    {"JavaScript-DOM-interface", "HSLFSlideShow", "fcf190e3-458e-46ee-82fb-6d0ad2342164"},
    NS_ModuleEnd<nsModule::CategoryEntry>()};

const nsModule kModule = NS_ModuleDescriptor(kCIDs, kContracts, kCategories, Lifetime::Load, Lifetime::Unload);

}  // namespace

NS_EXPORT_MODULE(kModule);
