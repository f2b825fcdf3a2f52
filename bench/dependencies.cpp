// Dependency requests end to end (GetDependencies on the service's object, answered on the main
// thread) against a peer that computes the same closure in the same process: one prepared
// SQLite lookup per file on the link rows the XQuery stand-in keeps, one stat per file, into a
// plain map. Shapes: a chain (one query pass per file) and a fan-out (three passes) of 100,
// 1,000 and 10,000 linked files, 5,000 assets naming one file, and one folder of 10,000 files
// named with "/". Prints milliseconds, the ratio to the peer and the time per file.
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "QmTestSupport.h"
#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOManager.h"
#include "nsIIOService.h"
#include "nsIPropertyBag.h"
#include "nsIQuillmarkFilesDependencies.h"
#include "nsIQuillmarkService.h"
#include "nsIResProtocolHandler.h"
#include "nsIURI.h"
#include "nsIXQueryService.h"
#include "nsNetCID.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kProlog = "declare namespace im=\"ns.talvo.metadata\";";

class Done final : public nsIIOManagerVoidListener, public nsIQuillmarkFilesDependenciesObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnComplete(nsresult aStatus) override {
    mStatus = aStatus;
    mDone = true;
    return NS_OK;
  }
  NS_IMETHOD OnComplete(nsresult aStatus, nsIPropertyBag* aResult) override {
    mStatus = aStatus;
    mResult = aResult;
    mDone = true;
    return NS_OK;
  }
  bool mDone = false;
  nsresult mStatus = NS_OK;
  nsCOMPtr<nsIPropertyBag> mResult;

 private:
  ~Done() = default;
};
NS_IMPL_ISUPPORTS(Done, nsIIOManagerVoidListener, nsIQuillmarkFilesDependenciesObserver)

std::string DirectoryURL(const std::string& aPath) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIProtocolHandler> handler;
  io->GetProtocolHandler("file", getter_AddRefs(handler));
  nsCOMPtr<nsIFileProtocolHandler> files = do_QueryInterface(handler);
  nsCOMPtr<nsIFile> folder;
  NS_NewNativeLocalFile(nsDependentCString(aPath.c_str()), true, getter_AddRefs(folder));
  nsCString spec;
  files->GetURLSpecFromDir(folder, spec);
  return std::string(spec.get(), spec.Length());
}

bool Run(nsIXQueryService* aService, nsIFile* aDb, const std::string& aText) {
  nsCOMPtr<nsIXQuery> query;
  aService->CreateQuery(getter_AddRefs(query));
  nsCString error, result;
  nsresult rv = query->Compile(nsDependentCString(aText.c_str(), uint32_t(aText.size())), error);
  if (NS_SUCCEEDED(rv)) rv = query->Execute(aDb, error, result);
  if (NS_FAILED(rv)) std::fprintf(stderr, "%s: %s\n", aText.substr(0, 120).c_str(), error.get());
  return NS_SUCCEEDED(rv);
}

std::string Describe(const std::string& aPath, const std::vector<std::string>& aTargets) {
  std::string content = "<dcterms:requires><rdf:Bag>";
  for (const auto& target : aTargets) content += "<rdf:li rdf:parseType=\"Resource\"><im:path>" + target + "</im:path></rdf:li>";
  content += "</rdf:Bag></dcterms:requires>";
  return kProlog + "im:updateDescription(\"" + aPath + "\",<rdf:Description rdf:about=\"" + aPath +
         "\" xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:im=\"ns.talvo.metadata\""
         " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:dcterms=\"http://purl.org/dc/terms/\""
         " xmp:ModifyDate=\"2024-01-01T00:00:00Z\" im:stale=\"false\" im:fileSize=\"1\""
         " im:indexedDate=\"2024-01-01T00:00:00Z\" im:indexerVersion=\"1\" im:error=\"false\"><im:EmbeddedMetadata>" +
         content + "</im:EmbeddedMetadata><im:WebMetadata></im:WebMetadata></rdf:Description>)";
}

// One generated workspace: its links and its starting path.
struct Shape {
  std::string name;
  std::string start;
  size_t files = 0;  // files the closure reaches
  std::unordered_map<std::string, std::vector<std::string>> links;
  std::vector<std::string> plain;  // files with no description
};

Shape Chain(size_t aCount) {
  Shape shape;
  shape.name = "chain " + std::to_string(aCount);
  shape.start = ".medias/chain" + std::to_string(aCount) + "/c0.xml";
  for (size_t i = 0; i + 1 < aCount; ++i) {
    shape.links[".medias/chain" + std::to_string(aCount) + "/c" + std::to_string(i) + ".xml"] = {
        ".medias/chain" + std::to_string(aCount) + "/c" + std::to_string(i + 1) + ".xml"};
  }
  shape.links[".medias/chain" + std::to_string(aCount) + "/c" + std::to_string(aCount - 1) + ".xml"] = {};
  shape.files = aCount;
  return shape;
}

