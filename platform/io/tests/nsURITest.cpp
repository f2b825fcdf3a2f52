// URIs, the IO service, and the file and resource protocol handlers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "nsComponentManagerUtils.h"
#include "nsIFile.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOService.h"
#include "nsIResProtocolHandler.h"
#include "nsIURL.h"
#include "nsNetUtil.h"

namespace {

nsCOMPtr<nsIIOService> IO() {
  nsCOMPtr<nsIIOService> io = do_GetService("@talvo/network/io-service;1");
  EXPECT_TRUE(io);
  return io;
}

nsCOMPtr<nsIFileProtocolHandler> FileHandler() {
  nsCOMPtr<nsIProtocolHandler> handler;
  EXPECT_EQ(IO()->GetProtocolHandler("file", getter_AddRefs(handler)), NS_OK);
  nsCOMPtr<nsIFileProtocolHandler> file = do_QueryInterface(handler);
  EXPECT_TRUE(file);
  return file;
}

nsCOMPtr<nsIResProtocolHandler> ResHandler() {
  nsCOMPtr<nsIProtocolHandler> handler;
  EXPECT_EQ(IO()->GetProtocolHandler("resource", getter_AddRefs(handler)), NS_OK);
  nsCOMPtr<nsIResProtocolHandler> res = do_QueryInterface(handler);
  EXPECT_TRUE(res);
  return res;
}

std::string SpecOf(nsIURI* aURI) {
  nsCString spec;
  aURI->GetSpec(spec);
  return std::string(spec.View());
}

nsCString C(const std::string& aText) { return nsCString(aText.data(), uint32_t(aText.size())); }

std::string NativePath(nsIFile* aFile) {
  nsCString path;
  aFile->GetNativePath(path);
  return std::string(path.View());
}

}  // namespace

