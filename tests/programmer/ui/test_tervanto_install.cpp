// TERVANTO installed: `cmake --install` places the program beside kolvaIDE,
// its desktop entry (which validates) and the documents its About box
// names; the installed program runs unattended and registers its folder.
#include <QDir>
#include <QLabel>
#include <QUrl>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "QtTestSupport.h"
#include "TervantoRig.h"
#include "TreePaths.h"

namespace fs = std::filesystem;

TEST(TervantoInstall, ProgramDesktopEntryAndDocuments) {
  TTempDir prefix;
  std::string output;
  ASSERT_EQ(RunProgram({"cmake", "--install", TreeBinaryDir(), "--prefix", prefix.Path()}, &output), 0) << output;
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

// The About box names the documents installed with the program (the build
// tree holds the same copies beside its bin/), never the checkout or any
// other path of the machine that built it.
TEST(TervantoInstall, AboutNamesTheInstalledDocuments) {
  TTempDir prefix;
  std::string output;
  ASSERT_EQ(RunProgram({"cmake", "--install", TreeBinaryDir(), "--prefix", prefix.Path()}, &output), 0) << output;
  const std::string docs = fs::path(prefix.Path() + "/share/doc/kolva").lexically_normal().string();
  TAboutDocuments d = AboutDocuments(prefix.Path() + "/bin");
  EXPECT_EQ(d.Folder, docs);
  EXPECT_EQ(d.ProgrammerNotes, docs + "/TERVANTO.md");
  EXPECT_EQ(d.ToolSetNotes, docs + "/README.md");
  // A program without documents beside it names none.
  TTempDir bare;
  d = AboutDocuments(bare.File("bin"));
  EXPECT_EQ(d.Folder + d.ProgrammerNotes + d.ToolSetNotes, "");

  // The box of the program run from the build tree.
  TTervantoRig rig;
  const std::string built = fs::path(TreeBinaryDir() + "/share/doc/kolva").lexically_normal().string();
  // Each label says what its link names: local documents, no mail address
  // or web site (they used to be labelled "E-mail:" and "WEB:").
  const struct {
    const char *Name, *Label;
    std::string Path;
  } links[] = {{"TechnicalSupport", "Technical Support:", built + "/TERVANTO.md"},
               {"Toolsetnotes", "Tool set notes:", built + "/README.md"},
               {"Documentsfolder", "Documents folder:", built}};
  for (const auto &[name, label, path] : links) {
    SCOPED_TRACE(name);
    auto *caption = rig.W->Form_About->findChild<QLabel *>(QStringLiteral("Label_") + QString::fromLatin1(name));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QString::fromLatin1(label));
    auto *l = rig.W->Form_About->findChild<QLabel *>(QStringLiteral("Link_") + QString::fromLatin1(name));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->toolTip().toStdString(), path);
    EXPECT_TRUE(l->text().contains(QUrl::fromLocalFile(QString::fromStdString(path)).toString()))
        << l->text().toStdString();
    EXPECT_TRUE(fs::exists(path));
  }
  for (const QLabel *l : rig.W->Form_About->findChildren<QLabel *>())
    for (const char *text : {"E-mail", "WEB"}) EXPECT_FALSE(l->text().contains(QLatin1String(text))) << l->text().toStdString();
  EXPECT_EQ(ReadFileBytes(built + "/README.md"), ReadFileBytes(TreeSourceDir() + "/README.md"));
  const QString dir = QString::fromStdString(TreeBinaryDir() + "/screenshots");
  QDir().mkpath(dir);
  rig.W->Form_About->show();
  EXPECT_TRUE(rig.W->Form_About->grab().save(dir + "/tervanto_about_documents.png"));
}
