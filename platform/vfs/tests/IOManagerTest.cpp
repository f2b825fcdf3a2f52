// The IO manager: mount tables from the category's publishers, longest-prefix resolution,
// entries for missing paths, refused IO paths, listings, and listeners.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <filesystem>
#include <thread>
#include <string>

#include "VfsTestSupport.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIFile.h"
#include "nsIIOProvider.h"
#include "nsIProperty.h"
#include "nsThreadUtils.h"
#include "nsVFSCID.h"
#include "nsWeakReferenceUtils.h"

using namespace vfstest;
namespace fs = std::filesystem;

namespace {

// A folder tree: the listed files are made (their folders with them) with their own path as
// content.
void MakeTree(const std::string& aRoot, const std::vector<std::string>& aFiles) {
  for (const auto& file : aFiles) {
    fs::create_directories(fs::path(aRoot + "/" + file).parent_path());
    qmtest::WriteFile(aRoot + "/" + file, file);
  }
}

class Recorder final : public nsIIOManagerListener, public nsIIOListingListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnChange(nsIIOManager* aManager) override {
    // No lock of the manager is held here: another thread gets into it at once. Asked from
    // another thread with a bounded wait, so that a lock held by mistake fails the test instead
    // of hanging it (the thread then finishes once the manager lets go).
    struct Probe {
      std::mutex lock;
      std::condition_variable done;
      bool finished = false;
      uint32_t providers = 0;
    };
    auto probe = std::make_shared<Probe>();
    nsCOMPtr<nsIIOManager> manager = aManager;
    std::thread other([probe, manager] {
      nsCOMPtr<nsIArray> providers;
      manager->GetProviders(getter_AddRefs(providers));
      std::lock_guard<std::mutex> guard(probe->lock);
      if (providers) providers->GetLength(&probe->providers);
      probe->finished = true;
      probe->done.notify_all();
    });
    bool finished;
    {
      std::unique_lock<std::mutex> guard(probe->lock);
      finished = probe->done.wait_for(guard, std::chrono::seconds(30), [&] { return probe->finished; });
      mProvidersSeen = probe->providers;
    }
    if (finished) {
      other.join();
    } else {
      other.detach();
      ADD_FAILURE() << "the listener was called with the manager's lock held";
    }
    ++mChanges;
    return NS_OK;
  }
  NS_IMETHOD OnListing(nsresult aStatus, nsIArray* aChildren) override {
    mListingStatus = aStatus;
    mListing = Names(aChildren);
    mListingOnMain = NS_IsMainThread();
    mListed = true;
    return NS_OK;
  }
  int mChanges = 0;
  uint32_t mProvidersSeen = 0;
  bool mListed = false;
  bool mListingOnMain = false;
  nsresult mListingStatus = NS_ERROR_FAILURE;
  std::vector<std::string> mListing;

 private:
  ~Recorder() = default;
};
NS_IMPL_ISUPPORTS(Recorder, nsIIOManagerListener, nsIIOListingListener)

