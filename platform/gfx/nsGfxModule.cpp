// Registers the gfx area's classes with the component manager.
#include "nsImageTools.h"
#include "nsModuleUtils.h"
#include "nsScriptableUnicodeConverter.h"

namespace {

constexpr nsCID kConverterCID = NS_SCRIPTABLEUNICODECONVERTER_CID;
constexpr nsCID kImageToolsCID = NS_IMAGETOOLS_CID;

// Instance classes: each caller makes its own, on the main thread.
const nsModule::CIDEntry kGfxCIDs[] = {
    NS_ModuleClass(kConverterCID, nsModuleConstructor<nsScriptableUnicodeConverter>::Constructor),
    NS_ModuleClass(kImageToolsCID, nsModuleConstructor<nsImageTools>::Constructor),
    NS_ModuleEnd<nsModule::CIDEntry>()};

const nsModule::ContractIDEntry kGfxContracts[] = {
    NS_ModuleContract(NS_SCRIPTABLEUNICODECONVERTER_CONTRACTID, kConverterCID),
    NS_ModuleContract(NS_IMAGETOOLS_CONTRACTID, kImageToolsCID),
    NS_ModuleEnd<nsModule::ContractIDEntry>()};

const nsModule::CategoryEntry kGfxCategories[] = {NS_ModuleEnd<nsModule::CategoryEntry>()};

const nsModule kGfxModule = {nsModule::kVersion, kGfxCIDs, kGfxContracts, kGfxCategories, nullptr, nullptr, nullptr};

}  // namespace

NS_REGISTER_STATIC_MODULE(gfx, kGfxModule);
