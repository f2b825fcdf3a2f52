// The pptx component library's module descriptor: the scheme's handler, the pptx handler, the viewer.
#include "nsModuleUtils.h"
#include "nsPptxCID.h"
#include "nsPptxHandler.h"
#include "nsPptxProtocolHandler.h"
#include "nsPptxViewer.h"

namespace {

constexpr nsCID kProtocolHandlerCID = NS_PPTXPROTOCOLHANDLER_CID;
constexpr nsCID kHandlerCID = NS_PPTXHANDLER_CID;
constexpr nsCID kViewerCID = NS_PPTXVIEWER_CID;

// Each service is made under its own lock and kept until unload; a failed Init (no back end)
// leaves its slot empty, so the next request tries again.
using ProtocolHandlerSingleton = nsModuleSingleton<nsPptxProtocolHandler, &nsPptxProtocolHandler::Init>;
using HandlerSingleton = nsModuleSingleton<nsPptxHandler, &nsPptxHandler::Init>;
using Lifetime = nsModuleLifetime<ProtocolHandlerSingleton, HandlerSingleton>;

const nsModule::CIDEntry kCIDs[] = {
    NS_ModuleService(kProtocolHandlerCID, ProtocolHandlerSingleton::Constructor),
    NS_ModuleService(kHandlerCID, HandlerSingleton::Constructor),
    NS_ModuleClass(kViewerCID, nsModuleConstructor<nsPptxViewer>::Constructor),
    NS_ModuleEnd<nsModule::CIDEntry>()};

const nsModule::ContractIDEntry kContracts[] = {
    NS_ModuleContract(NS_PPTXPROTOCOLHANDLER_CONTRACTID, kProtocolHandlerCID),
    NS_ModuleContract(NS_PPTXHANDLER_CONTRACTID, kHandlerCID),
    NS_ModuleContract(NS_PPTXVIEWER_CONTRACTID, kViewerCID),
    NS_ModuleEnd<nsModule::ContractIDEntry>()};

// The handler's interface for script by its ID without braces, and the two window globals.
const nsModule::CategoryEntry kCategories[] = {
    {"JavaScript-DOM-interface", "PptxHandler", "ff08d6a8-b57e-4e60-b876-44f86cfd64f1"},
    {"JavaScript-global-property", "pptxHandler", NS_PPTXHANDLER_CONTRACTID},
    {"JavaScript-global-property", "PptxViewer", NS_PPTXVIEWER_CONTRACTID},
    NS_ModuleEnd<nsModule::CategoryEntry>()};

const nsModule kModule = NS_ModuleDescriptor(kCIDs, kContracts, kCategories, Lifetime::Load, Lifetime::Unload);

}  // namespace

NS_EXPORT_MODULE(kModule);