// A listener that hands out a weak reference, so the manager holds it weakly.
class WeakRecorder final : public nsIIOManagerListener, public nsISupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnChange(nsIIOManager*) override {
    ++mChanges;
    return NS_OK;
  }
  NS_IMETHOD GetWeakReference(nsIWeakReference** aResult) override {
    if (!mWeak) mWeak = new Weak(this);
    NS_ADDREF(*aResult = mWeak);
    return NS_OK;
  }
  int mChanges = 0;

  // The recorders live in a few fixed slots, the lowest free one first, so a test can make a
  // new listener at the address of one just released whatever the allocator (or a sanitizer's
  // quarantine) would do.
  static void* operator new(size_t aSize) {
    for (size_t i = 0; i < kSlots; ++i) {
      if (aSize <= sizeof(Slot) && !sSlotUsed[i].exchange(true)) return &sSlots[i];
    }
    return ::operator new(aSize);
  }
  static void operator delete(void* aPointer) {
    for (size_t i = 0; i < kSlots; ++i) {
      if (aPointer == &sSlots[i]) {
        sSlotUsed[i].store(false);
        return;
      }
    }
    ::operator delete(aPointer);
  }

 private:
  static constexpr size_t kSlots = 8;
  struct alignas(std::max_align_t) Slot {
    unsigned char bytes[256];
  };
  static inline Slot sSlots[kSlots];
  static inline std::atomic<bool> sSlotUsed[kSlots] = {};

  class Weak final : public nsIWeakReference {
   public:
    NS_DECL_ISUPPORTS
    explicit Weak(WeakRecorder* aOwner) : mOwner(aOwner) {}
    NS_IMETHOD QueryReferent(REFNSIID aIID, void** aResult) override {
      if (!mOwner) return NS_ERROR_NULL_POINTER;
      return mOwner->QueryInterface(aIID, aResult);
    }
    size_t SizeOfOnlyThis(size_t (*)(const void*)) override { return sizeof(*this); }
    WeakRecorder* mOwner;

   private:
    ~Weak() = default;
  };
  ~WeakRecorder() {
    if (mWeak) mWeak->mOwner = nullptr;
  }
  RefPtr<Weak> mWeak;
};
NS_IMPL_ISUPPORTS(WeakRecorder, nsIIOManagerListener, nsISupportsWeakReference)
NS_IMPL_ISUPPORTS(WeakRecorder::Weak, nsIWeakReference)

}  // namespace

TEST(IOManager, ResolvesByLongestMountPoint) {
  qmtest::TempDir dir;
  for (const char* sub : {"root", "a", "ab", "p", "q"}) fs::create_directory(dir / sub);
  MakeTree(dir / "p", {"p.txt"});
  MakeTree(dir / "q", {"q.txt", "p.txt"});
  // Two mounts of one mount point: the higher priority first, and being "not last" it hands on
  // the paths it does not have.
  Mount p{"/m/", dir / "p"}, q{"/m/", dir / "q"};
  p.last = false;
  p.priority = 10;
  q.priority = 1;
  PublisherScope publisher;
  publisher->Set({q, {"/", dir / "root"}, {"/workspaces/a/", dir / "a"}, {"/workspaces/ab/", dir / "ab"}, p});
  RefPtr<nsIOManager> manager = NewManager();
  ASSERT_EQ(manager->Refresh(), NS_OK);

  struct {
    const char* path;
    std::string native;
  } const cases[] = {
      {"/workspaces/a/x.txt", dir / "a/x.txt"},
      {"/workspaces/ab/x.txt", dir / "ab/x.txt"},
      {"/workspaces/abc/x.txt", dir / "root/workspaces/abc/x.txt"},
      {"/workspaces/a", dir / "a"},
      {"/workspaces/a/", dir / "a"},
      {"/workspaces/a/./sub/./y", dir / "a/sub/y"},
      {"/workspaces/", dir / "root/workspaces"},
      {"/other", dir / "root/other"},
      {"/", dir / "root"},
      {"/m/p.txt", dir / "p/p.txt"},
      {"/m/q.txt", dir / "q/q.txt"},
      {"/m/none.txt", dir / "q/none.txt"},  // missing everywhere: the last mount takes it
  };
  for (const auto& c : cases) {
    nsCOMPtr<nsIIOEntry> entry = Entry(manager, c.path);
    ASSERT_TRUE(entry) << c.path;
    EXPECT_EQ(NativeOf(entry), c.native) << c.path;
  }
  nsString path;
  Entry(manager, "/workspaces/a/./sub/./y")->GetPath(path);
  EXPECT_TRUE(path.EqualsLiteral("/workspaces/a/sub/y"));

  // Without a "/" mount, paths outside every mount still get an entry; folders above mount
  // points exist as read-only folders.
  publisher->Set({{"/workspaces/a/", dir / "a"}});
  ASSERT_EQ(manager->Refresh(), NS_OK);
  nsCOMPtr<nsIIOEntry> outside = Entry(manager, "/elsewhere/x.txt");
  ASSERT_TRUE(outside);
  bool writable = true, isDir = true;
  EXPECT_FALSE(Exists(outside));
  outside->GetIsWritable(&writable);
  EXPECT_FALSE(writable);
  EXPECT_EQ(Put(outside, "x"), NS_ERROR_FILE_ACCESS_DENIED);
  EXPECT_EQ(NativeOf(outside), "");
  nsCOMPtr<nsIIOEntry> above = Entry(manager, "/workspaces");
  EXPECT_TRUE(Exists(above));
  above->GetIsDirectory(&isDir);
  EXPECT_TRUE(isDir);
  nsCOMPtr<nsISimpleEnumerator> names;
  ASSERT_EQ(manager->GetNames(NS_LITERAL_STRING("/"), 0, nullptr, 0, getter_AddRefs(names)), NS_OK);
  EXPECT_EQ(Names(names), std::vector<std::string>{"workspaces/"});
}

