// The local file: path rules, creation, removal, copy and move, attributes and listings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QmTestSupport.h"
#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIFile.h"
#include "nsLocalFile.h"

namespace {

nsCOMPtr<nsIFile> FileAt(const std::string& aPath) {
  nsCOMPtr<nsIFile> file;
  EXPECT_EQ(NS_NewNativeLocalFile(nsDependentCString(aPath.c_str()), true, getter_AddRefs(file)), NS_OK) << aPath;
  return file;
}

std::string PathOf(nsIFile* aFile) {
  nsCString path;
  aFile->GetNativePath(path);
  return path.get();
}

bool Exists(const std::string& aPath) {
  struct stat st;
  return lstat(aPath.c_str(), &st) == 0;
}

enum PathOp { kInit, kAppend, kAppendRelative, kSetLeaf };

TEST(LocalFileTest, PathRules) {
  const struct {
    const char* mStart;
    PathOp mOp;
    std::string mArgument;
    nsresult mResult;
    const char* mPath;  // the path afterwards
  } cases[] = {
      {nullptr, kInit, "/tmp/a", NS_OK, "/tmp/a"},
      {nullptr, kInit, "/tmp//a///", NS_OK, "/tmp/a"},
      {nullptr, kInit, "/", NS_OK, "/"},
      {nullptr, kInit, "relative/path", NS_ERROR_FILE_UNRECOGNIZED_PATH, nullptr},
      {nullptr, kInit, "", NS_ERROR_FILE_UNRECOGNIZED_PATH, nullptr},
      {nullptr, kInit, std::string("/tmp/a\0b", 8), NS_ERROR_FILE_UNRECOGNIZED_PATH, nullptr},
      {"/tmp", kAppend, "child", NS_OK, "/tmp/child"},
      {"/", kAppend, "etc", NS_OK, "/etc"},
      {"/tmp", kAppend, "a/b", NS_ERROR_FILE_UNRECOGNIZED_PATH, "/tmp"},
      {"/tmp", kAppend, "..", NS_ERROR_FILE_UNRECOGNIZED_PATH, "/tmp"},
      {"/tmp", kAppend, ".", NS_ERROR_FILE_UNRECOGNIZED_PATH, "/tmp"},
      {"/tmp", kAppend, "", NS_ERROR_FILE_UNRECOGNIZED_PATH, "/tmp"},
      {"/tmp", kAppend, "..hidden..", NS_OK, "/tmp/..hidden.."},
      {"/tmp", kAppendRelative, "a/b/c", NS_OK, "/tmp/a/b/c"},
      {"/tmp", kAppendRelative, "a//./b/", NS_OK, "/tmp/a/b"},
      {"/tmp", kAppendRelative, "", NS_OK, "/tmp"},
      {"/tmp", kAppendRelative, "a/../../etc", NS_ERROR_FILE_UNRECOGNIZED_PATH, "/tmp"},
      {"/tmp", kAppendRelative, "/etc", NS_ERROR_FILE_UNRECOGNIZED_PATH, "/tmp"},
      {"/tmp/old", kSetLeaf, "new", NS_OK, "/tmp/new"},
      {"/tmp/old", kSetLeaf, "x/y", NS_ERROR_FILE_UNRECOGNIZED_PATH, "/tmp/old"},
      {"/", kSetLeaf, "x", NS_ERROR_FILE_UNRECOGNIZED_PATH, "/"},
  };
  for (const auto& c : cases) {
    RefPtr<nsLocalFile> file = new nsLocalFile();
    if (c.mStart) {
      ASSERT_EQ(file->InitWithNativePath(nsDependentCString(c.mStart)), NS_OK);
    }
    nsDependentCString argument(c.mArgument.data(), uint32_t(c.mArgument.size()));
    nsresult rv = NS_ERROR_UNEXPECTED;
    switch (c.mOp) {
      case kInit:
        rv = file->InitWithNativePath(argument);
        break;
      case kAppend:
        rv = file->Append(NS_ConvertUTF8toUTF16(argument));
        break;
      case kAppendRelative:
        rv = file->AppendRelativeNativePath(argument);
        break;
      case kSetLeaf:
        rv = file->SetNativeLeafName(argument);
        break;
    }
    EXPECT_EQ(rv, c.mResult) << c.mStart << " / " << c.mArgument;
    nsCString path;
    nsresult pathRv = file->GetNativePath(path);
    if (c.mPath) {
      EXPECT_EQ(std::string(path.get()), c.mPath) << c.mStart << " / " << c.mArgument;
    } else {
      EXPECT_EQ(pathRv, NS_ERROR_NOT_INITIALIZED);
    }
  }
}

TEST(LocalFileTest, LeafParentEqualsAndContains) {
  nsCOMPtr<nsIFile> file = FileAt("/tmp/dir/\xC3\xA9t\xC3\xA9.txt");
  nsString leaf;
  file->GetLeafName(leaf);
  EXPECT_TRUE(leaf.Equals(u"\u00e9t\u00e9.txt"));
  nsCOMPtr<nsIFile> parent;
  ASSERT_EQ(file->GetParent(getter_AddRefs(parent)), NS_OK);
  EXPECT_EQ(PathOf(parent), "/tmp/dir");
  bool result = false;
  parent->Contains(file, &result);
  EXPECT_TRUE(result);
  file->Contains(parent, &result);
  EXPECT_FALSE(result);
  FileAt("/tmp/di")->Contains(file, &result);
  EXPECT_FALSE(result) << "a name prefix is not a parent folder";
  nsCOMPtr<nsIFile> clone;
  file->Clone(getter_AddRefs(clone));
  clone->Equals(file, &result);
  EXPECT_TRUE(result);
  clone->AppendNative(NS_LITERAL_CSTRING("x"));
  file->Equals(clone, &result);
  EXPECT_FALSE(result);
  nsCOMPtr<nsIFile> root = FileAt("/");
  nsCOMPtr<nsIFile> none = root;
  EXPECT_EQ(root->GetParent(getter_AddRefs(none)), NS_OK);
  EXPECT_FALSE(none);
}

TEST(LocalFileTest, CreateMakesParentsAndRefusesExisting) {
  qmtest::TempDir dir;
  nsCOMPtr<nsIFile> file = FileAt(dir / "a/b/c.txt");
  ASSERT_EQ(file->Create(nsIFile::NORMAL_FILE_TYPE, 0600), NS_OK);
  bool isFile = false, isDir = false;
  file->IsFile(&isFile);
  EXPECT_TRUE(isFile);
  FileAt(dir / "a/b")->IsDirectory(&isDir);
  EXPECT_TRUE(isDir);
  uint32_t permissions = 0;
  file->GetPermissions(&permissions);
  EXPECT_EQ(permissions, 0600u);
  EXPECT_EQ(file->Create(nsIFile::NORMAL_FILE_TYPE, 0600), NS_ERROR_FILE_ALREADY_EXISTS);
  EXPECT_EQ(FileAt(dir / "a")->Create(nsIFile::DIRECTORY_TYPE, 0755), NS_ERROR_FILE_ALREADY_EXISTS);
  EXPECT_EQ(FileAt(dir / "a/b/c.txt/under")->Create(nsIFile::NORMAL_FILE_TYPE, 0600), NS_ERROR_FILE_NOT_DIRECTORY);
  EXPECT_EQ(FileAt(dir / "q")->Create(7, 0600), NS_ERROR_FILE_UNKNOWN_TYPE);

  nsCOMPtr<nsIFile> unique = FileAt(dir / "a/b/c.txt");
  ASSERT_EQ(unique->CreateUnique(nsIFile::NORMAL_FILE_TYPE, 0600), NS_OK);
  EXPECT_EQ(PathOf(unique), dir / "a/b/c-1.txt");
  nsCOMPtr<nsIFile> uniqueDir = FileAt(dir / "a");
  ASSERT_EQ(uniqueDir->CreateUnique(nsIFile::DIRECTORY_TYPE, 0700), NS_OK);
  EXPECT_EQ(PathOf(uniqueDir), dir / "a-1");
}

TEST(LocalFileTest, QueriesOfMissingPathsAnswerNotFound) {
  qmtest::TempDir dir;
  nsCOMPtr<nsIFile> missing = FileAt(dir / "missing");
  bool result = true;
  EXPECT_EQ(missing->Exists(&result), NS_OK);
  EXPECT_FALSE(result);
  int64_t size = 0;
  EXPECT_EQ(missing->IsFile(&result), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing->IsDirectory(&result), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing->IsReadable(&result), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing->GetFileSize(&size), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing->Remove(false), NS_ERROR_FILE_NOT_FOUND);
  nsCOMPtr<nsISimpleEnumerator> entries;
  EXPECT_EQ(missing->GetDirectoryEntries(getter_AddRefs(entries)), NS_ERROR_FILE_NOT_FOUND);
  nsCOMPtr<nsIFile> file = FileAt(dir / "file");
  file->Create(nsIFile::NORMAL_FILE_TYPE, 0644);
  EXPECT_EQ(file->GetDirectoryEntries(getter_AddRefs(entries)), NS_ERROR_FILE_NOT_DIRECTORY);
  nsString target;
  EXPECT_EQ(file->GetTarget(target), NS_ERROR_FILE_INVALID_PATH);
}

TEST(LocalFileTest, RemoveRecursiveDoesNotFollowLinks) {
  qmtest::TempDir dir, outside;
  qmtest::WriteFile(outside / "keep.txt", "precious");
  ASSERT_EQ(FileAt(dir / "tree/sub/deeper")->Create(nsIFile::DIRECTORY_TYPE, 0755), NS_OK);
  qmtest::WriteFile(dir / "tree/sub/deeper/f", "x");
  qmtest::WriteFile(dir / "tree/g", "y");
  ASSERT_EQ(symlink(outside.path().c_str(), (dir / "tree/sub/link").c_str()), 0);

  nsCOMPtr<nsIFile> tree = FileAt(dir / "tree");
  EXPECT_EQ(tree->Remove(false), NS_ERROR_FILE_DIR_NOT_EMPTY);
  EXPECT_EQ(tree->Remove(true), NS_OK);
  EXPECT_FALSE(Exists(dir / "tree"));
  EXPECT_EQ(qmtest::ReadFile(outside / "keep.txt"), "precious");
}

TEST(LocalFileTest, MoveToReplacesAFileAtomically) {
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "new.txt", "new contents");
  qmtest::WriteFile(dir / "target.txt", "old contents");
  // A reader that opened the old file keeps reading the old file: the replacement is a rename,
  // never a truncate-and-write.
  FILE* reader = std::fopen((dir / "target.txt").c_str(), "r");
  ASSERT_TRUE(reader);
  nsCOMPtr<nsIFile> source = FileAt(dir / "new.txt");
  ASSERT_EQ(source->MoveToNative(nullptr, NS_LITERAL_CSTRING("target.txt")), NS_OK);
  EXPECT_EQ(PathOf(source), dir / "target.txt");
  EXPECT_EQ(qmtest::ReadFile(dir / "target.txt"), "new contents");
  EXPECT_FALSE(Exists(dir / "new.txt"));
  char buf[32] = {0};
  size_t got = std::fread(buf, 1, sizeof(buf) - 1, reader);
  std::fclose(reader);
  EXPECT_EQ(std::string(buf, got), "old contents");
}

