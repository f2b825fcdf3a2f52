// The host's deps verb on a copy of the example workspace, run as a user runs it.
#include <filesystem>
#include <string>

#include "QuillmarkTestSupport.h"

namespace {

#if defined(QM_HOST_PATH)

namespace fs = std::filesystem;
using namespace qmtest;

// Runs the host program on a private copy of the example workspace, so files a run writes there
// never reach the source folder, and compares its printed tree, exit codes and error text.
TEST(QuillmarkDepsVerbTest, TheExamplePagesTreeNamesWhatIsThereAndWhatIsMissing) {
  TempDir dir;
  const std::string workspace = dir / "workspace";
  fs::copy(QM_WORKSPACE_EXAMPLE_DIR, workspace, fs::copy_options::recursive);
  auto run = [&](std::vector<std::string> aArgs) {
    // The common arguments go in front of the verb, and both runs on the example share one profile
    // folder.
    aArgs.insert(aArgs.begin(), {QM_HOST_PATH, "--components", QM_COMPONENTS_DIR, "--profile", dir / "profile"});
    return RunCommand(aArgs);
  };
  const CommandResult result = run({"deps", workspace, ".medias/index.html"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Each text is looked for on its own anywhere in the output, so their order is not checked.
  // Those ending in "uuid " stop before the identifier, whose value is left open.
  for (const char* line : {
           "tree of .medias/index.html:\n",
           "      index.html  1366 bytes  uuid ",
           "requires .medias/image.svg, .medias/slide.css, .medias/photo.jpg\n",
           "      photo.jpg  missing  required by .medias/index.html\n",
           "requires .medias/style.css, .fonts/DejaVuSans-Subset.ttf\n",
           "      style.css  212 bytes  uuid ",
           "jsload: .medias/slide.js\n",
           "externals: none\n",
           "fontsFound:\n  .fonts/DejaVuSans-Subset.ttf (fontName \"DejaVu Sans\", fontFamily \"DejaVu Sans\", style "
           "\"Book\", weight \"400\", fontFileName \"DejaVuSans-Subset.ttf\")  required by .medias/image.svg\n",
           "fontsNotFound:\n  fontName \"Quillmark Display Bold\"  required by .medias/image.svg\n",
       }) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
  }
  // The folder sizes are those of the files reached.
  EXPECT_NE(result.out.find("    .fonts/  " + std::to_string(fs::file_size(workspace + "/.fonts/DejaVuSans-Subset.ttf")) +
                            " bytes"),
            std::string::npos)
      << result.out;
  // A second run finds the descriptions in place and answers the same tree.
  const CommandResult again = run({"deps", workspace, ".medias/index.html"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // Only the lengths from the "tree of" heading on are compared; what is printed before it may
  // differ between runs.
  EXPECT_EQ(again.out.substr(again.out.find("tree of")).size(), result.out.substr(result.out.find("tree of")).size());

  // Exit code 2 stands for a call that cannot start: no file named, or a workspace folder that
  // does not exist.
  EXPECT_EQ(run({"deps", workspace}).exitCode, 2);
  EXPECT_EQ(run({"deps", dir / "none", "a.xml"}).exitCode, 2);
  // An absolute path gets as far as the request, which fails, so the exit code is 1 and not 2.
  const CommandResult bad = run({"deps", workspace, "/etc/passwd"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("the dependency request failed: NS_ERROR_FAILURE"), std::string::npos) << bad.err;
}

#endif

}  // namespace