TEST(IOManager, EntriesForMissingPathsAndMountFlags) {
  qmtest::TempDir dir;
  for (const char* sub : {"w", "ro", "hidden"}) fs::create_directory(dir / sub);
  MakeTree(dir / "ro", {"kept.txt"});
  MakeTree(dir / "hidden", {"secret.txt"});
  PublisherScope publisher;
  Mount readOnly{"/ro/", dir / "ro"};
  readOnly.canWrite = false;
  Mount hidden{"/hidden/", dir / "hidden"};
  hidden.canRead = false;
  Mount workspace{"/workspaces/w/", dir / "w"};
  workspace.database = "metadatadb";
  publisher->Set({workspace, readOnly, hidden});
  RefPtr<nsIOManager> manager = NewManager();
  ASSERT_EQ(manager->Refresh(), NS_OK);

  nsCOMPtr<nsIIOEntry> missing = Entry(manager, "/workspaces/w/new/file.txt");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(Exists(missing));
  uint64_t size = 0;
  EXPECT_EQ(missing->GetSize(&size), NS_ERROR_FILE_NOT_FOUND);
  nsresult rv = NS_OK;
  Read(missing, &rv);
  EXPECT_EQ(rv, NS_ERROR_FILE_NOT_FOUND);
  bool writable = false;
  missing->GetIsWritable(&writable);
  EXPECT_TRUE(writable);
  EXPECT_EQ(Put(missing, "content"), NS_ERROR_FILE_NOT_FOUND);  // its folder is missing
  EXPECT_EQ(Put(missing, "content", nsIIOEntry::PUT_CREATE_PARENTS), NS_OK);
  EXPECT_TRUE(Exists(missing));
  EXPECT_EQ(Read(missing), "content");
  ASSERT_EQ(missing->GetSize(&size), NS_OK);
  EXPECT_EQ(size, 7u);

  // A stream shorter than the length promised leaves the old content.
  nsCOMPtr<nsIInputStream> shortStream;
  NS_NewCStringInputStream(getter_AddRefs(shortStream), NS_LITERAL_CSTRING("abc"));
  EXPECT_EQ(missing->Put(shortStream, -1, 10, 0), NS_ERROR_UNEXPECTED);
  EXPECT_EQ(Read(missing), "content");
  // A folder path names only folders.
  EXPECT_FALSE(Exists(Entry(manager, "/workspaces/w/new/file.txt/")));
  EXPECT_TRUE(Exists(Entry(manager, "/workspaces/w/new/")));

  nsCOMPtr<nsIIOEntry> kept = Entry(manager, "/ro/kept.txt", nsIIOManager::MODE_WRITE);
  EXPECT_TRUE(Exists(kept));
  kept->GetIsWritable(&writable);
  EXPECT_FALSE(writable);
  nsCOMPtr<nsIIOEntry> writeEntry;
  ASSERT_EQ(kept->GetWriteEntry(getter_AddRefs(writeEntry)), NS_OK);
  EXPECT_FALSE(writeEntry);
  EXPECT_EQ(Put(kept, "changed"), NS_ERROR_FILE_ACCESS_DENIED);
  EXPECT_EQ(qmtest::ReadFile(dir / "ro/kept.txt"), "kept.txt");

  EXPECT_FALSE(Exists(Entry(manager, "/hidden/secret.txt")));
  nsCOMPtr<nsISimpleEnumerator> names;
  ASSERT_EQ(manager->GetNames(NS_LITERAL_STRING("/hidden/"), 0, nullptr, 0, getter_AddRefs(names)), NS_OK);
  EXPECT_TRUE(Names(names).empty());

  // Providers answer what the records said.
  nsCOMPtr<nsIArray> providers;
  ASSERT_EQ(manager->GetProviders(getter_AddRefs(providers)), NS_OK);
  uint32_t count = 0;
  providers->GetLength(&count);
  ASSERT_EQ(count, 3u);
  nsCOMPtr<nsIIOProvider> first;
  providers->QueryElementAt(0, NS_GET_IID(nsIIOProvider), getter_AddRefs(first));
  nsString mountPoint;
  first->GetMountPoint(mountPoint);
  EXPECT_TRUE(mountPoint.EqualsLiteral("/workspaces/w/"));
  nsCOMPtr<nsIFile> db;
  ASSERT_EQ(first->GetMetadataDbFile(getter_AddRefs(db)), NS_OK);
  ASSERT_TRUE(db);
  nsCString dbPath;
  db->GetNativePath(dbPath);
  EXPECT_EQ(std::string(dbPath.get()), dir / "w/.db/metadatadb");
  nsCOMPtr<nsIIOProvider> other;
  providers->QueryElementAt(1, NS_GET_IID(nsIIOProvider), getter_AddRefs(other));
  ASSERT_EQ(other->GetMetadataDbFile(getter_AddRefs(db)), NS_OK);
  EXPECT_FALSE(db);
}

