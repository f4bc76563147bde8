// TERVANTO installed: `cmake --install` places the program beside kolvaIDE,
// its desktop entry (which validates) and the documents its About box
// names; the installed program runs unattended and registers its folder.
#include <QLabel>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "QtTestSupport.h"
#include "TervantoRig.h"

namespace fs = std::filesystem;

TEST(TervantoInstall, ProgramDesktopEntryAndDocuments) {
  TTempDir prefix;
  std::string output;
  ASSERT_EQ(RunProgram({"cmake", "--install", KOLVA_BINARY_DIR, "--prefix", prefix.Path()}, &output), 0) << output;
  const std::string p = prefix.Path();
  for (const char *f : {"bin/TERVANTO", "bin/kolvaIDE", "share/applications/TERVANTO.desktop",
                        "share/doc/kolva/TERVANTO.md", "share/doc/kolva/README.md"})
    EXPECT_TRUE(fs::exists(p + "/" + f)) << f;
  EXPECT_EQ(::access((p + "/bin/TERVANTO").c_str(), X_OK), 0);
  const std::string desktop = ReadFileBytes(p + "/share/applications/TERVANTO.desktop");
  EXPECT_NE(desktop.find("Exec=TERVANTO\n"), std::string::npos);
  EXPECT_NE(desktop.find("Icon=kolvaIDE\n"), std::string::npos);  // the tool set's icon, installed with the IDE
  if (!FindProgram("desktop-file-validate").empty()) {
    EXPECT_EQ(RunProgram({"desktop-file-validate", p + "/share/applications/TERVANTO.desktop"}, &output), 0) << output;
    EXPECT_EQ(output, "") << "warnings";
  }

  // The installed program, unattended on the simulated programmer.
  TUserFoldersScope folders;
  const int status = RunProgram({p + "/bin/TERVANTO", "--batch", "--simulate=" + folders.Root() + "/chips", "-b", "-p",
                                 "pic16f84a"},
                                &output, {.Env = {{"QT_QPA_PLATFORM", "offscreen"}}, .TimeoutSeconds = 120});
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("Information: Device is Blank !"), std::string::npos) << output;
  TRegistry r;
  ASSERT_TRUE(r.OpenKey(ProgramFolderKey, false));
  EXPECT_EQ(fs::canonical(r.ReadString("@")), fs::canonical(p + "/bin"));
}

TEST(TervantoInstall, AboutNamesTheDocuments) {
  TTervantoRig rig;
  // Run from the build tree: the checkout's documents.
  const TAboutDocuments d = AboutDocuments();
  for (const std::string &f : {d.ProgrammerNotes, d.ToolSetNotes}) EXPECT_TRUE(fs::is_regular_file(f)) << f;
  EXPECT_TRUE(fs::is_directory(d.Folder));
  const std::pair<const char *, const char *> links[] = {
      {"Link_TechnicalSupport", "programmer/README.md"}, {"Link_Email", "README.md"}};
  for (const auto &[name, text] : links) {
    auto *l = rig.W->Form_About->findChild<QLabel *>(QString::fromLatin1(name));
    ASSERT_NE(l, nullptr) << name;
    EXPECT_TRUE(l->text().contains(QStringLiteral(">%1<").arg(QString::fromLatin1(text)))) << l->text().toStdString();
  }
  EXPECT_NE(rig.W->Form_About->findChild<QLabel *>("Link_WEB"), nullptr);
}
