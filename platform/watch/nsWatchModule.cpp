// Registers the file-system watcher with the component manager.
#include "nsFileSystemWatcher.h"
#include "nsModuleUtils.h"

namespace {

// Ties a class ID to the watcher's constructor and a contract ID to that class ID, so that a
// caller can make a watcher knowing only the contract's text.
constexpr nsCID kFileSystemWatcherCID = NS_SYSTEMFILESYSTEMWATCHER_CID;

using WatchLifetime = nsModuleLifetime<>;

// The end entry closes the table, so further classes go before it.
const nsModule::CIDEntry kWatchCIDs[] = {
    NS_ModuleClass(kFileSystemWatcherCID, nsModuleConstructor<nsFileSystemWatcher>::Constructor),
    NS_ModuleEnd<nsModule::CIDEntry>()};

const nsModule::ContractIDEntry kWatchContracts[] = {
    NS_ModuleContract(NS_SYSTEMFILESYSTEMWATCHER_CONTRACTID, kFileSystemWatcherCID),
    NS_ModuleEnd<nsModule::ContractIDEntry>()};

const nsModule kWatchModule =
    NS_ModuleDescriptor(kWatchCIDs, kWatchContracts, nullptr, WatchLifetime::Load, WatchLifetime::Unload);

}  // namespace

NS_REGISTER_STATIC_MODULE(watch, kWatchModule);