TEST(IOManager, RefusesPathsThatLeaveTheirMount) {
  qmtest::TempDir dir;
  PublisherScope publisher;
  publisher->Set({{"/workspaces/w/", dir.path()}});
  RefPtr<nsIOManager> manager = NewManager();
  ASSERT_EQ(manager->Refresh(), NS_OK);
  const std::u16string refused[] = {
      u"", u"relative/path", u"/workspaces/w/../w2/x", u"/..", u"/workspaces/w/a/..",
      u"/workspaces/w//x", u"//workspaces/w/x", u"/workspaces/w/a\\..\\..\\x", std::u16string(u"/workspaces/w/a\0b", 17),
      u"/workspaces/w/\xD800x", u"/workspaces/w/x\xDC00",
  };
  for (const auto& path : refused) {
    nsCOMPtr<nsIIOEntry> entry;
    nsDependentString text(path.data(), uint32_t(path.size()));
    EXPECT_EQ(manager->GetEntry(text, 0, nullptr, 0, getter_AddRefs(entry)), NS_ERROR_FILE_UNRECOGNIZED_PATH)
        << NS_ConvertUTF16toUTF8(text).get();
    EXPECT_FALSE(entry);
    nsCOMPtr<nsISimpleEnumerator> items;
    EXPECT_EQ(manager->GetEntries(text, 0, nullptr, 0, getter_AddRefs(items)), NS_ERROR_FILE_UNRECOGNIZED_PATH);
  }
  nsCOMPtr<nsIIOEntry> entry;
  std::string longName = "/workspaces/w/" + std::string(300, 'x');
  EXPECT_EQ(manager->GetEntry(NS_ConvertUTF8toUTF16(longName.c_str()), 0, nullptr, 0, getter_AddRefs(entry)),
            NS_ERROR_FILE_NAME_TOO_LONG);

  // Providers apply the same rules to their relative paths.
  nsCOMPtr<nsIArray> providers;
  manager->GetProviders(getter_AddRefs(providers));
  nsCOMPtr<nsIIOProvider> provider;
  providers->QueryElementAt(0, NS_GET_IID(nsIIOProvider), getter_AddRefs(provider));
  // What sits beside the test folder belongs to the machine: only a change there would tell.
  const bool besideBefore = fs::exists(dir.path() + "/../x");
  for (const char* path : {"../x", "/etc/passwd", "a/../../x", "a//b"}) {
    EXPECT_EQ(provider->ConstructEntry(NS_ConvertUTF8toUTF16(path), 0, nullptr, 0, getter_AddRefs(entry)),
              NS_ERROR_FILE_UNRECOGNIZED_PATH)
        << path;
  }
  EXPECT_EQ(fs::exists(dir.path() + "/../x"), besideBefore);
}

