// The walk of the folder-scan component without its thread: the extension
// masks, the order of the reports, what is skipped, link loops and the text
// search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "editor/unFindFiles.h"

namespace fs = std::filesystem;

namespace {

// Runs one walk to its end and returns the files in the order reported. With hits given, each text
// match is added as file:line:column:text, using the bare file name without its folder.
std::vector<std::string> Walk(const std::string &folder, const std::string &types, std::string text = "",
                              std::vector<std::string> *hits = nullptr) {
  TFolderWalk walk;
  walk.Folder = folder;
  walk.FileTypes = types;
  walk.TextToFind = text;
  std::vector<std::string> files;
  // Relative to the folder as reported (not through links).
  const std::string root = folder.back() == '/' ? folder : folder + "/";
  // rfind from position 0 is a plain prefix test. A path that does not start with the folder keeps
  // a mark, so it fails the comparison instead of being cut at the wrong place.
  walk.OnFile = [&](const std::string &f) {
    files.push_back(f.rfind(root, 0) == 0 ? f.substr(root.size()) : "outside: " + f);
  };
  walk.OnText = [&](TTextPosition pos, const std::string &line, const std::string &f) {
    if (hits)
      hits->push_back(fs::path(f).filename().string() + ":" + std::to_string(pos.Y) + ":" + std::to_string(pos.X) +
                      ":" + line);
  };
  walk.Run();
  return files;
}

}  // namespace

