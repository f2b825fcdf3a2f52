// The main job's identifiers step: the identifier of every tracked file, one kept across a move,
// and what the workspace's ".uuids" holds once the workspace is closed.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsHostDemoSupport.h"
#include "nsHostVerbs.h"
#include "nsIFile.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOManager.h"
#include "nsIIOService.h"
#include "nsIIOUuidManager.h"
#include "nsIQuillmarkService.h"
#include "nsNetCID.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

namespace fs = std::filesystem;

int Fail(FILE* aErr, const std::string& aWhat, nsresult aRv) { return NS_HostFail(aErr, "identifiers", aWhat, aRv); }

// The workspace-relative paths of the files below the three tracked folders, sorted.
std::vector<std::string> TrackedFiles(const std::string& aWorkspace) {
  std::vector<std::string> files;
  for (const char* folder : {".medias", ".models", ".fonts"}) {
    std::error_code ec;
    const fs::path root = fs::path(aWorkspace) / folder;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec)) files.push_back(fs::relative(it->path(), aWorkspace, ec).generic_string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Identifier(nsIIOUuidManager* aUuids, const std::string& aPath, nsresult* aRv) {
  nsCString id;
  *aRv = aUuids->GetUuid(NS_ConvertUTF8toUTF16(aPath.c_str()), id);
  return std::string(id.get(), id.Length());
}

// The members of the saved table: each is a JSON string name followed by an identifier string.
size_t CountMembers(const std::string& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static const std::regex kMember("\"(?:[^\"\\\\]|\\\\.)*\":\"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\"");
  return size_t(std::distance(std::sregex_iterator(text.begin(), text.end(), kMember), std::sregex_iterator()));
}

int RunIdentifiersStep(const nsHostDemoContext& aContext) {
  nsCOMPtr<nsIIOUuidManager> uuids;
  nsresult rv = aContext.mService->GetUuidManager(getter_AddRefs(uuids));
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "getting the identifier service", rv);

  std::vector<std::pair<std::string, std::string>> known;
  for (const std::string& relative : TrackedFiles(aContext.mWorkspaceDir)) {
    const std::string path = aContext.mWorkspaceIOPath + relative;
    const std::string id = Identifier(uuids, path, &rv);
    if (rv == NS_ERROR_FAILURE) continue;  // a file the service does not track (a temporary one)
    if (NS_FAILED(rv)) return Fail(aContext.mErr, "the identifier of " + path, rv);
    std::fprintf(aContext.mOut, "identifier %s %s\n", path.c_str(), id.c_str());
    known.emplace_back(path, id);
  }
  if (known.empty()) {
    std::fprintf(aContext.mErr, "quillmark-host: identifiers: the workspace has no tracked file\n");
    return 1;
  }

  // Rename the first file on disk, report it, and check that the identifier went along.
  // A media file when there is one: those are the files that pages refer to by identifier.
  auto moving = std::find_if(known.begin(), known.end(), [&](const auto& aKnown) {
    return aKnown.first.compare(aContext.mWorkspaceIOPath.size(), 8, ".medias/") == 0;
  });
  if (moving == known.end()) moving = known.begin();
  const std::string from = moving->first;
  const std::string movingId = moving->second;
  const size_t slash = from.rfind('/');
  const std::string to = from.substr(0, slash + 1) + "renamed-" + from.substr(slash + 1);
  const std::string relativeFrom = from.substr(aContext.mWorkspaceIOPath.size());
  const std::string relativeTo = to.substr(aContext.mWorkspaceIOPath.size());
  std::error_code ec;
  fs::rename(fs::path(aContext.mWorkspaceDir) / relativeFrom, fs::path(aContext.mWorkspaceDir) / relativeTo, ec);
  if (ec) {
    std::fprintf(aContext.mErr, "quillmark-host: identifiers: renaming %s failed: %s\n", from.c_str(),
                 ec.message().c_str());
    return 1;
  }
  rv = uuids->PathMoved(NS_ConvertUTF8toUTF16(from.c_str()), NS_ConvertUTF8toUTF16(to.c_str()), 0);
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "reporting the move", rv);
  nsString movedPath;
  rv = uuids->GetPath(nsDependentCString(movingId.c_str()),
                      NS_ConvertUTF8toUTF16(aContext.mWorkspaceIOPath.c_str()), movedPath);
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "the path of the moved identifier", rv);
  const std::string kept = Identifier(uuids, to, &rv);
  if (NS_FAILED(rv) || kept != movingId || NS_ConvertUTF16toUTF8(movedPath).get() != to) {
    std::fprintf(aContext.mErr, "quillmark-host: identifiers: the identifier of %s did not follow it to %s\n",
                 from.c_str(), to.c_str());
    return 1;
  }
  std::fprintf(aContext.mOut, "moved %s -> %s: identifier kept\n", from.c_str(), to.c_str());
  // Put back, so that later steps find the example as it was.
  fs::rename(fs::path(aContext.mWorkspaceDir) / relativeTo, fs::path(aContext.mWorkspaceDir) / relativeFrom, ec);
  if (!ec) (void)uuids->PathMoved(NS_ConvertUTF8toUTF16(to.c_str()), NS_ConvertUTF8toUTF16(from.c_str()), 0);

  // Closing writes what the table holds; reopened, the workspace has the same identifiers.
  const nsString name = NS_ConvertUTF8toUTF16(aContext.mWorkspaceName.c_str());
  RefPtr<nsHostVoidListener> closed = new nsHostVoidListener();
  rv = aContext.mService->CloseWorkspace(name, closed);
  if (NS_SUCCEEDED(rv)) rv = NS_HostWaitFor(closed);
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "closing the workspace", rv);
  const std::string saved = aContext.mWorkspaceDir + "/.uuids";
  std::fprintf(aContext.mOut, "closed: %s holds %zu members\n", saved.c_str(), CountMembers(saved));

  nsCString url;
  rv = NS_HostDirectoryURL(aContext.mWorkspaceDir, url);
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "making the workspace's URL", rv);
  RefPtr<nsHostVoidListener> opened = new nsHostVoidListener();
  rv = aContext.mService->OpenWorkspace(name, url, opened);
  if (NS_SUCCEEDED(rv)) rv = NS_HostWaitFor(opened);
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "reopening the workspace", rv);
  size_t same = 0;
  for (const auto& [path, id] : known) same += Identifier(uuids, path, &rv) == id ? 1 : 0;
  std::fprintf(aContext.mOut, "reopened: %zu of %zu identifiers kept\n", same, known.size());
  return same == known.size() ? 0 : 1;
}

}  // namespace

NS_HOST_DEMO_STEP(200, "identifiers", RunIdentifiersStep);