TEST(LocalFileTest, MoveToMovesFoldersAndMakesTheDestination) {
  qmtest::TempDir dir;
  ASSERT_EQ(FileAt(dir / "kitlets/inner")->Create(nsIFile::DIRECTORY_TYPE, 0755), NS_OK);
  qmtest::WriteFile(dir / "kitlets/inner/a.txt", "a");
  nsCOMPtr<nsIFile> folder = FileAt(dir / "kitlets");
  nsCOMPtr<nsIFile> destination = FileAt(dir / "talvo/deeper");  // does not exist yet
  ASSERT_EQ(folder->MoveTo(destination, EmptyString()), NS_OK);
  EXPECT_EQ(PathOf(folder), dir / "talvo/deeper/kitlets");
  EXPECT_EQ(qmtest::ReadFile(dir / "talvo/deeper/kitlets/inner/a.txt"), "a");
  EXPECT_FALSE(Exists(dir / "kitlets"));

  // A folder cannot replace a non-empty folder, nor go inside itself.
  ASSERT_EQ(FileAt(dir / "full/x")->Create(nsIFile::DIRECTORY_TYPE, 0755), NS_OK);
  EXPECT_EQ(folder->MoveTo(FileAt(dir.path()), NS_LITERAL_STRING("full")),
            NS_ERROR_FILE_DIR_NOT_EMPTY);
  nsCOMPtr<nsIFile> inside = FileAt(dir / "talvo/deeper/kitlets/inner");
  EXPECT_EQ(folder->MoveTo(inside, EmptyString()), NS_ERROR_FILE_COPY_OR_MOVE_FAILED);
  EXPECT_EQ(PathOf(folder), dir / "talvo/deeper/kitlets");
  nsCOMPtr<nsIFile> missing = FileAt(dir / "none");
  EXPECT_EQ(missing->MoveTo(nullptr, NS_LITERAL_STRING("other")), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(folder->MoveTo(nullptr, NS_LITERAL_STRING("../escape")), NS_ERROR_FILE_UNRECOGNIZED_PATH);
}

// A move to another file system copies, renames the copy into place and removes the source.
TEST(LocalFileTest, MoveToAcrossFileSystems) {
  qmtest::TempDir dir;
  struct stat here, shm;
  QM_REQUIRE(stat(dir.path().c_str(), &here) == 0 && stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev &&
                 access("/dev/shm", W_OK) == 0,
             "needs a writable /dev/shm on another file system than $TMPDIR");
  std::string other = "/dev/shm/qm-move-" + std::to_string(getpid());
  ASSERT_EQ(FileAt(other)->Create(nsIFile::DIRECTORY_TYPE, 0700), NS_OK);
  ASSERT_EQ(FileAt(dir / "tree/sub")->Create(nsIFile::DIRECTORY_TYPE, 0750), NS_OK);
  qmtest::WriteFile(dir / "tree/sub/a", "a");
  qmtest::WriteFile(dir / "file", "contents");
  qmtest::WriteFile(other + "/file", "old");

  nsCOMPtr<nsIFile> file = FileAt(dir / "file");
  EXPECT_EQ(file->MoveTo(FileAt(other), EmptyString()), NS_OK);
  EXPECT_EQ(qmtest::ReadFile(other + "/file"), "contents");
  EXPECT_FALSE(Exists(dir / "file"));
  EXPECT_EQ(PathOf(file), other + "/file");

  nsCOMPtr<nsIFile> tree = FileAt(dir / "tree");
  EXPECT_EQ(tree->MoveTo(FileAt(other), EmptyString()), NS_OK);
  EXPECT_EQ(qmtest::ReadFile(other + "/tree/sub/a"), "a");
  uint32_t permissions = 0;
  FileAt(other + "/tree/sub")->GetPermissions(&permissions);
  EXPECT_EQ(permissions, 0750u);
  EXPECT_FALSE(Exists(dir / "tree"));
  // Only the moved items are there: no staging folder is left behind.
  std::set<std::string> names;
  nsCOMPtr<nsISimpleEnumerator> entries;
  FileAt(other)->GetDirectoryEntries(getter_AddRefs(entries));
  bool more = false;
  while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> next;
    entries->GetNext(getter_AddRefs(next));
    nsCOMPtr<nsIFile> entry = do_QueryInterface(next);
    nsCString leaf;
    entry->GetNativeLeafName(leaf);
    names.insert(leaf.get());
  }
  EXPECT_EQ(names, (std::set<std::string>{"file", "tree"}));
  FileAt(other)->Remove(true);
}

