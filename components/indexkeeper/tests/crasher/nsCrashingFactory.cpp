// A component library for the crash tests: it takes over the metadata-file factory, and the
// handler of a file named "crash.svg" aborts its process when asked for the packet, as an
// extractor that crashes on one file would; everything else is the platform's own handler.
#include <cstdlib>
#include <cstring>

#include "nsCOMPtr.h"
#include "RefPtr.h"
#include "nsIMetadataFile.h"
#include "nsIMetadataFileFactory.h"
#include "nsMetadataCID.h"
#include "nsModuleUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsStringAPI.h"

namespace {

// Puts a second metadata-file factory in front of the platform's. The module registers its factory
// under the platform factory's contract id, while Init fetches the platform's own by class id.
// Each GetMetadataFile call goes to the platform first, and only a successful result for a path
// ending in "/crash.svg" is wrapped. The wrapper forwards to the real handler until GetXmp is
// called, so the process dies in the middle of working on a file and not when the handler is made.
constexpr nsCID kCrashingFactoryCID = {0x3c1e6f0a, 0x58d2, 0x4b7e, {0x9a, 0x41, 0x6d, 0x0c, 0x2b, 0x97, 0xe4, 0x15}};
constexpr nsCID kPlatformFactoryCID = NS_METADATAFILEFACTORY_CID;

class nsCrashingFile final : public nsIMetadataFile {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit nsCrashingFile(nsIMetadataFile* aInner) : mInner(aInner) {}
  NS_IMETHOD GetMimeType(nsACString& aMimeType) override { return mInner->GetMimeType(aMimeType); }
  NS_IMETHOD Open(const nsACString& aPath, int32_t aMode) override { return mInner->Open(aPath, aMode); }
  NS_IMETHOD Prepare() override { return mInner->Prepare(); }
  NS_IMETHOD GetIndexerVersion(int32_t* aVersion) override { return mInner->GetIndexerVersion(aVersion); }
  // Aborting ends the process without unwinding, so nothing after this call, such as the caller's
  // own cleanup, gets to run.
  NS_IMETHOD GetXmp(nsIMetadataXmpMeta**) override { std::abort(); }
  NS_IMETHOD SetXmp(nsIMetadataXmpMeta* aXmp) override { return mInner->SetXmp(aXmp); }
  NS_IMETHOD Save(nsISupports* aOptions) override { return mInner->Save(aOptions); }

 private:
  ~nsCrashingFile() = default;
  nsCOMPtr<nsIMetadataFile> mInner;
};

NS_IMPL_ISUPPORTS(nsCrashingFile, nsIMetadataFile)

class nsCrashingFactory final : public nsIMetadataFileFactory {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS

  nsresult Init() {
    nsresult rv = NS_OK;
    // Fetched by class id because the contract id now names this factory, and asking by contract
    // would lead back here.
    mInner = do_GetService(kPlatformFactoryCID, &rv);
    // A null service counts as a failure even when rv reports success, so mInner is set whenever
    // Init succeeds.
    return mInner ? NS_OK : (NS_FAILED(rv) ? rv : NS_ERROR_NOT_AVAILABLE);
  }

  NS_IMETHOD GetMetadataFile(const nsACString& aPath, nsIMetadataFile** aResult) override {
    static const char kCrasher[] = "/crash.svg";
    const size_t length = aPath.Length();
    // The terminating zero is left out, which gives 10 characters. The leading slash keeps
    // "mycrash.svg" from matching.
    const size_t tail = sizeof(kCrasher) - 1;
    nsresult rv = mInner->GetMetadataFile(aPath, aResult);
    // The length test comes first, so that the pointer arithmetic stays inside a path shorter than
    // the tail.
    if (NS_SUCCEEDED(rv) && length >= tail && std::memcmp(aPath.BeginReading() + length - tail, kCrasher, tail) == 0) {
      RefPtr<nsCrashingFile> crashing = new nsCrashingFile(*aResult);
      // The wrapper holds its own reference by now, so the one returned by the platform is given
      // up before aResult is overwritten; otherwise the handler would leak.
      NS_RELEASE(*aResult);
      crashing.forget(aResult);
    }
    return rv;
  }

 private:
  ~nsCrashingFactory() = default;
  nsCOMPtr<nsIMetadataFileFactory> mInner;
};

NS_IMPL_ISUPPORTS(nsCrashingFactory, nsIMetadataFileFactory)

using FactorySingleton = nsModuleSingleton<nsCrashingFactory, &nsCrashingFactory::Init>;
using FactoryLifetime = nsModuleLifetime<FactorySingleton>;

const nsModule::CIDEntry kFactoryCIDs[] = {NS_ModuleService(kCrashingFactoryCID, FactorySingleton::Constructor),
                                           NS_ModuleEnd<nsModule::CIDEntry>()};
// The same contract id as the platform's factory, mapped to this class: this is what makes lookups
// by contract arrive here.
const nsModule::ContractIDEntry kFactoryContracts[] = {
    NS_ModuleContract(NS_METADATAFILEFACTORY_CONTRACTID, kCrashingFactoryCID), NS_ModuleEnd<nsModule::ContractIDEntry>()};
const nsModule::CategoryEntry kFactoryCategories[] = {NS_ModuleEnd<nsModule::CategoryEntry>()};
const nsModule kFactoryModule = NS_ModuleDescriptor(kFactoryCIDs, kFactoryContracts, kFactoryCategories,
                                                    FactoryLifetime::Load, FactoryLifetime::Unload);

}  // namespace

NS_EXPORT_MODULE(kFactoryModule);