// A root naming ten hubs, each naming a tenth of the leaves (pictures: no further pass).
Shape Fan(size_t aCount) {
  Shape shape;
  const std::string dir = ".medias/fan" + std::to_string(aCount) + "/";
  shape.name = "fan-out " + std::to_string(aCount);
  shape.start = dir + "root.xml";
  for (size_t h = 0; h < 10; ++h) {
    const std::string hub = dir + "h" + std::to_string(h) + ".xml";
    shape.links[shape.start].push_back(hub);
    for (size_t i = h; i < aCount - 11; i += 10) {
      const std::string leaf = dir + "l" + std::to_string(i) + ".png";
      shape.links[hub].push_back(leaf);
      shape.plain.push_back(leaf);
    }
    if (shape.links.find(hub) == shape.links.end()) shape.links[hub] = {};
  }
  shape.files = 11 + shape.plain.size();
  return shape;
}

// A root naming 5,000 assets that each name the same stylesheet.
Shape OneTarget() {
  Shape shape;
  const std::string dir = ".medias/one/";
  shape.name = "5000 assets naming one file";
  shape.start = dir + "root.xml";
  for (size_t i = 0; i < 5000; ++i) {
    const std::string asset = dir + "a" + std::to_string(i) + ".xml";
    shape.links[shape.start].push_back(asset);
    shape.links[asset] = {dir + "shared.css"};
  }
  shape.plain.push_back(dir + "shared.css");
  shape.files = 5002;
  return shape;
}

// The peer: breadth first over the link rows, one prepared lookup per file, one stat per file.
size_t PeerClosure(sqlite3* aDb, const std::string& aRoot, const std::string& aStart) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(aDb, "SELECT target FROM links WHERE path = ?1 AND kind = 'requires' ORDER BY seq", -1,
                     &statement, nullptr);
  std::unordered_map<std::string, uint64_t> sizes;
  std::unordered_set<std::string> queued = {aStart};
  std::vector<std::string> pending = {aStart};
  while (!pending.empty()) {
    std::vector<std::string> next;
    for (const auto& path : pending) {
      struct stat info;
      sizes[path] = ::stat((aRoot + "/" + path).c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
      sqlite3_bind_text(statement, 1, path.c_str(), int(path.size()), SQLITE_STATIC);
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const std::string target(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        if (!queued.insert(target).second) continue;
        next.push_back(target);
      }
      sqlite3_reset(statement);
    }
    pending.swap(next);
  }
  sqlite3_finalize(statement);
  return sizes.size();
}

double Millis(Clock::duration aDuration) { return std::chrono::duration<double, std::milli>(aDuration).count(); }

}  // namespace

