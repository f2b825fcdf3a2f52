// `quillmark-host pptx FILE`: opens a presentation for a window as its script would, and reads
// it back through its "pptx://" location.
#include <climits>
#include <cstdlib>
#include <string>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsDOMCID.h"
#include "nsError.h"
#include "nsHostVerbs.h"
#include "nsIChannel.h"
#include "nsIDocument.h"
#include "nsIFile.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsILoadGroup.h"
#include "nsIPptxHandler.h"
#include "nsIPptxHandlerToken.h"
#include "nsIQvtEventHandler.h"
#include "nsIURI.h"
#include "nsJSTestContext.h"
#include "nsNetCID.h"
#include "nsNetUtil.h"
#include "nsPptxCID.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

// Keeps the one event the handler sends.
class nsVerbEventHandler final : public nsIQvtEventHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD HandleEvent(nsIQvtEvent* aEvent) override {
    mEvent = aEvent;
    return NS_OK;
  }
  nsCOMPtr<nsIQvtEvent> mEvent;

 private:
  ~nsVerbEventHandler() = default;
};

NS_IMPL_ISUPPORTS(nsVerbEventHandler, nsIQvtEventHandler)

std::string Str(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }

// A file name as a relative URL: every byte but the unreserved ones escaped, so that spaces,
// "#", "%" and "?" stay part of the name.
std::string EscapeName(const std::string& aName) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : aName) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Reads a location through the IO service: its size and content type, or the refusal.
nsresult ReadLocation(nsIIOService* aIO, const std::string& aSpec, uint64_t* aSize, std::string& aType) {
  nsCOMPtr<nsIChannel> channel;
  nsresult rv = aIO->NewChannel(nsDependentCString(aSpec.c_str()), nullptr, nullptr, getter_AddRefs(channel));
  if (NS_FAILED(rv)) return rv;
  nsCString type;
  channel->GetContentType(type);
  aType = Str(type);
  nsCOMPtr<nsIInputStream> stream;
  rv = channel->Open(getter_AddRefs(stream));
  if (NS_FAILED(rv)) return rv;
  char buffer[8192];
  uint64_t total = 0;
  for (;;) {
    uint32_t read = 0;
    rv = stream->Read(buffer, sizeof buffer, &read);
    if (NS_FAILED(rv)) return rv;
    if (read == 0) break;
    total += read;
  }
  *aSize = total;
  return NS_OK;
}

