// The read-only archive provider over a zip made by another producer at run time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "VfsTestSupport.h"
#include "nsIArray.h"
#include "nsIIOProvider.h"
#include "nsVFSCID.h"

using namespace vfstest;

namespace {

// Writes a zip with Python's zipfile: name and content pairs after the archive's path.
const char* kMakeZip = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in zip(sys.argv[2::2], sys.argv[3::2]):
        z.writestr(name, data)
)";

void MakeZip(const std::string& aPath, const std::vector<std::string>& aNamesAndData) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", kMakeZip, aPath};
  argv.insert(argv.end(), aNamesAndData.begin(), aNamesAndData.end());
  auto made = qmtest::RunCommand(argv);
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

// A manager whose only mount is the archive aZip at "/archives/pack/", read-only.
RefPtr<nsIOManager> MountReadOnly(PublisherScope& aPublisher, const std::string& aZip, const std::string& aDir) {
  Mount archive{"/archives/pack/", aZip, aDir, NS_FILEARCHIVEIOPROVIDER_CONTRACTID};
  archive.canWrite = false;
  aPublisher->Set({archive});
  RefPtr<nsIOManager> manager = NewManager();
  if (NS_FAILED(manager->Refresh())) return nullptr;
  return manager;
}

}  // namespace

TEST(IOArchiveProvider, ListsAndReadsAZipReadOnly) {
  qmtest::TempDir dir;
  const std::string zip = dir / "pack.zip";
  MakeZip(zip, {"docs/readme.txt", "read me", "docs/img/a.png", "png bytes", "top.txt", "top",
                "../evil.txt", "evil", "a\\b.txt", "backslash", "docs//double.txt", "double"});
  PublisherScope publisher;
  RefPtr<nsIOManager> manager = MountReadOnly(publisher, zip, dir.path());
  ASSERT_TRUE(manager);

  nsCOMPtr<nsISimpleEnumerator> names;
  ASSERT_EQ(manager->GetNames(NS_LITERAL_STRING("/archives/pack/"), 0, nullptr, 0, getter_AddRefs(names)), NS_OK);
  // Members whose names are not clean relative paths are not offered at all.
  EXPECT_EQ(Names(names), (std::vector<std::string>{"docs/", "top.txt"}));
  ASSERT_EQ(manager->GetNames(NS_LITERAL_STRING("/archives/pack/docs/"), 0, nullptr, 0, getter_AddRefs(names)), NS_OK);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"img/", "readme.txt"}));
  nsCOMPtr<nsISimpleEnumerator> items;
  EXPECT_EQ(manager->GetNames(NS_LITERAL_STRING("/archives/pack/top.txt/"), 0, nullptr, 0, getter_AddRefs(items)),
            NS_ERROR_FILE_NOT_DIRECTORY);
  EXPECT_EQ(manager->GetNames(NS_LITERAL_STRING("/archives/pack/none/"), 0, nullptr, 0, getter_AddRefs(items)),
            NS_ERROR_FILE_NOT_FOUND);

  nsCOMPtr<nsIIOEntry> readme = Entry(manager, "/archives/pack/docs/readme.txt", nsIIOManager::MODE_WRITE);
  ASSERT_TRUE(readme);
  EXPECT_TRUE(Exists(readme));
  EXPECT_EQ(Read(readme), "read me");
  uint64_t size = 0;
  ASSERT_EQ(readme->GetSize(&size), NS_OK);
  EXPECT_EQ(size, 7u);
  PRTime modified = 0;
  EXPECT_EQ(readme->GetLastModifiedTime(&modified), NS_OK);
  EXPECT_GT(modified, 0);
  nsString spec;
  readme->GetSpec(spec);
  NS_ConvertUTF16toUTF8 spec8(spec);
  std::string expectedSpec = "jar:" + FileURL(zip) + "!/docs/readme.txt";
  EXPECT_EQ(std::string(spec8.get()), expectedSpec);
  bool writable = true;
  readme->GetIsWritable(&writable);
  EXPECT_FALSE(writable);
  EXPECT_EQ(Put(readme, "changed"), NS_ERROR_FILE_ACCESS_DENIED);
  nsCOMPtr<nsIIOFileEntry> asFile = do_QueryInterface(readme);
  EXPECT_FALSE(asFile);

  nsCOMPtr<nsIIOEntry> implied = Entry(manager, "/archives/pack/docs/img");
  bool isDir = false;
  EXPECT_TRUE(Exists(implied));
  implied->GetIsDirectory(&isDir);
  EXPECT_TRUE(isDir);
  nsresult rv = NS_OK;
  Read(implied, &rv);
  EXPECT_EQ(rv, NS_ERROR_FILE_IS_DIRECTORY);
  EXPECT_FALSE(Exists(Entry(manager, "/archives/pack/evil.txt")));
  EXPECT_FALSE(Exists(Entry(manager, "/archives/pack/docs/none.txt")));

  // A new version of the archive on disk is read again.
  MakeZip(dir / "pack2.zip", {"fresh.txt", "fresh"});
  std::filesystem::rename(dir / "pack2.zip", zip);
  ASSERT_EQ(manager->GetNames(NS_LITERAL_STRING("/archives/pack/"), 0, nullptr, 0, getter_AddRefs(names)), NS_OK);
  EXPECT_EQ(Names(names), std::vector<std::string>{"fresh.txt"});
  // The entry taken before still reads the version it came from.
  EXPECT_EQ(Read(readme), "read me");

  nsCOMPtr<nsIArray> providers;
  manager->GetProviders(getter_AddRefs(providers));
  nsCOMPtr<nsIIOProvider> provider;
  providers->QueryElementAt(0, NS_GET_IID(nsIIOProvider), getter_AddRefs(provider));
  uint32_t flags = 0;
  provider->GetMountFlags(&flags);
  EXPECT_TRUE(flags & nsIIOProvider::MOUNT_READ_ONLY);
  nsCOMPtr<nsIFile> db;
  ASSERT_EQ(provider->GetMetadataDbFile(getter_AddRefs(db)), NS_OK);
  EXPECT_FALSE(db);
}

