// Zip archives of any bytes through the read-only archive provider: mount, list every folder,
// read every entry to its end, unmount.
#include <cstdlib>

#include "FuzzSupport.h"
#include "QmTestSupport.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIIOEntry.h"
#include "nsIIOProvider.h"
#include "nsIInputStream.h"
#include "nsVFSCID.h"

namespace {

constexpr int kMaxDepth = 64;

void ReadAll(nsIIOEntry* aEntry) {
  nsCOMPtr<nsIInputStream> input;
  if (NS_FAILED(aEntry->GetInput(getter_AddRefs(input))) || !input) return;
  char buffer[4096];
  for (;;) {
    uint32_t got = 0;
    if (NS_FAILED(input->Read(buffer, sizeof(buffer), &got)) || got == 0) break;
  }
  input->Close();
}

void Walk(nsIIOProvider* aProvider, const nsAString& aFolder, int aDepth) {
  if (aDepth > kMaxDepth) std::abort();  // listings come from the archive's names: bounded
  nsCOMPtr<nsIArray> entries;
  if (NS_FAILED(aProvider->GetChildEntries(aFolder, getter_AddRefs(entries))) || !entries) return;
  uint32_t count = 0;
  entries->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIIOEntry> entry;
    if (NS_FAILED(entries->QueryElementAt(i, NS_GET_IID(nsIIOEntry), getter_AddRefs(entry))) || !entry) continue;
    bool folder = false;
    entry->GetIsDirectory(&folder);
    if (!folder) {
      ReadAll(entry);
      continue;
    }
    nsString path;
    entry->GetPath(path);
    if (!path.IsEmpty() && path.Last() != u'/') path.Append(u'/');
    // A folder lists only what lies below it.
    if (path.Length() <= aFolder.Length()) std::abort();
    Walk(aProvider, path, aDepth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (!qmfuzz::EnsurePlatform()) std::abort();
  const std::string path = qmfuzz::ScratchDir() + "/input.zip";
  qmtest::WriteFile(path, std::string(reinterpret_cast<const char*>(aData), aSize));
  nsCOMPtr<nsIIOProvider> provider = do_CreateInstance(NS_FILEARCHIVEIOPROVIDER_CONTRACTID);
  if (!provider) std::abort();
  const nsCString spec(("file://" + path).c_str());
  if (NS_FAILED(provider->Mount(nullptr, spec, NS_LITERAL_STRING("/z/"), EmptyString(), nsIIOProvider::MOUNT_READ_ONLY,
                                0)))
    return 0;
  Walk(provider, NS_LITERAL_STRING("/z/"), 0);
  provider->Unmount();
  return 0;
}