int main() {
  qmtest::TempDir dir;
  fs::create_directories(dir / "profile");
  fs::create_directories(dir / "app/res");
  fs::create_directories(dir / "windows/Fonts");
  setenv("WINDIR", (dir / "windows").c_str(), 1);
  const std::string profile = dir / "profile";
  nsPlatformOptions options;
  options.componentsDir = QM_COMPONENTS_DIR;
  options.profileDir = profile.c_str();
  options.sendStartupNotifications = false;
  if (NS_FAILED(NS_InitPlatform(options))) {
    std::fprintf(stderr, "the platform did not start\n");
    return 1;
  }
  int code = 0;
  {
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    nsCOMPtr<nsIProtocolHandler> handler;
    io->GetProtocolHandler("resource", getter_AddRefs(handler));
    nsCOMPtr<nsIResProtocolHandler> resources = do_QueryInterface(handler);
    nsCOMPtr<nsIURI> app;
    io->NewURI(nsDependentCString(DirectoryURL(dir / "app").c_str()), nullptr, nullptr, getter_AddRefs(app));
    if (resources) resources->SetSubstitution(NS_LITERAL_CSTRING("app"), app);

    nsCOMPtr<nsIQuillmarkService> service = do_GetService("@talvo/quillmark/service;1");
    nsCOMPtr<nsIQuillmarkFilesDependencies> dependencies;
    if (service) service->GetFilesDependencies(getter_AddRefs(dependencies));
    nsCOMPtr<nsIXQueryService> xquery = do_GetService(NS_XQUERYSERVICE_CONTRACTID);
    NS_ProcessPendingEvents(nullptr);
    if (!dependencies || !xquery) {
      std::fprintf(stderr, "no dependencies object or query service\n");
      return 1;
    }
    const std::string root = dir / "ws";
    fs::create_directories(root + "/.db");
    const std::string dbPath = root + "/.db/metadatadb";
    nsCOMPtr<nsIFile> db;
    NS_NewNativeLocalFile(nsDependentCString(dbPath.c_str()), true, getter_AddRefs(db));
    Run(xquery, db, kProlog + "im:init()");

    std::vector<Shape> shapes;
    for (size_t count : {100, 1000, 10000}) {
      shapes.push_back(Chain(count));
      shapes.push_back(Fan(count));
    }
    shapes.push_back(OneTarget());
    const auto seeding = Clock::now();
    for (const auto& shape : shapes) {
      for (const auto& link : shape.links) {
        fs::create_directories(fs::path(root + "/" + link.first).parent_path());
        qmtest::WriteFile(root + "/" + link.first, "<x/>");
        if (!Run(xquery, db, Describe(link.first, link.second))) return 1;
      }
      for (const auto& file : shape.plain) qmtest::WriteFile(root + "/" + file, "body");
    }
    fs::create_directories(root + "/big");
    for (int i = 0; i < 10000; ++i) qmtest::WriteFile(root + "/big/f" + std::to_string(i) + ".txt", "12345");
    std::printf("dependencies: seeded in %.0f ms\n", Millis(Clock::now() - seeding));

    RefPtr<Done> opened = new Done();
    service->OpenWorkspace(NS_LITERAL_STRING("bench"), nsDependentCString(DirectoryURL(root).c_str()), opened);
    NS_SpinEventLoopUntil([&] { return opened->mDone; });
    if (NS_FAILED(opened->mStatus)) {
      std::fprintf(stderr, "the workspace did not open\n");
      return 1;
    }
    sqlite3* peerDb = nullptr;
    sqlite3_open_v2(dbPath.c_str(), &peerDb, SQLITE_OPEN_READONLY, nullptr);

    auto request = [&](const std::string& aPath) {
      const nsString path = NS_ConvertUTF8toUTF16(aPath.c_str());
      const char16_t* files[] = {path.get()};
      RefPtr<Done> done = new Done();
      const auto start = Clock::now();
      nsresult rv = dependencies->GetDependencies(NS_LITERAL_STRING("bench"), files, done, nullptr, 1);
      if (NS_SUCCEEDED(rv)) NS_SpinEventLoopUntil([&] { return done->mDone; });
      const double ms = Millis(Clock::now() - start);
      if (NS_FAILED(rv) || NS_FAILED(done->mStatus)) {
        std::fprintf(stderr, "%s: the request failed\n", aPath.c_str());
        code = 1;
      }
      return ms;
    };
    auto best = [](int aRounds, const std::function<double()>& aRun) {
      double low = 1e300;
      for (int i = 0; i < aRounds; ++i) low = std::min(low, aRun());
      return low;
    };
    std::printf("%-30s %12s %12s %8s %14s\n", "shape", "service ms", "peer ms", "ratio", "service us/file");
    auto report = [&](const std::string& aName, size_t aFiles, double aService, double aPeer) {
      std::printf("%-30s %12.2f %12.2f %8.1f %14.2f\n", aName.c_str(), aService, aPeer, aService / aPeer,
                  aService * 1000.0 / double(aFiles));
    };
    for (const auto& shape : shapes) {
      const int rounds = shape.files >= 5000 ? 3 : 5;
      const double ours = best(rounds, [&] { return request(shape.start); });
      size_t reached = 0;
      const double peer = best(rounds, [&] {
        const auto start = Clock::now();
        reached = PeerClosure(peerDb, root, shape.start);
        return Millis(Clock::now() - start);
      });
      if (reached != shape.files) std::fprintf(stderr, "%s: the peer reached %zu files\n", shape.name.c_str(), reached);
      report(shape.name, shape.files, ours, peer);
    }
    // The folder: the service lists it through the IO layer; the peer lists it with one stat
    // per file.
    const double ours = best(3, [&] { return request("big/"); });
    const double peer = best(3, [&] {
      const auto start = Clock::now();
      std::unordered_map<std::string, uint64_t> sizes;
      for (const auto& entry : fs::directory_iterator(root + "/big")) {
        struct stat info;
        const std::string path = entry.path().string();
        sizes[path] = ::stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
      }
      return Millis(Clock::now() - start);
    });
    report("one folder of 10000 files", 10000, ours, peer);
    sqlite3_close(peerDb);
    RefPtr<Done> closed = new Done();
    service->CloseWorkspace(NS_LITERAL_STRING("bench"), closed);
    NS_SpinEventLoopUntil([&] { return closed->mDone; });
    xquery->CloseDatabase(db);
  }
  NS_ShutdownPlatform();
  return code;
}