TEST(URI, ParsingNormalisesTheSpec) {
  struct Case {
    const char* spec;
    const char* expected;  // null: refused
  };
  const Case cases[] = {
      {"HTTP://Example.COM:8080/a/./b/../c?x y#z", "http://example.com:8080/a/c?x%20y#z"},
      {"  resource://APP  ", "resource://app/"},
      {"file:/tmp/x", "file:///tmp/x"},
      {"file://localhost/tmp/x", "file:///tmp/x"},
      {"file:///a/%2E%2e/b/.%2e/c", "file:///c"},
      {"file:///a/b/..", "file:///a/"},
      {"file:///caf\xC3\xA9 ok", "file:///caf%C3%A9%20ok"},
      {"file:///100%/x", "file:///100%25/x"},
      {"about:blank", "about:blank"},
      {"http://ho st/", nullptr},
      {"http://host:99999/", nullptr},
      {"http://[::1/", nullptr},
      {"no scheme here", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    nsCOMPtr<nsIURI> uri;
    nsresult rv = NS_NewURI(getter_AddRefs(uri), nsDependentCString(c.spec));
    if (!c.expected) {
      EXPECT_EQ(rv, NS_ERROR_MALFORMED_URI);
      EXPECT_FALSE(uri);
      continue;
    }
    ASSERT_EQ(rv, NS_OK);
    EXPECT_EQ(SpecOf(uri), c.expected);
  }
}

TEST(URI, PartsEqualityAndClone) {
  nsCOMPtr<nsIURI> uri;
  ASSERT_EQ(NS_NewURI(getter_AddRefs(uri), NS_LITERAL_CSTRING("http://user@host:81/dir/name.tar.gz?q=1#top")), NS_OK);
  nsCString text;
  int32_t port = 0;
  uri->GetHost(text);
  EXPECT_TRUE(text.EqualsLiteral("host"));
  uri->GetPort(&port);
  EXPECT_EQ(port, 81);
  uri->GetPath(text);
  EXPECT_TRUE(text.EqualsLiteral("/dir/name.tar.gz?q=1#top"));
  uri->GetPrePath(text);
  EXPECT_TRUE(text.EqualsLiteral("http://user@host:81"));
  uri->GetRef(text);
  EXPECT_TRUE(text.EqualsLiteral("top"));
  nsCOMPtr<nsIURL> url = do_QueryInterface(uri);
  ASSERT_TRUE(url);
  url->GetFileName(text);
  EXPECT_TRUE(text.EqualsLiteral("name.tar.gz"));
  url->GetFileExtension(text);
  EXPECT_TRUE(text.EqualsLiteral("gz"));
  url->GetDirectory(text);
  EXPECT_TRUE(text.EqualsLiteral("/dir/"));
  url->GetQuery(text);
  EXPECT_TRUE(text.EqualsLiteral("q=1"));
  EXPECT_FALSE(nsCOMPtr<nsIFileURL>(do_QueryInterface(uri)));

  nsCOMPtr<nsIURI> clone;
  ASSERT_EQ(uri->Clone(getter_AddRefs(clone)), NS_OK);
  bool same = false;
  uri->Equals(clone, &same);
  EXPECT_TRUE(same);
  nsCOMPtr<nsIURI> other;
  ASSERT_EQ(NS_NewURI(getter_AddRefs(other), NS_LITERAL_CSTRING("HTTP://user@HOST:81/dir/name.tar.gz?q=1#bottom")), NS_OK);
  uri->Equals(other, &same);
  EXPECT_FALSE(same);
  uri->EqualsExceptRef(other, &same);
  EXPECT_TRUE(same);
  uri->SchemeIs("HTTP", &same);
  EXPECT_TRUE(same);

  nsCOMPtr<nsIURI> opaque;
  ASSERT_EQ(NS_NewURI(getter_AddRefs(opaque), NS_LITERAL_CSTRING("about:blank")), NS_OK);
  EXPECT_FALSE(nsCOMPtr<nsIURL>(do_QueryInterface(opaque)));
  EXPECT_EQ(opaque->Resolve(NS_LITERAL_CSTRING("x"), text), NS_ERROR_MALFORMED_URI);
}

// Relative references as the package parts, the pptx handler and scripts resolve them.
TEST(URI, ResolvesRelativeReferences) {
  nsCOMPtr<nsIURI> base;
  ASSERT_EQ(NS_NewURI(getter_AddRefs(base), NS_LITERAL_CSTRING("file:///ppt/slides/slide1.xml?old#frag")), NS_OK);
  struct Case {
    const char* reference;
    const char* expected;
  };
  const Case cases[] = {
      {"../media/image1.png", "file:///ppt/media/image1.png"},
      {"slide2.xml", "file:///ppt/slides/slide2.xml"},
      {"./", "file:///ppt/slides/"},
      {"/abs", "file:///abs"},
      {"?q", "file:///ppt/slides/slide1.xml?q"},
      {"#f", "file:///ppt/slides/slide1.xml?old#f"},
      {"", "file:///ppt/slides/slide1.xml?old"},
      {"../../../../x", "file:///x"},
      {"a b#c d", "file:///ppt/slides/a%20b#c%20d"},
      {"http://other/x", "http://other/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    nsCString resolved;
    ASSERT_EQ(base->Resolve(nsDependentCString(c.reference), resolved), NS_OK);
    EXPECT_EQ(std::string(resolved.View()), c.expected);
    // The IO service resolves a relative spec against a base the same way.
    nsCOMPtr<nsIURI> uri;
    ASSERT_EQ(IO()->NewURI(nsDependentCString(c.reference), "UTF-8", base, getter_AddRefs(uri)), NS_OK);
    EXPECT_EQ(SpecOf(uri), c.expected);
  }
  nsCOMPtr<nsIURI> uri;
  EXPECT_EQ(IO()->NewURI(NS_LITERAL_CSTRING("x/y"), nullptr, nullptr, getter_AddRefs(uri)), NS_ERROR_MALFORMED_URI);
  nsCString scheme;
  EXPECT_EQ(IO()->ExtractScheme(NS_LITERAL_CSTRING("Resource://app/"), scheme), NS_OK);
  EXPECT_TRUE(scheme.EqualsLiteral("resource"));
  EXPECT_EQ(IO()->ExtractScheme(NS_LITERAL_CSTRING("/no/scheme"), scheme), NS_ERROR_MALFORMED_URI);
}

// Paths with the characters that need escaping go to file URLs and back unchanged, and our
// specs are exactly the ones Python's pathlib makes (unquoted by urllib they give the path).
TEST(FileProtocolHandler, URLRoundTripsMatchPython) {
  QM_REQUIRE(access("/usr/bin/python3", X_OK) == 0, "/usr/bin/python3 is not installed");
  struct Case {
    std::string path;
    bool directory;
  };
  const std::vector<Case> cases = {
      {"/srv/qm/plain.txt", false},
      {"/srv/qm/with space.txt", false},
      {"/srv/qm/hash#name.xml", false},
      {"/srv/qm/100%.txt", false},
      {"/srv/qm/bang!.zip", false},
      {"/srv/qm/what?.txt", false},
      {"/srv/qm/caf\xC3\xA9.xml", false},
      {"/srv/qm/\xE6\x97\xA5\xE6\x9C\xAC/f.txt", false},
      {"/srv/qm/a+b=c&d;e,f@g", false},
      {"/srv/qm/tilde~_-.ok", false},
      {"/srv/qm/dir with space", true},
      {"/", true},
  };
  nsCOMPtr<nsIFileProtocolHandler> handler = FileHandler();
  std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                   "import sys, pathlib, urllib.parse\n"
                                   "a = sys.argv[1:]\n"
                                   "for p, d, s in zip(a[0::3], a[1::3], a[2::3]):\n"
                                   "    u = pathlib.PurePosixPath(p).as_uri()\n"
                                   "    if d == '1' and not u.endswith('/'): u += '/'\n"
                                   "    back = urllib.parse.unquote(s[len('file://'):], errors='surrogateescape')\n"
                                   "    if d == '1' and p != '/': back = back[:-1]\n"
                                   "    print(u, back == p)\n"};
  std::vector<std::string> specs;
  for (const Case& c : cases) {
    nsCOMPtr<nsIFile> file;
    ASSERT_EQ(NS_NewNativeLocalFile(C(c.path), false, getter_AddRefs(file)), NS_OK);
    nsCString spec;
    if (c.directory) {
      ASSERT_EQ(handler->GetURLSpecFromDir(file, spec), NS_OK);
      EXPECT_EQ(spec.Last(), '/');
    } else {
      ASSERT_EQ(handler->GetURLSpecFromFile(file, spec), NS_OK);
    }
    specs.emplace_back(spec.View());
    argv.insert(argv.end(), {c.path, c.directory ? "1" : "0", specs.back()});

    nsCOMPtr<nsIFile> back;
    ASSERT_EQ(handler->GetFileFromURLSpec(spec, getter_AddRefs(back)), NS_OK) << specs.back();
    EXPECT_EQ(NativePath(back), c.path);
  }
  qmtest::CommandResult python = qmtest::RunCommand(argv);
  ASSERT_EQ(python.exitCode, 0) << python.err;
  std::string expected;
  for (const std::string& spec : specs) expected += spec + " True\n";
  EXPECT_EQ(python.out, expected);
}

TEST(FileProtocolHandler, URLsThatNameNoLocalPathAreRefused) {
  struct Case {
    const char* spec;
    const char* path;  // null: refused with NS_ERROR_MALFORMED_URI
  };
  const Case cases[] = {
      {"file:///a/b/../c", "/a/c"},
      {"file:///a/%2e%2e/c", "/c"},
      {"file:///a/.%2E/c", "/c"},
      {"file:///a/%252e%252e/b", "/a/%2e%2e/b"},  // a name with "%" in it, not a dot segment
      {"file://localhost/etc/x", "/etc/x"},
      {"file:/x/y/", "/x/y"},
      {"file:///a/b?query#frag", "/a/b"},
      {"file:///a/%2Fetc/passwd", nullptr},
      {"file:///a%00b", nullptr},
      {"file://server/share/x", nullptr},
      {"http://host/x", nullptr},
      {"relative/path", nullptr},
  };
  nsCOMPtr<nsIFileProtocolHandler> handler = FileHandler();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    nsCOMPtr<nsIFile> file;
    nsresult rv = handler->GetFileFromURLSpec(nsDependentCString(c.spec), getter_AddRefs(file));
    if (!c.path) {
      EXPECT_EQ(rv, NS_ERROR_MALFORMED_URI);
      EXPECT_FALSE(file);
      continue;
    }
    ASSERT_EQ(rv, NS_OK);
    EXPECT_EQ(NativePath(file), c.path);
  }

  // A native path with dot segments has no honest file URL.
  nsCOMPtr<nsIFile> dotted;
  ASSERT_EQ(NS_NewNativeLocalFile(NS_LITERAL_CSTRING("/a/../b"), false, getter_AddRefs(dotted)), NS_OK);
  nsCString spec;
  if (NativePath(dotted) == "/a/../b") {
    EXPECT_EQ(handler->GetURLSpecFromFile(dotted, spec), NS_ERROR_FILE_UNRECOGNIZED_PATH);
  }
}

