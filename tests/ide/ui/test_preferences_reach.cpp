// What the Preferences show and where their settings arrive: the editor
// options dialog's labels and font size as the user meets them, and a new
// colour scheme in the history window without a restart.
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFontComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>

#include "PreferencesFixture.h"
#include "debugger/ui/HistoryWindow.h"
#include "editor/ui/ColorCombo.h"
#include "editor/ui/EditorOptions.h"
#include "editor/ui/KolvaLexer.h"

namespace fs = std::filesystem;

namespace {

class PreferencesReach : public PreferencesFixture {
protected:
  // "Open options &dialog..." on the Preferences' Editor page: `script` runs
  // on the shown "Editor Options" dialog, which then closes with OK.
  void EditorOptionsDialog(TfrmOptionsDlg &d, const std::function<void(TEditorOptionsDialog &)> &script) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      auto *dialog = qobject_cast<TEditorOptionsDialog *>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr) << "no Editor Options dialog";
      script(*dialog);
      ran = true;
      dialog->accept();
    });
    QTest::mouseClick(d.EditorOptionsButton, Qt::LeftButton);
    EXPECT_TRUE(ran);
  }
  TfrmHistory &History() { return *static_cast<TfrmHistory *>(StartupWindow("frmHistory")); }
  QDockWidget &HistoryDock() { return *Main->ToolWindow(QStringLiteral("frmHistory")); }
  int32_t HistoryColour(const char *attribute) {
    THighlighter &h = *History().Panel->Highlighter();
    return h.Attribute(h.AttributeIndex(attribute)).Foreground;
  }
  // The Colors page: `attribute` gets the foreground `colour` (a name of
  // the colour box).
  static void SetForeground(TfrmOptionsDlg &d, const char *attribute, const char *colour) {
    const auto found = d.AttributeList->findItems(attribute, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    d.AttributeList->setCurrentItem(found[0]);
    const int i = d.ForegroundCombo->findText(colour);
    ASSERT_GE(i, 0) << colour;
    d.ForegroundCombo->setCurrentIndex(i);
    emit d.ForegroundCombo->activated(i);
  }
};

}  // namespace

// "&Font:" shows its mnemonic (every label with one names the control it
// leads to); the 13-pixel font of a first start shows as 10 points and
// stays as it is until the user picks a size, which then shows as picked.
TEST_F(PreferencesReach, EditorOptionsLabelsShowTheirMnemonicsAndSizesAsSet) {
  Begin();
  const double firstSize = Dialog().EditorOptions.Font.pointSizeF();
  Run([&](TfrmOptionsDlg &d) {
    EditorOptionsDialog(d, [](TEditorOptionsDialog &dialog) {
      int mnemonics = 0;
      for (QLabel *label : dialog.findChildren<QLabel *>()) {
        const QString text = label->text();
        if (!text.contains('&') || text.contains(QStringLiteral("&&"))) continue;
        ++mnemonics;
        EXPECT_NE(label->buddy(), nullptr) << "\"" << text.toStdString() << "\" shows its \"&\"";
      }
      EXPECT_GE(mnemonics, 7);
      auto *font = dialog.findChild<QLabel *>(QStringLiteral("FontLabel"));
      ASSERT_NE(font, nullptr);
      EXPECT_EQ(font->buddy(), static_cast<QWidget *>(dialog.FontCombo));
      EXPECT_EQ(dialog.FontSize->text(), QStringLiteral("10"));
      QDir().mkpath(QStringLiteral(KOLVA_BINARY_DIR "/screenshots"));
      EXPECT_TRUE(dialog.grab().save(QStringLiteral(KOLVA_BINARY_DIR "/screenshots/editor_options.png")));
    });
  });
  EXPECT_EQ(Dialog().EditorOptions.Font.pointSizeF(), firstSize) << "an OK without a change changed the size";
  Run([&](TfrmOptionsDlg &d) {
    EditorOptionsDialog(d, [](TEditorOptionsDialog &dialog) { dialog.FontSize->setValue(12); });
  });
  EXPECT_EQ(Dialog().EditorOptions.Font.pointSizeF(), 12.0);
  EXPECT_EQ(Pages().EditorOptions.Font.pointSizeF(), 12.0);
  Run([&](TfrmOptionsDlg &d) {
    EditorOptionsDialog(d, [](TEditorOptionsDialog &dialog) {
      EXPECT_EQ(dialog.FontSize->text(), QStringLiteral("12"));
    });
  });
  EXPECT_EQ(Dialog().EditorOptions.Font.pointSizeF(), 12.0);
}

// The scheme the Preferences apply reaches the history window at once when
// it is shown, and at its next showing when it is hidden.
TEST_F(PreferencesReach, ANewColourSchemeReachesTheHistoryWindow) {
  fs::create_directories(ConfigDir());
  fs::copy_file(fs::path(KOLVA_DATA_DIR) / "defaults" / "kolvaDream.col", ConfigDir() + "kolvaDream.col",
                fs::copy_options::overwrite_existing);
  Begin();
  HistoryDock().show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return History().isVisible(); }));
  const int32_t before = HistoryColour("Comment");
  ASSERT_NE(before, 0xFF0000);
  // A new scheme with red comments, while the window is shown.
  Run([&](TfrmOptionsDlg &d) {
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("NewSchemeButton")), Qt::LeftButton);
    ASSERT_EQ(d.SchemeName(), "NewScheme1");
    SetForeground(d, "Comment", "Red");
  });
  ASSERT_TRUE(fs::exists(ConfigDir() + "NewScheme1.col"));
  EXPECT_EQ(History().SchemeFile, ConfigDir() + "NewScheme1.col");
  EXPECT_EQ(HistoryColour("Comment"), 0xFF0000) << "the shown history window kept the old scheme";

  // Green comments while the window is hidden: seen at its next showing.
  HistoryDock().hide();
  Run([&](TfrmOptionsDlg &d) { SetForeground(d, "Comment", "Green"); });
  HistoryDock().show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return History().isVisible(); }));
  EXPECT_EQ(HistoryColour("Comment"), 0x008000);
}
