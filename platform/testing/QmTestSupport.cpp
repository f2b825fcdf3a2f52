// Test helpers: temporary folders and outside tools run with an argument vector.
#include "QmTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "nsThreadUtils.h"

extern char** environ;

namespace qmtest {

std::string TestDataDir() {
#ifdef QM_TESTDATA_DIR
  std::string dir = QM_TESTDATA_DIR;
#else
  std::string dir;
#endif
  if (const char* env = std::getenv("QM_TESTDATA_DIR")) dir = env;
  std::error_code ec;
  if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return std::string();
  return std::filesystem::canonical(dir, ec).string();
}

bool InCI() {
  const char* ci = std::getenv("CI");
  return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

bool PathExists(const std::string& aPath) {
  struct stat st;
  return ::stat(aPath.c_str(), &st) == 0;
}

bool SpinUntil(const std::function<bool()>& aDone, std::chrono::milliseconds aBound) {
  const auto deadline = std::chrono::steady_clock::now() + aBound;
  while (!aDone()) {
    if (std::chrono::steady_clock::now() > deadline) return aDone();
    if (!NS_ProcessNextEvent(nullptr, false)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

std::string Joined(const std::vector<std::string>& aNames) {
  std::string out;
  for (const std::string& name : aNames) out += (out.empty() ? "" : ", ") + name;
  return out;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qmtest-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  mPath = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(mPath, ec);
}

bool HaveProgram(const std::string& aName) {
  if (aName.find('/') != std::string::npos) return access(aName.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + aName;
    if (access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

CommandResult RunCommand(const std::vector<std::string>& aArgv, const std::string& aInput) {
  CommandResult result;
  if (aArgv.empty()) return result;
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC)) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  std::vector<char*> argv;
  for (const auto& a : aArgv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    result.err = std::string("cannot start ") + aArgv[0] + ": " + std::strerror(rc);
    return result;
  }
  // Feed and drain together so that neither side blocks on a full pipe.
  size_t written = 0;
  int inFd = inPipe[1];
  if (aInput.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    // Non-blocking, so that a child busy writing before it reads all of its input cannot stall
    // us inside a write while its output pipe fills up.
    fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
  }
  signal(SIGPIPE, SIG_IGN);
  int open = 2;
  char buf[65536];
  while (open > 0 || inFd >= 0) {
    struct pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outPipe[0] >= 0) { outIdx = n; fds[n++] = {outPipe[0], POLLIN, 0}; }
    if (errPipe[0] >= 0) { errIdx = n; fds[n++] = {errPipe[0], POLLIN, 0}; }
    if (inFd >= 0) { inIdx = n; fds[n++] = {inFd, POLLOUT, 0}; }
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int idx, int& fd, std::string& into) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = read(fd, buf, sizeof(buf));
      if (got > 0) {
        into.append(buf, size_t(got));
      } else {
        close(fd);
        fd = -1;
        --open;
      }
    };
    drain(outIdx, outPipe[0], result.out);
    drain(errIdx, errPipe[0], result.err);
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = write(inFd, aInput.data() + written, aInput.size() - written);
      if (put < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (put > 0) written += size_t(put);
      if (put <= 0 || written == aInput.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& aPath, const std::string& aData) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out.write(aData.data(), std::streamsize(aData.size()));
}

}  // namespace qmtest