TEST(FileProtocolHandler, FileURLsAnswerTheirFile) {
  qmtest::TempDir dir;
  nsCOMPtr<nsIFile> folder;
  ASSERT_EQ(NS_NewNativeLocalFile(C(dir.path()), false, getter_AddRefs(folder)), NS_OK);
  nsCOMPtr<nsIURI> uri;
  ASSERT_EQ(NS_NewFileURI(getter_AddRefs(uri), folder), NS_OK);
  EXPECT_EQ(SpecOf(uri).back(), '/');  // an existing folder's URL ends in "/"
  nsCOMPtr<nsIFileURL> fileURL = do_QueryInterface(uri);
  ASSERT_TRUE(fileURL);
  nsCOMPtr<nsIFile> back;
  ASSERT_EQ(fileURL->GetFile(getter_AddRefs(back)), NS_OK);
  bool same = false;
  back->Equals(folder, &same);
  EXPECT_TRUE(same);
}

TEST(ResProtocolHandler, ResolvesThroughItsSubstitution) {
  qmtest::TempDir dir;
  nsCOMPtr<nsIResProtocolHandler> res = ResHandler();
  nsCOMPtr<nsIURI> base;
  ASSERT_EQ(NS_NewURI(getter_AddRefs(base), C("file://" + dir.path() + "/app")), NS_OK);
  ASSERT_EQ(res->SetSubstitution(NS_LITERAL_CSTRING("app"), base), NS_OK);
  bool has = false;
  res->HasSubstitution(NS_LITERAL_CSTRING("APP"), &has);
  EXPECT_TRUE(has);

  struct Case {
    const char* spec;
    const char* relative;
  };
  const Case cases[] = {
      {"resource://app/res/pptx-viewer-auto.js", "res/pptx-viewer-auto.js"},
      {"resource://APP/res/", "res/"},
      {"resource://app/res/a%20b.js", "res/a%20b.js"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    nsCOMPtr<nsIURI> uri;
    ASSERT_EQ(IO()->NewURI(nsDependentCString(c.spec), "ASCII", nullptr, getter_AddRefs(uri)), NS_OK);
    nsCString resolved;
    ASSERT_EQ(res->ResolveURI(uri, resolved), NS_OK);
    EXPECT_EQ(std::string(resolved.View()), "file://" + dir.path() + "/app/" + c.relative);
  }

  // The file handler's parser (which callers also use for resource URLs) gives URIs the
  // resource handler resolves the same way.
  nsCOMPtr<nsIURI> viaFile;
  ASSERT_EQ(FileHandler()->NewURI(NS_LITERAL_CSTRING("resource://app/res/x.js"), "ASCII", nullptr,
                                  getter_AddRefs(viaFile)),
            NS_OK);
  nsCString resolved;
  EXPECT_EQ(res->ResolveURI(viaFile, resolved), NS_OK);

  nsCOMPtr<nsIURI> unknown;
  ASSERT_EQ(NS_NewURI(getter_AddRefs(unknown), NS_LITERAL_CSTRING("resource://nowhere/x")), NS_OK);
  EXPECT_EQ(res->ResolveURI(unknown, resolved), NS_ERROR_NOT_AVAILABLE);
  EXPECT_EQ(res->SetSubstitution(NS_LITERAL_CSTRING("bad/root"), base), NS_ERROR_MALFORMED_URI);
  ASSERT_EQ(res->SetSubstitution(NS_LITERAL_CSTRING("app"), nullptr), NS_OK);
  res->HasSubstitution(NS_LITERAL_CSTRING("app"), &has);
  EXPECT_FALSE(has);
}

// No spelling of a climb out of the substitution gets through: the handler refuses the URL
// when it is made, and ResolveURI refuses such URIs however they were made.
TEST(ResProtocolHandler, RefusesEveryEscapeFromItsRoot) {
  qmtest::TempDir dir;
  nsCOMPtr<nsIResProtocolHandler> res = ResHandler();
  nsCOMPtr<nsIURI> base;
  ASSERT_EQ(NS_NewURI(getter_AddRefs(base), C("file://" + dir.path() + "/app/")), NS_OK);
  ASSERT_EQ(res->SetSubstitution(NS_LITERAL_CSTRING("app"), base), NS_OK);
  const std::string baseSpec = SpecOf(base);
  const char* escapes[] = {
      "resource://app/../secret",
      "resource://app/res/../../secret",
      "resource://app/./secret",
      "resource://app/%2e%2e/secret",
      "resource://app/%2E%2e/secret",
      "resource://app/.%2e/secret",
      "resource://app/%2e./secret",
      "resource://app/res%2f..%2f..%2fsecret",
      "resource://app/res%2F%2E%2E%2Fsecret",
      "resource://app/..%5c..%5csecret",
      "resource://app/..\\..\\secret",
      "resource://app/res\\x.js",
      "resource://app/a%00b",
      "resource://app/%252e%252e/secret",
      "resource://app/a%0a/b",
  };
  for (const char* spec : escapes) {
    SCOPED_TRACE(spec);
    nsCOMPtr<nsIURI> uri;
    EXPECT_EQ(IO()->NewURI(nsDependentCString(spec), "ASCII", nullptr, getter_AddRefs(uri)), NS_ERROR_MALFORMED_URI);
    EXPECT_FALSE(uri);
    // The generic parser resolves dots, so a URI it made of the same text either fails to
    // resolve or resolves inside the substitution.
    nsCOMPtr<nsIURI> generic;
    if (NS_SUCCEEDED(FileHandler()->NewURI(nsDependentCString(spec), nullptr, nullptr, getter_AddRefs(generic)))) {
      nsCString resolved;
      nsresult rv = res->ResolveURI(generic, resolved);
      if (NS_SUCCEEDED(rv)) {
        EXPECT_EQ(std::string(resolved.View()).rfind(baseSpec, 0), 0u) << resolved.get();
      } else {
        EXPECT_EQ(rv, NS_ERROR_MALFORMED_URI);
      }
    }
  }
  // A relative reference against a resource base resolves as URLs do and stays under the root.
  nsCOMPtr<nsIURI> resBase;
  ASSERT_EQ(IO()->NewURI(NS_LITERAL_CSTRING("resource://app/res/"), nullptr, nullptr, getter_AddRefs(resBase)), NS_OK);
  nsCOMPtr<nsIURI> up;
  ASSERT_EQ(IO()->NewURI(NS_LITERAL_CSTRING("../../../x.js"), nullptr, resBase, getter_AddRefs(up)), NS_OK);
  EXPECT_EQ(SpecOf(up), "resource://app/x.js");
  res->SetSubstitution(NS_LITERAL_CSTRING("app"), nullptr);
}