int RunPptx(const nsHostVerbContext& aContext) {
  if (aContext.mArgs.size() != 1) {
    std::fprintf(aContext.mErr, "pptx: expected one FILE\n");
    return 2;
  }
  char resolved[PATH_MAX];
  if (!realpath(aContext.mArgs[0].c_str(), resolved)) {
    std::fprintf(aContext.mErr, "pptx: no such file: %s\n", aContext.mArgs[0].c_str());
    return 2;
  }
  std::string path(resolved);
  std::string folderPath = path.substr(0, path.rfind('/') + 1);
  std::string name = path.substr(path.rfind('/') + 1);

  // The window's document: based in the file's folder, with a load group of its own.
  nsCOMPtr<nsIFile> folder;
  nsCOMPtr<nsIURI> folderUri;
  nsresult rv = NS_NewNativeLocalFile(nsDependentCString(folderPath.c_str()), false, getter_AddRefs(folder));
  if (NS_SUCCEEDED(rv)) rv = NS_NewFileURI(getter_AddRefs(folderUri), folder);
  nsCOMPtr<nsIDocument> document = do_CreateInstance(NS_XMLDOCUMENT_CONTRACTID);
  nsCOMPtr<nsILoadGroup> loadGroup = do_CreateInstance(NS_LOADGROUP_CONTRACTID);
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  if (NS_FAILED(rv) || !document || !loadGroup || !io) {
    std::fprintf(aContext.mErr, "pptx: the platform cannot make a window's document (%s)\n", NS_ErrorName(rv));
    return 1;
  }
  document->SetBaseURI(folderUri);
  document->SetDocumentLoadGroup(loadGroup);

  nsJSTestContext::Options options;
  options.makeWindow = true;
  options.document = document;
  options.withCallContext = true;
  nsJSTestContext script(options);
  if (!script.cx()) {
    std::fprintf(aContext.mErr, "pptx: no script context\n");
    return 1;
  }
  nsCOMPtr<nsIPptxHandler> handler = do_GetService(NS_PPTXHANDLER_CONTRACTID, &rv);
  if (!handler) {
    std::fprintf(aContext.mErr, "pptx: no pptx handler (%s); is the pptx module in the components folder?\n",
                 NS_ErrorName(rv));
    return 1;
  }

  // Whatever happens from here, the window's document ends the way a closed window's does: its
  // load group cancels the token (which closes the package) and anything else still loading.
  struct GroupEnd {
    nsILoadGroup* mGroup;
    ~GroupEnd() { mGroup->Cancel(NS_BINDING_ABORTED); }
  } groupEnd{loadGroup};

  RefPtr<nsVerbEventHandler> events = new nsVerbEventHandler();
  rv = handler->Open(nsDependentCString(EscapeName(name).c_str()), events, script.cx());
  std::string exception = script.TakeException();
  if (!exception.empty() || NS_FAILED(rv)) {
    std::fprintf(aContext.mErr, "pptx: %s: %s\n", path.c_str(), exception.empty() ? NS_ErrorName(rv) : exception.c_str());
    return 1;
  }
  NS_SpinEventLoopUntil([&] { return events->mEvent != nullptr; });

  nsCString type;
  nsresult status = NS_OK;
  events->mEvent->GetType(type);
  events->mEvent->GetStatus(&status);
  std::fprintf(aContext.mOut, "event: %s\n", Str(type).c_str());
  if (NS_FAILED(status)) {
    std::fprintf(aContext.mOut, "status: %s\n", NS_ErrorName(status));
    return 1;
  }
  nsCOMPtr<nsISupports> target;
  events->mEvent->GetTarget(getter_AddRefs(target));
  nsCOMPtr<nsIPptxHandlerToken> token = do_QueryInterface(target);
  if (!token) {
    std::fprintf(aContext.mErr, "pptx: the event has no token\n");
    return 1;
  }
  nsCString baseUrl, manifest, mainPart;
  token->GetBaseUrl(baseUrl);
  token->GetManifest(nsCString(), manifest);
  token->GetManifest(NS_LITERAL_CSTRING("presentation"), mainPart);
  std::fprintf(aContext.mOut, "base URL: %s\n", Str(baseUrl).c_str());
  std::fprintf(aContext.mOut, "manifest: %s\n", Str(manifest).c_str());

  // The main part's name comes as a JSON string ("/ppt/presentation.xml").
  std::string part = Str(mainPart);
  if (part.size() >= 3 && part.front() == '"' && part.back() == '"') part = part.substr(2, part.size() - 3);
  std::string location = Str(baseUrl) + part;
  uint64_t size = 0;
  std::string contentType;
  rv = ReadLocation(io, location, &size, contentType);
  if (NS_FAILED(rv)) {
    std::fprintf(aContext.mErr, "pptx: %s cannot be read (%s)\n", location.c_str(), NS_ErrorName(rv));
    return 1;
  }
  std::fprintf(aContext.mOut, "%s: %llu bytes, %s\n", location.c_str(), static_cast<unsigned long long>(size),
               contentType.c_str());

  // The document's end: its load group cancels the token, which closes the package.
  loadGroup->Cancel(NS_BINDING_ABORTED);
  rv = ReadLocation(io, location, &size, contentType);
  std::fprintf(aContext.mOut, "after the load group was cancelled: %s\n", NS_SUCCEEDED(rv) ? "still served" : NS_ErrorName(rv));
  return NS_SUCCEEDED(rv) ? 1 : 0;
}

}  // namespace

NS_HOST_VERB("pptx", "pptx FILE", "opens a presentation for a window, prints its manifest and reads its main part",
             RunPptx);
