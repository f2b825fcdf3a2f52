// The host's main job: open a workspace, print its mount points, close it.
#include "nsDemoJob.h"

#include "nsHostDemoSupport.h"
#include "nsHostVerbs.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIDataType.h"
#include "nsIFile.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOManager.h"
#include "nsIIOMountPointsProviders.h"
#include "nsIIOService.h"
#include "nsIProperty.h"
#include "nsIPropertyBag.h"
#include "nsIQuillmarkService.h"
#include "nsISimpleEnumerator.h"
#include "nsIVariant.h"
#include "nsNetCID.h"
#include "nsOSUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

constexpr const char* kWorkspaceName = "example";
int Fail(FILE* aErr, const char* aStep, nsresult aRv) { return NS_HostFail(aErr, "", aStep, aRv); }

std::string Utf8(const nsAString& aText) {
  NS_ConvertUTF16toUTF8 text(aText);
  return std::string(text.get(), text.Length());
}

// "key: value" for one property of a record.
std::string DescribeValue(nsIVariant* aValue) {
  uint16_t type = nsIDataType::VTYPE_EMPTY;
  if (!aValue || NS_FAILED(aValue->GetDataType(&type))) return "(none)";
  if (type == nsIDataType::VTYPE_BOOL) {
    bool flag = false;
    (void)aValue->GetAsBool(&flag);
    return flag ? "true" : "false";
  }
  nsCString text;
  if (NS_FAILED(aValue->GetAsAUTF8String(text))) return "(unreadable)";
  return std::string(text.get(), text.Length());
}

nsresult PrintRecords(nsIQuillmarkService* aService, FILE* aOut) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIIOMountPointsProviders> provider = do_QueryInterface(aService, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIArray> records;
  rv = provider->GetMountPoints(getter_AddRefs(records));
  if (NS_FAILED(rv)) return rv;
  uint32_t length = 0;
  rv = records->GetLength(&length);
  if (NS_FAILED(rv)) return rv;
  for (uint32_t i = 0; i < length; ++i) {
    nsCOMPtr<nsIPropertyBag> record;
    rv = records->QueryElementAt(i, NS_GET_IID(nsIPropertyBag), getter_AddRefs(record));
    if (NS_FAILED(rv)) return rv;
    std::fprintf(aOut, "mount point %u of %u\n", unsigned(i + 1), unsigned(length));
    nsCOMPtr<nsISimpleEnumerator> properties;
    rv = record->GetEnumerator(getter_AddRefs(properties));
    if (NS_FAILED(rv)) return rv;
    bool more = false;
    while (NS_SUCCEEDED(properties->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      rv = properties->GetNext(getter_AddRefs(item));
      if (NS_FAILED(rv)) return rv;
      nsCOMPtr<nsIProperty> property = do_QueryInterface(item);
      if (!property) continue;
      nsString name;
      nsCOMPtr<nsIVariant> value;
      (void)property->GetName(name);
      (void)property->GetValue(getter_AddRefs(value));
      std::fprintf(aOut, "  %s: %s\n", Utf8(name).c_str(), DescribeValue(value).c_str());
    }
  }
  return NS_OK;
}

}  // namespace

void NS_HostEnsureWindowsFolder(const std::string& aProfileDir) {
  const char* windir = std::getenv("WINDIR");
  if (windir && *windir) return;
  nsCOMPtr<nsIFile> fonts;
  nsCString fontsPath;
  if (NS_FAILED(NS_OSGetFontsDir(getter_AddRefs(fonts))) || NS_FAILED(fonts->GetNativePath(fontsPath))) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path windows = fs::path(aProfileDir) / "windows";
  const fs::path link = windows / "Fonts";
  fs::create_directories(windows, ec);
  if (ec) return;
  if (fs::is_symlink(fs::symlink_status(link, ec))) {
    if (fs::read_symlink(link, ec) != fs::path(fontsPath.get())) fs::remove(link, ec);
  }
  if (!fs::exists(fs::symlink_status(link, ec))) fs::create_directory_symlink(fontsPath.get(), link, ec);
  if (ec) return;
  setenv("WINDIR", windows.c_str(), 1);
}

int NS_HostRunDemoJob(const std::string& aWorkspaceDir, const std::string& aProfileDir, FILE* aOut, FILE* aErr) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIQuillmarkService> service = do_GetService("@talvo/quillmark/service;1", &rv);
  if (NS_FAILED(rv)) return Fail(aErr, "getting the application service", rv);
  nsCString url;
  rv = NS_HostDirectoryURL(aWorkspaceDir, url);
  if (NS_FAILED(rv)) return Fail(aErr, "making the workspace's URL", rv);

  RefPtr<nsHostVoidListener> opened = new nsHostVoidListener();
  rv = service->OpenWorkspace(NS_ConvertUTF8toUTF16(kWorkspaceName), url, opened);
  if (NS_SUCCEEDED(rv)) rv = NS_HostWaitFor(opened);
  if (NS_FAILED(rv)) return Fail(aErr, "opening the workspace", rv);
  std::fprintf(aOut, "opened workspace \"%s\" at %s\n", kWorkspaceName, url.get());

  rv = PrintRecords(service, aOut);
  if (NS_FAILED(rv)) return Fail(aErr, "reading the mount points", rv);

  nsHostDemoContext context;
  context.mService = service;
  context.mWorkspaceName = kWorkspaceName;
  context.mWorkspaceDir = aWorkspaceDir;
  context.mWorkspaceIOPath = std::string("/workspaces/") + kWorkspaceName + "/";
  context.mProfileDir = aProfileDir;
  context.mOut = aOut;
  context.mErr = aErr;
  for (const nsHostDemoStep* step : NS_GetHostDemoSteps()) {
    std::fflush(aOut);
    int code = step->mRun(context);
    if (code != 0) {
      std::fprintf(aErr, "quillmark-host: the demo step \"%s\" failed\n", step->mName);
      return code;
    }
  }

  RefPtr<nsHostVoidListener> closed = new nsHostVoidListener();
  rv = service->CloseWorkspace(NS_ConvertUTF8toUTF16(kWorkspaceName), closed);
  if (NS_SUCCEEDED(rv)) rv = NS_HostWaitFor(closed);
  if (NS_FAILED(rv)) return Fail(aErr, "closing the workspace", rv);
  std::fprintf(aOut, "closed workspace \"%s\"\n", kWorkspaceName);
  std::fflush(aOut);
  return 0;
}
