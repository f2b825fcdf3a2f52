// Demo step: an archive written from a script object and rewritten, a text kept gzip-compressed,
// a scratch file sent to the trash.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "jsapi.h"
#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsHostDemoSupport.h"
#include "nsHostVerbs.h"
#include "nsIFile.h"
#include "nsIIOEntry.h"
#include "nsIIOManager.h"
#include "nsIInputStream.h"
#include "nsIQuillmarkService.h"
#include "nsISimpleEnumerator.h"
#include "nsIZipReader.h"
#include "nsNetUtil.h"
#include "nsThreadUtils.h"
#include "nsZipCID.h"

namespace {

namespace fs = std::filesystem;

int Fail(const nsHostDemoContext& aContext, const char* aStep, nsresult aRv) {
  return NS_HostFail(aContext.mErr, "archives", aStep, aRv);
}

nsresult LocalFile(const std::string& aPath, nsIFile** aResult) {
  return NS_NewNativeLocalFile(nsDependentCString(aPath.c_str(), uint32_t(aPath.size())), true, aResult);
}

// Evaluates aScript in aCx and writes the object it gives to the archive aUrl.
nsresult WriteFromScript(nsIQuillmarkService* aService, JSContext* aCx, const nsCString& aUrl, const char* aScript) {
  JS::RootedValue files(aCx);
  JS::CompileOptions options(aCx);
  if (!JS::Evaluate(aCx, options, aScript, std::strlen(aScript), &files)) {
    JS_ClearPendingException(aCx);
    return NS_ERROR_FAILURE;
  }
  RefPtr<nsHostVoidListener> listener = new nsHostVoidListener();
  nsresult rv = aService->WriteArchive(aUrl, files, listener, aCx);
  if (NS_FAILED(rv)) return rv;
  return NS_HostWaitFor(listener);
}

nsresult PrintArchive(const std::string& aPath, FILE* aOut) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIZipReader> reader = do_CreateInstance(NS_ZIPREADER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFile> file;
  rv = LocalFile(aPath, getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  rv = reader->Open(file);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIUTF8StringEnumerator> names;
  rv = reader->FindEntries(EmptyCString(), getter_AddRefs(names));
  bool more = false;
  while (NS_SUCCEEDED(rv) && NS_SUCCEEDED(names->HasMore(&more)) && more) {
    nsCString name;
    rv = names->GetNext(name);
    nsCOMPtr<nsIZipEntry> entry;
    if (NS_SUCCEEDED(rv)) rv = reader->GetEntry(name, getter_AddRefs(entry));
    uint64_t size = 0;
    PRTime time = 0;
    if (NS_SUCCEEDED(rv)) rv = entry->GetRealSize(&size);
    if (NS_SUCCEEDED(rv)) rv = entry->GetLastModifiedTime(&time);
    if (NS_FAILED(rv)) break;
    std::time_t seconds = std::time_t(time / PR_USEC_PER_SEC);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(aOut, "  %s: %llu bytes, %s\n", name.get(), static_cast<unsigned long long>(size), stamp);
  }
  (void)reader->Close();
  return rv;
}

int RunArchivesStep(const nsHostDemoContext& aContext) {
  nsIQuillmarkService* service = aContext.mService;
  const fs::path workspace(aContext.mWorkspaceDir);

  // The archive: written new from a string and an ArrayBuffer, then rewritten keeping one entry.
  const std::string archive = (workspace.parent_path() / "demo.zip").string();
  std::error_code ec;
  fs::remove(archive, ec);
  nsCString url;
  nsresult rv = service->PathToUri(NS_ConvertUTF8toUTF16(archive.c_str()), url);
  if (NS_FAILED(rv)) return Fail(aContext, "the archive's URL", rv);
  JSContext* cx = JS_NewContext();
  if (!cx) return Fail(aContext, "making a script context", NS_ERROR_OUT_OF_MEMORY);
  rv = WriteFromScript(service, cx, url,
                       "({'notes/\u00e9t\u00e9.txt': 'Quillmark keeps this note.', "
                       "'cover.bin': new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]).buffer})");
  if (NS_SUCCEEDED(rv)) {
    std::fprintf(aContext.mOut, "wrote %s\n", archive.c_str());
    rv = PrintArchive(archive, aContext.mOut);
  }
  if (NS_SUCCEEDED(rv)) {
    rv = WriteFromScript(service, cx, url, "({'notes/\u00e9t\u00e9.txt': null, 'added.txt': 'added by the rewrite'})");
  }
  JS_DestroyContext(cx);
  if (NS_FAILED(rv)) return Fail(aContext, "writing the archive", rv);
  std::fprintf(aContext.mOut, "rewrote %s keeping one entry:\n", archive.c_str());
  rv = PrintArchive(archive, aContext.mOut);
  if (NS_FAILED(rv)) return Fail(aContext, "reading the archive back", rv);

  // A text kept gzip-compressed in the workspace's temporary folder.
  nsCOMPtr<nsIFile> temp;
  rv = LocalFile((workspace / ".tmp").string(), getter_AddRefs(temp));
  nsCOMPtr<nsIIOEntry> plain, gz;
  if (NS_SUCCEEDED(rv)) rv = service->GetExternalFileEntry(temp, NS_LITERAL_STRING("demo.txt.gz"), getter_AddRefs(plain));
  if (NS_SUCCEEDED(rv)) rv = service->GetGZEntry(plain, getter_AddRefs(gz));
  const nsCString text("A text that is stored gzip-compressed and read back as it was written. "
                       "A text that is stored gzip-compressed and read back as it was written.");
  nsCOMPtr<nsIInputStream> source;
  if (NS_SUCCEEDED(rv)) rv = NS_NewCStringInputStream(getter_AddRefs(source), text);
  if (NS_SUCCEEDED(rv)) rv = gz->Put(source, 0, int64_t(text.Length()), 0);
  uint64_t stored = 0;
  if (NS_SUCCEEDED(rv)) rv = gz->GetSize(&stored);
  nsCOMPtr<nsIInputStream> input;
  if (NS_SUCCEEDED(rv)) rv = gz->GetInput(getter_AddRefs(input));
  std::string back;
  while (NS_SUCCEEDED(rv)) {
    char buffer[256];
    uint32_t n = 0;
    rv = input->Read(buffer, sizeof(buffer), &n);
    if (NS_FAILED(rv) || n == 0) break;
    back.append(buffer, n);
  }
  if (NS_FAILED(rv)) return Fail(aContext, "the compressed text", rv);
  std::fprintf(aContext.mOut, "gzip entry .tmp/demo.txt.gz: %u bytes of text stored in %llu bytes, read back: %s\n",
               text.Length(), static_cast<unsigned long long>(stored), back == text.get() ? "the same text" : "DIFFERENT");

  // A scratch file to the trash. Only into a data folder the run chose: the demo never fills a
  // real user's trash.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (!data || !*data) {
    std::fprintf(aContext.mOut, "trash: skipped (XDG_DATA_HOME is not set)\n");
    return 0;
  }
  const fs::path scratch = fs::path(data).parent_path() / "demo-scratch.txt";
  FILE* file = std::fopen(scratch.c_str(), "w");
  if (!file) return Fail(aContext, "making the scratch file", NS_ERROR_FILE_ACCESS_DENIED);
  std::fputs("scratch\n", file);
  std::fclose(file);
  RefPtr<nsHostVoidListener> trashed = new nsHostVoidListener();
  rv = service->SendFileToTrash(NS_ConvertUTF8toUTF16(scratch.c_str()), trashed);
  if (NS_SUCCEEDED(rv)) rv = NS_HostWaitFor(trashed);
  if (NS_FAILED(rv)) return Fail(aContext, "trashing the scratch file", rv);
  // The freedesktop trash keeps the file under files/ (renamed when the name is taken).
  std::string landed = "the trash";
  for (const auto& item : fs::directory_iterator(fs::path(data) / "Trash/files", ec)) {
    if (item.path().filename().string().rfind("demo-scratch", 0) == 0) landed = item.path().string();
  }
  std::fprintf(aContext.mOut, "trashed %s: now %s\n", scratch.c_str(), landed.c_str());
  return 0;
}

}  // namespace

NS_HOST_DEMO_STEP(600, "archives", RunArchivesStep);
