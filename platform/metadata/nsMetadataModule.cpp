// Registers the metadata components; starts exempi when the platform loads and ends it at
// unload.
#include <exempi/xmp.h>
#include <libxml/parser.h>

#include "nsMetadataBlob.h"
#include "nsMetadataCID.h"
#include "nsMetadataFileFactory.h"
#include "nsMetadataXmpIterator.h"
#include "nsMetadataXmpMeta.h"
#include "nsMetadataXmpUtil.h"
#include "nsModuleUtils.h"

namespace {

// Ties the component classes to their class IDs and contract IDs and brackets their life with the
// start and end of exempi. The module descriptor carries the two tables and the Load and Unload
// hooks, and the last line registers it.
constexpr nsCID kFactoryCID = NS_METADATAFILEFACTORY_CID;
constexpr nsCID kBlobCID = NS_METADATABLOB_CID;
constexpr nsCID kXmpMetaCID = NS_METADATAXMPMETA_CID;
constexpr nsCID kIteratorCID = NS_METADATAXMPITERATOR_CID;
constexpr nsCID kUtilCID = NS_METADATAXMPUTIL_CID;

using FactorySingleton = nsModuleSingleton<nsMetadataFileFactory>;
using UtilSingleton = nsModuleSingleton<nsMetadataXmpUtil>;
using MetadataLifetime = nsModuleLifetime<FactorySingleton, UtilSingleton>;

// The order matters: if exempi does not start, nothing after it runs and the failure is returned.
nsresult Load() {
  // exempi keeps process-wide tables (namespaces, file handlers); it is started once here, before
  // any component of the area is made, and libxml2's parser likewise.
  if (!xmp_init()) return NS_ERROR_FAILURE;
  // Adds to exempi's namespace table, so it must follow xmp_init.
  NS_MetadataRegisterNamespaces();
  xmlInitParser();
  return MetadataLifetime::Load();
}

// The reverse of Load: the singletons go first, while exempi is still running.
void Unload() {
  MetadataLifetime::Unload();
  xmp_terminate();
}

// The factory and the utilities go through their singletons; blob, packet and iterator classes use
// plain constructors. The end entry must stay last.
const nsModule::CIDEntry kMetadataCIDs[] = {
    NS_ModuleService(kFactoryCID, FactorySingleton::Constructor),
    NS_ModuleClass(kBlobCID, nsModuleConstructor<nsMetadataBlob>::Constructor),
    NS_ModuleClass(kXmpMetaCID, nsModuleConstructor<nsMetadataXmpMeta>::Constructor),
    NS_ModuleClass(kIteratorCID, nsModuleConstructor<nsMetadataXmpIterator>::Constructor),
    NS_ModuleService(kUtilCID, UtilSingleton::Constructor),
    NS_ModuleEnd<nsModule::CIDEntry>()};

// A contract here needs its class ID in the table above.
const nsModule::ContractIDEntry kMetadataContracts[] = {
    NS_ModuleContract(NS_METADATAFILEFACTORY_CONTRACTID, kFactoryCID),
    NS_ModuleContract(NS_METADATABLOB_CONTRACTID, kBlobCID),
    NS_ModuleContract(NS_METADATAXMPMETA_CONTRACTID, kXmpMetaCID),
    NS_ModuleContract(NS_METADATAXMPITERATOR_CONTRACTID, kIteratorCID),
    NS_ModuleContract(NS_METADATAXMPUTIL_CONTRACTID, kUtilCID),
    NS_ModuleEnd<nsModule::ContractIDEntry>()};

const nsModule kMetadataModule =
    NS_ModuleDescriptor(kMetadataCIDs, kMetadataContracts, nullptr, Load, Unload);

}  // namespace

NS_REGISTER_STATIC_MODULE(metadata, kMetadataModule);
