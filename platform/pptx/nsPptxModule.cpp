// Registers the presentation back end: one service for its own interface and the "pptx" scheme.
#include "nsModule.h"
#include "nsModuleUtils.h"
#include "nsPptxBackend.h"

namespace {

constexpr nsCID kPptxBackendCID = NS_PPTXBACKEND_CID;

// Reached by class ID only: the scheme's contract belongs to the pptx module, which forwards to
// this service.
const nsModule::CIDEntry kPptxCIDs[] = {
    NS_ModuleService(kPptxBackendCID, nsModuleConstructor<nsPptxBackend>::Constructor),
    NS_ModuleEnd<nsModule::CIDEntry>(),
};

const nsModule::ContractIDEntry kPptxContracts[] = {NS_ModuleEnd<nsModule::ContractIDEntry>()};
const nsModule::CategoryEntry kPptxCategories[] = {NS_ModuleEnd<nsModule::CategoryEntry>()};

const nsModule kPptxModule = {
    nsModule::kVersion, kPptxCIDs, kPptxContracts, kPptxCategories, nullptr, nullptr, nullptr,
};

}  // namespace

NS_REGISTER_STATIC_MODULE(pptx, kPptxModule);