TEST(LocalFileTest, CopyToCopiesFilesAndTrees) {
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "doc.txt", std::string(200000, 'z'));
  chmod((dir / "doc.txt").c_str(), 0640);
  nsCOMPtr<nsIFile> doc = FileAt(dir / "doc.txt");
  ASSERT_EQ(doc->CopyToNative(nullptr, NS_LITERAL_CSTRING("doc.txt.tmp")), NS_OK);
  EXPECT_EQ(PathOf(doc), dir / "doc.txt") << "a copy leaves the object where it was";
  EXPECT_EQ(qmtest::ReadFile(dir / "doc.txt.tmp"), std::string(200000, 'z'));
  uint32_t permissions = 0;
  FileAt(dir / "doc.txt.tmp")->GetPermissions(&permissions);
  EXPECT_EQ(permissions, 0640u);
  // An existing copy is replaced whole.
  qmtest::WriteFile(dir / "doc.txt", "short");
  ASSERT_EQ(doc->CopyToNative(nullptr, NS_LITERAL_CSTRING("doc.txt.tmp")), NS_OK);
  EXPECT_EQ(qmtest::ReadFile(dir / "doc.txt.tmp"), "short");
  EXPECT_EQ(doc->CopyToNative(nullptr, EmptyCString()), NS_ERROR_FILE_ALREADY_EXISTS);

  ASSERT_EQ(FileAt(dir / "tree/sub")->Create(nsIFile::DIRECTORY_TYPE, 0755), NS_OK);
  qmtest::WriteFile(dir / "tree/sub/leaf", "leaf");
  ASSERT_EQ(symlink("sub/leaf", (dir / "tree/link").c_str()), 0);
  nsCOMPtr<nsIFile> tree = FileAt(dir / "tree");
  ASSERT_EQ(tree->CopyTo(FileAt(dir / "backup"), NS_LITERAL_STRING("tree2")), NS_OK);
  EXPECT_EQ(qmtest::ReadFile(dir / "backup/tree2/sub/leaf"), "leaf");
  bool isLink = false;
  FileAt(dir / "backup/tree2/link")->IsSymlink(&isLink);
  EXPECT_TRUE(isLink);
  EXPECT_EQ(tree->CopyTo(FileAt(dir / "tree/sub"), EmptyString()), NS_ERROR_FILE_COPY_OR_MOVE_FAILED);
}