TEST(IOManager, ListsSortedWithFoldersMarkedAndLinksNotFollowed) {
  qmtest::TempDir dir;
  const std::string ws = dir / "ws";
  MakeTree(ws, {"b.txt", "a.txt", "C.txt", "\xc3\xa9t\xc3\xa9.txt", "sub/inside.txt", "sub/deeper/d.txt"});
  fs::create_directory_symlink(ws + "/sub", ws + "/link");
  fs::create_directory(dir / "inner");
  PublisherScope publisher;
  publisher->Set({{"/workspaces/w/", ws}, {"/workspaces/w/inner/", dir / "inner"}});
  RefPtr<nsIOManager> manager = NewManager();
  ASSERT_EQ(manager->Refresh(), NS_OK);

  const std::vector<std::string> expected = {"C.txt", "a.txt", "b.txt", "inner/", "link", "sub/",
                                             "\xc3\xa9t\xc3\xa9.txt"};
  nsCOMPtr<nsISimpleEnumerator> entries;
  ASSERT_EQ(manager->GetEntries(NS_LITERAL_STRING("/workspaces/w/"), 0, nullptr, 0, getter_AddRefs(entries)), NS_OK);
  std::vector<std::string> names;
  bool more = false;
  while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    entries->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIProperty> property = do_QueryInterface(item);
    ASSERT_TRUE(property);
    nsString name;
    property->GetName(name);
    nsCOMPtr<nsIVariant> value;
    property->GetValue(getter_AddRefs(value));
    nsCOMPtr<nsISupports> held;
    ASSERT_EQ(value->GetAsISupports(getter_AddRefs(held)), NS_OK);
    nsCOMPtr<nsIIOEntry> entry = do_QueryInterface(held);
    ASSERT_TRUE(entry);
    nsString path;
    entry->GetPath(path);
    nsString expectedPath(u"/workspaces/w/");
    expectedPath.Append(name);
    EXPECT_TRUE(path.Equals(expectedPath));
    bool isDir = false;
    entry->GetIsDirectory(&isDir);
    EXPECT_EQ(isDir, name.Last() == u'/') << NS_ConvertUTF16toUTF8(name).get();
    EXPECT_TRUE(Exists(entry));
    NS_ConvertUTF16toUTF8 utf8(name);
    names.emplace_back(utf8.get(), utf8.Length());
  }
  EXPECT_EQ(names, expected);

  nsCOMPtr<nsIArray> array;
  ASSERT_EQ(manager->GetNamesArray(NS_LITERAL_STRING("/workspaces/w"), 0, nullptr, 0, getter_AddRefs(array)), NS_OK);
  EXPECT_EQ(Names(array), expected);

  // The link is a plain entry: listing through it is refused, so a walk cannot loop.
  nsCOMPtr<nsISimpleEnumerator> items;
  EXPECT_EQ(manager->GetNames(NS_LITERAL_STRING("/workspaces/w/link/"), 0, nullptr, 0, getter_AddRefs(items)),
            NS_ERROR_FILE_NOT_DIRECTORY);
  EXPECT_EQ(manager->GetNames(NS_LITERAL_STRING("/workspaces/w/a.txt/"), 0, nullptr, 0, getter_AddRefs(items)),
            NS_ERROR_FILE_NOT_DIRECTORY);
  EXPECT_EQ(manager->GetNames(NS_LITERAL_STRING("/workspaces/w/none/"), 0, nullptr, 0, getter_AddRefs(items)),
            NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(manager->GetNames(NS_LITERAL_STRING("/nowhere/"), 0, nullptr, 0, getter_AddRefs(items)),
            NS_ERROR_FILE_NOT_FOUND);
  nsresult rv = NS_OK;
  Read(Entry(manager, "/workspaces/w/link"), &rv);
  EXPECT_EQ(rv, NS_ERROR_FILE_IS_DIRECTORY);

  // The asynchronous form answers on the calling thread.
  RefPtr<Recorder> recorder = new Recorder();
  ASSERT_EQ(manager->AsyncGetNames(NS_LITERAL_STRING("/workspaces/w/sub/"), 0, nullptr, 0, recorder), NS_OK);
  NS_SpinEventLoopUntil([&] { return recorder->mListed; });
  EXPECT_EQ(recorder->mListingStatus, NS_OK);
  EXPECT_TRUE(recorder->mListingOnMain);
  EXPECT_EQ(recorder->mListing, (std::vector<std::string>{"deeper/", "inside.txt"}));
  recorder->mListed = false;
  ASSERT_EQ(manager->AsyncGetEntries(NS_LITERAL_STRING("/workspaces/w/none/"), 0, nullptr, 0, recorder), NS_OK);
  NS_SpinEventLoopUntil([&] { return recorder->mListed; });
  EXPECT_EQ(recorder->mListingStatus, NS_ERROR_FILE_NOT_FOUND);
}

