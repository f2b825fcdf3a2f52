// The child program of the ipc tests: a process of type 2 that the tests start through the IPC
// layer. In the default mode it hosts the test probe and echoes notifications; the raw modes
// speak broken frames on the socket to show how the parent takes them.
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "RefPtr.h"
#include "nsIObserverService.h"
#include "nsIpc.h"
#include "nsIpcFrame.h"
#include "nsIpcTestProbe.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

bool gQuit = false;

// Echoes "test.echo" back as "test.echoed" with what this side saw; "test.quit" ends the
// program normally, "test.exit" at once with status 3.
class nsChildObserver final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const char16_t* aData) override {
    if (std::strcmp(aTopic, "test.quit") == 0) {
      gQuit = true;
    } else if (std::strcmp(aTopic, "test.exit") == 0) {
      ::_exit(3);
    } else if (std::strcmp(aTopic, "test.echo") == 0) {
      nsString reply;
      if (aData)
        reply.Assign(aData);
      else
        reply.AssignLiteral("(null)");
      reply.AppendLiteral(NS_IsMainThread() ? "|main" : "|other");
      reply.AppendLiteral(aSubject ? "|subject" : "|null");
      reply.AppendLiteral("|type=");
      reply.AppendInt(NS_GetProcessType());
      nsCOMPtr<nsIObserverService> ipc = do_GetService(NS_IPCOBSERVERSERVICE_CONTRACTID);
      if (ipc) ipc->NotifyObservers(nullptr, "test.echoed", reply.get());
    }
    return NS_OK;
  }

 private:
  ~nsChildObserver() = default;
};

NS_IMPL_ISUPPORTS(nsChildObserver, nsIObserver)

void WriteAll(int aFd, const std::string& aBytes) {
  size_t done = 0;
  while (done < aBytes.size()) {
    ssize_t n = ::write(aFd, aBytes.data() + done, aBytes.size() - done);
    if (n <= 0) return;
    done += size_t(n);
  }
}

std::string Frame(const nsIpcFrameWriter& aBody) {
  std::string out;
  uint32_t length = uint32_t(aBody.Data().size());
  for (int i = 0; i < 4; ++i) out.push_back(char((length >> (8 * i)) & 0xFF));
  return out + aBody.Data();
}

std::string Hello(uint32_t aVersion, uint32_t aType) {
  nsIpcFrameWriter hello;
  hello.U8(uint8_t(nsIpcFrameKind::Hello));
  hello.U32(aVersion);
  hello.U32(aType);
  hello.U32(uint32_t(::getpid()));
  return Frame(hello);
}

// Writes one kind of broken stream, then waits (bounded) for the parent to hang up.
int RawMode(int aFd, const std::string& aMode) {
  std::string bytes;
  auto header = [](uint32_t aLength) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(char((aLength >> (8 * i)) & 0xFF));
    return out;
  };
  if (aMode == "oversize") {
    bytes = Hello(kIpcProtocolVersion, 2) + std::string("\xFF\xFF\xFF\xFF", 4);
  } else if (aMode == "empty-frame") {
    bytes = Hello(kIpcProtocolVersion, 2) + header(0);
  } else if (aMode == "past-bound") {
    bytes = Hello(kIpcProtocolVersion, 2) + header(kIpcMaxFrameBytes + 1);
  } else if (aMode == "at-bound") {
    // The longest frame there may be, of a kind nobody knows: read whole, then refused.
    std::string body(kIpcMaxFrameBytes, '\0');
    body[0] = char(0x7F);
    bytes = Hello(kIpcProtocolVersion, 2) + header(kIpcMaxFrameBytes) + body;
  } else if (aMode == "wrong-hello") {
    bytes = Hello(kIpcProtocolVersion, 1);
  } else if (aMode == "wrong-version") {
    bytes = Hello(kIpcProtocolVersion + 1, 2);
  } else if (aMode == "short-notify") {
    nsIpcFrameWriter notify;
    notify.U8(uint8_t(nsIpcFrameKind::Notify));
    notify.U32(100);  // a topic of 100 bytes, of which 3 follow
    notify.Bytes("abc", 3);
    bytes = Hello(kIpcProtocolVersion, 2) + Frame(notify);
  } else if (aMode == "unknown-kind") {
    nsIpcFrameWriter unknown;
    unknown.U8(0x7F);
    bytes = Hello(kIpcProtocolVersion, 2) + Frame(unknown);
  } else if (aMode == "no-hello") {
    nsIpcFrameWriter notify;
    notify.U8(uint8_t(nsIpcFrameKind::Notify));
    notify.String8("test.echoed");
    notify.U8(0);
    bytes = Frame(notify);
  } else {
    return 2;
  }
  WriteAll(aFd, bytes);
  char sink[256];
  for (int rounds = 0; rounds < 100; ++rounds) {
    struct pollfd waiting = {aFd, POLLIN, 0};
    if (::poll(&waiting, 1, 100) > 0 && ::read(aFd, sink, sizeof(sink)) <= 0) break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int fd = -1;
  std::string mode = "serve";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--ipc-fd=", 0) == 0) fd = std::atoi(arg.c_str() + 9);
    if (arg.rfind("--mode=", 0) == 0) mode = arg.substr(7);
  }
  if (fd < 0) return 2;
  if (mode != "serve") return RawMode(fd, mode);

  NS_IpcSetStartupConnection(fd);
  nsPlatformOptions options;
  options.processType = kIpcIndexerProcessType;
  options.sendStartupNotifications = false;
  if (NS_FAILED(NS_InitPlatform(options))) return 1;
  {
    nsCOMPtr<nsISupports> probe = static_cast<nsIIpcTestProbe*>(new nsIpcTestProbe());
    nsCOMPtr<nsISupports> service = static_cast<nsITalvoIpcService*>(new nsIpcTestService());
    NS_TestRegisterService(nullptr, NS_IPCTESTPROBE_CONTRACTID, probe);
    NS_TestRegisterService(nullptr, NS_IPCTESTSERVICE_CONTRACTID, service);
    nsCOMPtr<nsIObserverService> ipc = do_GetService(NS_IPCOBSERVERSERVICE_CONTRACTID);
    nsCOMPtr<nsIObserver> observer = new nsChildObserver();
    if (!ipc) return 1;
    for (const char* topic : {"test.echo", "test.quit", "test.exit"}) ipc->AddObserver(observer, topic, false);
    std::u16string pid;
    for (char c : std::to_string(::getpid())) pid.push_back(char16_t(c));
    ipc->NotifyObservers(nullptr, "test.ready", pid.c_str());
    NS_SpinEventLoopUntil([] { return gQuit || !NS_IpcHasConnections(); });
  }
  NS_ShutdownPlatform();
  return 0;
}