TEST(LocalFileTest, SizesTimesPermissionsAndLinks) {
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "f", "12345");
  nsCOMPtr<nsIFile> file = FileAt(dir / "f");
  int64_t size = 0;
  file->GetFileSize(&size);
  EXPECT_EQ(size, 5);
  ASSERT_EQ(file->SetFileSize(2), NS_OK);
  EXPECT_EQ(qmtest::ReadFile(dir / "f"), "12");
  EXPECT_EQ(file->SetFileSize(-1), NS_ERROR_INVALID_ARG);

  const PRTime kTime = PRTime(1700000000) * 1000 + 123;
  ASSERT_EQ(file->SetLastModifiedTime(kTime), NS_OK);
  PRTime time = 0;
  file->GetLastModifiedTime(&time);
  EXPECT_EQ(time, kTime);

  ASSERT_EQ(file->SetPermissions(0755), NS_OK);
  bool result = false;
  file->IsExecutable(&result);
  EXPECT_TRUE(result);
  file->SetPermissions(0644);
  file->IsExecutable(&result);
  EXPECT_FALSE(result);
  file->IsWritable(&result);
  EXPECT_TRUE(result);

  ASSERT_EQ(symlink("f", (dir / "l1").c_str()), 0);
  ASSERT_EQ(symlink((dir / "l1").c_str(), (dir / "l2").c_str()), 0);
  nsCOMPtr<nsIFile> link = FileAt(dir / "l2");
  nsCString target;
  ASSERT_EQ(link->GetNativeTarget(target), NS_OK);
  EXPECT_EQ(std::string(target.get()), dir / "f");
  int64_t linkSize = 0;
  link->GetFileSizeOfLink(&linkSize);
  EXPECT_EQ(linkSize, int64_t((dir / "l1").size()));
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  EXPECT_EQ(FileAt(dir / "dangling")->GetNativeTarget(target), NS_ERROR_FILE_TARGET_DOES_NOT_EXIST);
  ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
  EXPECT_EQ(FileAt(dir / "loop")->GetNativeTarget(target), NS_ERROR_FILE_UNRESOLVABLE_SYMLINK);

  FileAt(dir / ".hidden")->IsHidden(&result);
  EXPECT_TRUE(result);
  int64_t space = 0;
  EXPECT_EQ(FileAt(dir / "not/yet/there")->GetDiskSpaceAvailable(&space), NS_OK);
  EXPECT_GT(space, 0);
}