TEST(IOManager, RefreshKeepsProvidersAndTellsListeners) {
  qmtest::TempDir dir;
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  PublisherScope publisher;
  publisher->Set({{"/workspaces/a/", dir / "a"}});
  RefPtr<nsIOManager> manager = NewManager();
  RefPtr<Recorder> strong = new Recorder();
  ASSERT_EQ(manager->AddListener(strong, false), NS_OK);
  ASSERT_EQ(manager->AddListener(strong, false), NS_OK);  // once only
  ASSERT_EQ(manager->Refresh(), NS_OK);
  EXPECT_EQ(strong->mChanges, 1);
  EXPECT_EQ(strong->mProvidersSeen, 1u);

  auto firstProvider = [&]() {
    nsCOMPtr<nsIArray> providers;
    manager->GetProviders(getter_AddRefs(providers));
    nsCOMPtr<nsISupports> provider;
    providers->QueryElementAt(0, NS_GET_IID(nsISupports), getter_AddRefs(provider));
    return provider;
  };
  nsCOMPtr<nsISupports> before = firstProvider();
  publisher->Set({{"/workspaces/a/", dir / "a"}, {"/workspaces/b/", dir / "b"}});
  ASSERT_EQ(manager->Refresh(), NS_OK);
  EXPECT_EQ(strong->mChanges, 2);
  EXPECT_EQ(strong->mProvidersSeen, 2u);
  // Mount points of one length keep the records' order; the unchanged record kept its provider.
  EXPECT_EQ(firstProvider(), before);

  // A failing publisher keeps its mounts; the failure is answered, and listeners still hear.
  publisher->Fail(NS_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(manager->Refresh(), NS_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(strong->mChanges, 3);
  EXPECT_EQ(NativeOf(Entry(manager, "/workspaces/b/x")), dir / "b/x");
  publisher->Fail(NS_OK);

  // Records that cannot be mounted are left out, the others stay.
  Mount broken{"not-a-mount-point", dir / "a"};
  Mount noProvider{"/x/", dir / "a", "", "@talvo/no/such/provider;1"};
  Mount missingArchive{"/archives/gone/", dir / "gone.zip", "", NS_FILEARCHIVEIOPROVIDER_CONTRACTID};
  publisher->Set({broken, noProvider, missingArchive, {"/workspaces/b/", dir / "b"}});
  EXPECT_EQ(manager->Refresh(), NS_OK);
  nsCOMPtr<nsIArray> providers;
  manager->GetProviders(getter_AddRefs(providers));
  uint32_t count = 0;
  providers->GetLength(&count);
  EXPECT_EQ(count, 1u);

  // A listener added after a refresh is told once, on its own thread, after AddListener.
  RefPtr<Recorder> late = new Recorder();
  ASSERT_EQ(manager->AddListener(late, true), NS_OK);
  EXPECT_EQ(late->mChanges, 0);
  NS_SpinEventLoopUntil([&] { return late->mChanges == 1; });
  ASSERT_EQ(manager->RemoveListener(strong), NS_OK);
  EXPECT_EQ(manager->RemoveListener(strong), NS_ERROR_FAILURE);
  ASSERT_EQ(manager->Refresh(), NS_OK);
  EXPECT_EQ(strong->mChanges, 4);
  EXPECT_EQ(late->mChanges, 2);
}

// A weakly held listener that died leaves an entry behind; a new listener at its address must
// still be taken, not mistaken for the dead one.
TEST(IOManager, NewListenerAtADeadListenersAddressIsAdded) {
  PublisherScope publisher;
  RefPtr<nsIOManager> manager = NewManager();
  WeakRecorder* oldAddress = nullptr;
  {
    RefPtr<WeakRecorder> first = new WeakRecorder();
    ASSERT_EQ(manager->AddListener(first, true), NS_OK);
    oldAddress = first.get();
  }
  RefPtr<WeakRecorder> reused = new WeakRecorder();
  ASSERT_EQ(reused.get(), oldAddress);
  ASSERT_EQ(manager->AddListener(reused, true), NS_OK);
  ASSERT_EQ(manager->Refresh(), NS_OK);
  EXPECT_EQ(reused->mChanges, 1);
}

TEST(IOManager, IsTheRegisteredService) {
  nsCOMPtr<nsIIOManager> byContract = do_GetService(NS_IOMANAGER_CONTRACTID);
  constexpr nsCID kCID = NS_IOMANAGER_CID;
  nsCOMPtr<nsIIOManager> byCID = do_GetService(kCID);
  ASSERT_TRUE(byContract);
  EXPECT_EQ(byContract, byCID);
  // Its weak reference answers while it lives.
  nsCOMPtr<nsISupportsWeakReference> factory = do_QueryInterface(byContract);
  ASSERT_TRUE(factory);
  nsCOMPtr<nsIWeakReference> weak;
  ASSERT_EQ(factory->GetWeakReference(getter_AddRefs(weak)), NS_OK);
  nsCOMPtr<nsIIOManager> again = do_QueryReferent(weak);
  EXPECT_EQ(again, byContract);
  {
    RefPtr<nsIOManager> shortLived = NewManager();
    shortLived->GetWeakReference(getter_AddRefs(weak));
  }
  nsCOMPtr<nsIIOManager> gone = do_QueryReferent(weak);
  EXPECT_FALSE(gone);
}

// Lookups and listings on pool threads while the main thread swaps the mount table: every
// answer comes from one table or the other, and nothing is torn.
TEST(IOManager, ConcurrentUseDuringRefresh) {
  qmtest::TempDir dir;
  MakeTree(dir / "one", {"f.txt", "sub/g.txt"});
  MakeTree(dir / "two", {"f.txt", "other/h.txt"});
  PublisherScope publisher;
  publisher->Set({{"/workspaces/w/", dir / "one"}});
  RefPtr<nsIOManager> manager = NewManager();
  ASSERT_EQ(manager->Refresh(), NS_OK);
  RefPtr<Recorder> listener = new Recorder();
  manager->AddListener(listener, false);

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 2000 && !stop; ++i) {
        nsCOMPtr<nsIIOEntry> entry = Entry(manager, "/workspaces/w/f.txt");
        std::string native = entry ? NativeOf(entry) : std::string();
        if (native != dir / "one/f.txt" && native != dir / "two/f.txt") ++bad;
        if (Read(entry) != "f.txt") ++bad;
        nsCOMPtr<nsISimpleEnumerator> names;
        if (NS_SUCCEEDED(manager->GetNames(NS_LITERAL_STRING("/workspaces/w/"), 0, nullptr, 0, getter_AddRefs(names)))) {
          std::vector<std::string> listed = Names(names);
          if (listed != std::vector<std::string>{"f.txt", "sub/"} && listed != std::vector<std::string>{"f.txt", "other/"}) {
            ++bad;
          }
        } else {
          ++bad;
        }
      }
      ++done;
    });
  }
  for (int i = 0; i < 50; ++i) {
    publisher->Set({{"/workspaces/w/", dir / (i % 2 ? "one" : "two")}});
    EXPECT_EQ(manager->Refresh(), NS_OK);
  }
  stop = true;
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(done, 4);
  EXPECT_EQ(listener->mChanges, 50);
}

