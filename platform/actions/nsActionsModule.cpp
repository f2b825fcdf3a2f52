// Registers the action request manager with the component manager.
#include "nsActionRequestManager.h"
#include "nsModuleUtils.h"

namespace {

// Static tables tie the manager's class ID to a singleton constructor and its contract ID to that
// class ID, and a descriptor joins them with load and unload hooks for registration.
constexpr nsCID kActionRequestManagerCID = NS_ACTIONREQUESTMANAGER_CID;

using ActionsSingleton = nsModuleSingleton<nsActionRequestManager>;
using ActionsLifetime = nsModuleLifetime<ActionsSingleton>;

const nsModule::CIDEntry kActionsCIDs[] = {
    NS_ModuleService(kActionRequestManagerCID, ActionsSingleton::Constructor),
    NS_ModuleEnd<nsModule::CIDEntry>()};

// A contract entry names a class ID rather than a constructor, so it must match the entry above.
const nsModule::ContractIDEntry kActionsContracts[] = {
    NS_ModuleContract(NS_ACTIONREQUESTMANAGER_CONTRACTID, kActionRequestManagerCID),
    NS_ModuleEnd<nsModule::ContractIDEntry>()};

const nsModule kActionsModule = NS_ModuleDescriptor(kActionsCIDs, kActionsContracts, nullptr,
                                                    ActionsLifetime::Load, ActionsLifetime::Unload);

}  // namespace

NS_REGISTER_STATIC_MODULE(actions, kActionsModule);