TEST(FolderScanMasks, MaskTable) {
  struct {
    const char *Types;
    const char *File;
    bool Passes;
  } cases[] = {
      {"*.zeul", "P16F877A.zeul", true},
      {"*.zeul", "P16F877A.ZEUL", true},
      {"*.zeul", "P16F877A.qdx", false},
      {"*.zeul", "zeul", false},
      {"*.zeul", "a.zeul.bak", false},
      {"*.ZEUL ", "x.Zeul", true},  // upper case with a trailing blank
      {"*.zeul, *.qdx", "x.qdx", true},
      {"*.zeul, *.qdx", "x.zeul", true},
      {"*.zeul,*.QDX", "x.qdx", true},
      {"*.zeul, *.qdx", "x.asm", false},
      {"x*.zeul", "x.zeul", false},  // characters before the "*"
      {"zeul", "a.zeul", false},
      {"", "anything.at.all", true},
      {"*.*", "Makefile", true},
      {"  *.*  ", "a.b", true},
      {"*", "noext", true},
      {"*.zeul ,*.qdx", "x.zeul", false},  // a blank before the comma stays in the mask
      {"*.zeul,*", "noext", true},         // "*" among others: files without extension
      {"*.zeul,*", "x.qdx", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FilePassesMasks(c.File, FileMasks(c.Types)), c.Passes) << "'" << c.Types << "' " << c.File;
  // The leading blank goes and the trailing one stays; the row "*.ZEUL " above still passes
  // x.Zeul, so a blank at the very end does not spoil the match.
  EXPECT_EQ(NormaliseFileTypes(" *.ZEUL "), "*.zeul ");
  EXPECT_EQ(NormaliseFileTypes("*.*"), "*");
  EXPECT_EQ(NormaliseFileTypes(""), "*");
}

TEST(FolderScanWalk, DepthFirstInNameOrderSkippingDotEntries) {
  TTempDir dir;
  for (const char *f : {"b.zeul", "A.zeul", "c.qdx", "sub/x.zeul", "sub/deeper/y.zeul", "Sub2/z.ZEUL", ".hidden.zeul",
                        ".git/h.zeul", "m.zeul"})
    dir.Write(f, "x");
  // Folders and files sort together with case ignored: deeper comes before x.zeul, and Sub2 after
  // sub, whereas byte order would put Sub2 before b.zeul. h.zeul is missing because .git is not
  // entered, though its own name has no dot.
  EXPECT_EQ(Walk(dir.Path(), "*.zeul"), (std::vector<std::string>{"A.zeul", "b.zeul", "m.zeul", "sub/deeper/y.zeul",
                                                                   "sub/x.zeul", "Sub2/z.ZEUL"}));
  // Walk takes a folder ending in a slash as the prefix unchanged, so a doubled slash in the
  // report would leave "/c.qdx" and fail here.
  EXPECT_EQ(Walk(dir.Path() + "/", "*.qdx"), (std::vector<std::string>{"c.qdx"}));
  EXPECT_TRUE(Walk(dir.File("missing"), "*.zeul").empty());
}

TEST(FolderScanWalk, LinkLoopsEndAndDanglingLinksAreSkipped) {
  TTempDir dir;
  dir.Write("a/u.zeul", "x");
  fs::create_directory_symlink(dir.File("a"), dir.File("a/loop"));     // a/loop -> a
  fs::create_directory_symlink(dir.Path(), dir.File("a/up"));          // a/up -> the root
  fs::create_symlink(dir.File("nowhere.zeul"), dir.File("dead.zeul"));  // leads nowhere
  fs::create_symlink(dir.File("a/u.zeul"), dir.File("link.zeul"));      // a file link counts
  // Entering a/loop or a/up would report u.zeul again under a longer path. link.zeul leads to that
  // same file, yet both names are reported.
  EXPECT_EQ(Walk(dir.Path(), "*.zeul"), (std::vector<std::string>{"a/u.zeul", "link.zeul"}));
}

TEST(FolderScanWalk, TextSearchReportsLineAndColumnForEveryLineEnd) {
  TTempDir dir;
  dir.Write("crlf.zeul", "program x;\r\nvar Led: byte;\r\nbegin LED := 1; end.\r\n");
  dir.Write("lf.zeul", "led\nnone\n  xLed");
  dir.Write("cr.zeul", "a\rb led\r");
  dir.Write("other.qdx", "led");
  std::vector<std::string> hits;
  Walk(dir.Path(), "*.zeul", "LED", &hits);
  // Matching ignores case, but the line is reported as written, without its line end. Lines and
  // columns count from 1: in "  xLed" the match begins at the fourth character, inside a word.
  // other.qdx holds the text too but fails the mask.
  EXPECT_EQ(hits, (std::vector<std::string>{"cr.zeul:2:3:b led", "crlf.zeul:2:5:var Led: byte;",
                                            "crlf.zeul:3:7:begin LED := 1; end.", "lf.zeul:1:1:led",
                                            "lf.zeul:3:4:  xLed"}));
}

TEST(FolderScanWalk, StopEndsTheWalk) {
  TTempDir dir;
  for (int i = 0; i < 20; ++i) dir.Write("f" + std::to_string(100 + i) + ".zeul", "x");
  std::atomic<bool> stop{false};
  TFolderWalk walk;
  walk.Folder = dir.Path();
  walk.FileTypes = "*.zeul";
  walk.Stop = &stop;
  int n = 0;
  walk.OnFile = [&](const std::string &) {
    // Set from inside the callback, so the walk has to look at the flag between two files;
    // otherwise 17 more reports would follow.
    if (++n == 3) stop = true;
  };
  walk.Run();
  EXPECT_EQ(n, 3);
}

// Files and folders the user may not read are skipped. Root reads them
// anyway, so as root the check runs again as the user "nobody".
TEST(FolderScanWalk, UnreadableFilesAndFoldersAreSkipped) {
  // Set by the rerun below: the child checks the tree its parent prepared and returns before
  // building one of its own.
  if (const char *tree = std::getenv("KOLVA_FOLDERSCAN_TREE")) {
    EXPECT_EQ(Walk(tree, "*.zeul"), (std::vector<std::string>{"ok.zeul"}));
    return;
  }
  TTempDir dir;
  dir.Write("ok.zeul", "x");
  dir.Write("secret.zeul", "x");
  dir.Write("closed/inner.zeul", "x");
  ::chmod(dir.File("secret.zeul").c_str(), 0);
  ::chmod(dir.File("closed").c_str(), 0);
  ::chmod(dir.Path().c_str(), 0755);
  if (::geteuid() != 0) {
    EXPECT_EQ(Walk(dir.Path(), "*.zeul"), (std::vector<std::string>{"ok.zeul"}));
  } else {
    if (!CanRunAsNobody()) GTEST_SKIP() << NobodyReason() << ": the files cannot be made unreadable";
    std::string output;
    // The name has to be that of this very test, since the child must enter it again and take the
    // branch at the top.
    EXPECT_EQ(RunSelfAsNobody("FolderScanWalk.UnreadableFilesAndFoldersAreSkipped",
                              {{"KOLVA_FOLDERSCAN_TREE", dir.Path()}}, &output),
              0)
        << output;
  }
  ::chmod(dir.File("closed").c_str(), 0755);
}