// A caller that mounts a folder of its own (a model given as a "file:" URL) and takes one entry.
TEST(IOFileProvider, MountedByHand) {
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "model.xml", "<model/>");
  constexpr nsCID kFileProviderCID = NS_FILEIOPROVIDER_CID;
  nsCOMPtr<nsIIOProvider> provider = do_CreateInstance(kFileProviderCID);
  ASSERT_TRUE(provider);
  nsCString spec;
  EXPECT_EQ(provider->GetSpec(spec), NS_ERROR_NOT_INITIALIZED);
  nsCOMPtr<nsIFile> temp;
  NS_NewNativeLocalFile(nsDependentCString(dir.path().c_str()), false, getter_AddRefs(temp));
  const std::string url = DirURL(dir.path());
  EXPECT_EQ(provider->Mount(temp, nsDependentCString(url.c_str()), NS_LITERAL_STRING("no-slashes"), EmptyString(), 0, 0),
            NS_ERROR_FILE_UNRECOGNIZED_PATH);
  ASSERT_EQ(provider->Mount(temp, nsDependentCString(url.c_str()), NS_LITERAL_STRING("/@TEMP@/"), EmptyString(), 0, 0),
            NS_OK);
  EXPECT_EQ(provider->Mount(temp, nsDependentCString(url.c_str()), NS_LITERAL_STRING("/@TEMP@/"), EmptyString(), 0, 0),
            NS_ERROR_ALREADY_INITIALIZED);
  nsCOMPtr<nsIIOEntry> entry;
  ASSERT_EQ(provider->ConstructEntry(NS_LITERAL_STRING("model.xml"), 0, nullptr, 0, getter_AddRefs(entry)), NS_OK);
  EXPECT_EQ(NativeOf(entry), dir / "model.xml");
  EXPECT_EQ(Read(entry), "<model/>");
  nsString path;
  entry->GetPath(path);
  EXPECT_TRUE(path.EqualsLiteral("/@TEMP@/model.xml"));
  nsCOMPtr<nsIFile> tempDir;
  ASSERT_EQ(provider->GetTempDir(getter_AddRefs(tempDir)), NS_OK);
  // Unmounting forgets the mount; the entry taken before still works.
  ASSERT_EQ(provider->Unmount(), NS_OK);
  EXPECT_EQ(provider->GetSpec(spec), NS_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(Read(entry), "<model/>");
}