TEST(LocalFileTest, DirectoryEntriesAndNormalize) {
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "one", "1");
  qmtest::WriteFile(dir / "two", "2");
  mkdir((dir / "sub").c_str(), 0755);
  nsCOMPtr<nsISimpleEnumerator> entries;
  ASSERT_EQ(FileAt(dir.path())->GetDirectoryEntries(getter_AddRefs(entries)), NS_OK);
  std::set<std::string> names;
  bool more = false;
  while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> next;
    entries->GetNext(getter_AddRefs(next));
    nsCOMPtr<nsIFile> entry = do_QueryInterface(next);
    ASSERT_TRUE(entry);
    nsCString leaf;
    entry->GetNativeLeafName(leaf);
    names.insert(leaf.get());
  }
  EXPECT_EQ(names, (std::set<std::string>{"one", "two", "sub"}));

  nsCOMPtr<nsIFile> messy = FileAt(dir / "sub/../sub/./x/..");
  ASSERT_EQ(messy->Normalize(), NS_OK);
  char real[PATH_MAX];
  ASSERT_TRUE(realpath((dir / "sub").c_str(), real));
  EXPECT_EQ(PathOf(messy), real);
  nsCOMPtr<nsIFile> ghost = FileAt("/no/such/../place/.");
  ASSERT_EQ(ghost->Normalize(), NS_OK);
  EXPECT_EQ(PathOf(ghost), "/no/place");
}

TEST(LocalFileTest, ContractMakesUninitialisedFiles) {
  nsresult rv;
  nsCOMPtr<nsIFile> file = do_CreateInstance("@talvo/file/local;1", &rv);
  ASSERT_EQ(rv, NS_OK);
  bool exists = false;
  EXPECT_EQ(file->Exists(&exists), NS_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(file->Append(NS_LITERAL_STRING("x")), NS_ERROR_NOT_INITIALIZED);
  ASSERT_EQ(file->InitWithPath(NS_LITERAL_STRING("/tmp")), NS_OK);
  EXPECT_EQ(file->Exists(&exists), NS_OK);
  EXPECT_TRUE(exists);
}

TEST(LocalFileTest, ConcurrentReadersSeeWholePaths) {
  nsCOMPtr<nsIFile> file = FileAt("/tmp/aaaa");
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        std::string path = PathOf(file);
        if (path != "/tmp/aaaa" && path != "/tmp/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb") torn.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 2000; ++i)
    file->SetNativeLeafName(i % 2 ? NS_LITERAL_CSTRING("aaaa") : NS_LITERAL_CSTRING("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"));
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