// A member whose stored name holds a NUL byte ("docs/evil\0.png", which libzip shows as
// "docs/evil .png") is not mounted; the members beside it are.
TEST(IOArchiveProvider, LeavesOutMembersWhoseStoredNamesHoldANul) {
  qmtest::TempDir dir;
  const std::string zip = dir / "pack.zip";
  MakeZip(zip, {"docs/readme.txt", "read me", "docs/evilX.png", "evil", "top one.txt", "top"});
  // The NUL goes into the central directory only, where readers take names from.
  auto patched = qmtest::RunCommand({"/usr/bin/python3", "-c", R"(
import sys, struct
data = bytearray(open(sys.argv[1], "rb").read())
directory = struct.unpack_from("<I", data, data.rindex(b"PK\x05\x06") + 16)[0]
data[data.index(b"docs/evilX.png", directory) + 9] = 0
open(sys.argv[1], "wb").write(data)
)", zip});
  ASSERT_EQ(patched.exitCode, 0) << patched.err;
  PublisherScope publisher;
  RefPtr<nsIOManager> manager = MountReadOnly(publisher, zip, dir.path());
  ASSERT_TRUE(manager);

  nsCOMPtr<nsISimpleEnumerator> names;
  ASSERT_EQ(manager->GetNames(NS_LITERAL_STRING("/archives/pack/"), 0, nullptr, 0, getter_AddRefs(names)), NS_OK);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"docs/", "top one.txt"}));
  ASSERT_EQ(manager->GetNames(NS_LITERAL_STRING("/archives/pack/docs/"), 0, nullptr, 0, getter_AddRefs(names)), NS_OK);
  EXPECT_EQ(Names(names), std::vector<std::string>{"readme.txt"});
  for (const char* path : {"/archives/pack/docs/evil .png", "/archives/pack/docs/evil"}) {
    nsCOMPtr<nsIIOEntry> entry = Entry(manager, path);
    EXPECT_FALSE(entry && Exists(entry)) << path;
    if (entry) {
      nsresult rv = NS_OK;
      Read(entry, &rv);
      EXPECT_TRUE(NS_FAILED(rv)) << path;
    }
  }
  EXPECT_EQ(Read(Entry(manager, "/archives/pack/docs/readme.txt")), "read me");
  EXPECT_EQ(Read(Entry(manager, "/archives/pack/top one.txt")), "top");
}
