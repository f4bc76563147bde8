// The code explorer: the tree of a page's code model and the explorer
// window TCeForm that shows the active page's tree beside two help trees.
//
// A page's tree (Pascal): a "uses" root with the used units, then one root
// per routine of the model ("main" first) with up to three groups in the
// order "variables", "constants", "types"; a type node holds the names
// declared inside the type. Empty groups are not shown. An assembly page's
// tree: one root per routine label with the local labels after it as its
// children.
//
// Every node is either a group (its marker in ExplorerGroupRole: 0 variables,
// 1 constants, 2 types, 3 uses) or shows an element of the model (pointer
// in ExplorerElementRole, group -1). FillExplorerTree reuses the nodes in
// place (so expansion, selection and scroll position survive re-parses) and
// rewrites every element pointer; it must run right after the model was
// replaced, before the old model is freed.
#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLineEdit;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class TElement;
class TPascalParser30;

enum TExplorerGroup : int { egVariables = 0, egConstants = 1, egTypes = 2, egUses = 3, egNone = -1 };
enum TExplorerRole : int { ExplorerGroupRole = Qt::UserRole + 1, ExplorerElementRole };

// Refills the tree from a new model in place: a node that shows the same
// text keeps its place, expansion and selection; only the texts and
// colours that changed and the nodes that came or went are told to the
// view, so a refill after an edit costs little more than a walk over the
// model.
void FillExplorerTree(QTreeWidget &tree, const TPascalParser30 &parser);
void FillLabelTree(QTreeWidget &tree, const TPascalParser30 &parser);
int NodeGroup(const QTreeWidgetItem *item);
const TElement *NodeElement(const QTreeWidgetItem *item);
// The text colour of an element node as 0xRRGGBB; -1 for the default.
int32_t ExplorerNodeColour(const TElement &element);

// The declared names of a page's code model for auto-correct: a word that
// equals one of them ignoring case takes its declared case. The names are
// every used unit, routine, variable, constant and type of the model; the
// last declaration of a name (units first, then each routine and what it
// declares, in order) gives its case. They are read from the model when a
// word is looked up, so a new model costs nothing here.
class TDeclaredNames {
public:
  bool Enabled = false;
  void SetModel(std::shared_ptr<const TPascalParser30> model);
  // The declared case of `word`; nothing when off, undeclared or already so.
  std::optional<std::string> Correction(const std::string &word) const;

private:
  std::shared_ptr<const TPascalParser30> FModel;
};

// The tree view text format: one line per node, one tab per level, CR LF.
std::string TreeText(const QTreeWidget &tree);
// Replaces the tree's nodes by those of a tree view text (tab-indented lines;
// a line indented deeper than one level below the one before hangs one
// level below it).
void LoadTreeText(QTreeWidget &tree, const std::string &text);

// Full Collapse/Expand: collapses the whole tree (Tag 0) when any node below
// a root is expanded, else expands it all (Tag 1). The tag lives in the
// tree's "Tag" property; a new page tree has -1.
void ToggleFullExpansion(QTreeWidget &tree);
int TreeTag(const QTreeWidget &tree);

// A new page tree: read-only, white, indent 19, Tag -1, no header.
QTreeWidget *NewExplorerTree(QWidget *parent);

// The dock "Code Explorer": the active page's tree (in Panel1), QHelp (the
// built-in routines of "built_in.txt" with a find box) and Keyboard (the
// shortcuts of "shortcuts.txt"). The help files are read once, at creation.
class TCeForm : public QWidget {
  Q_OBJECT
public:
  // `dataRoot`: the folder holding "built_in.txt" and "shortcuts.txt".
  explicit TCeForm(const std::string &dataRoot, QWidget *parent = nullptr);

  QTabWidget *PageControl3 = nullptr;
  QToolButton *SpeedButton1 = nullptr;  // Full Collapse/Expand
  QToolButton *SpeedButton2 = nullptr;  // Locate Declaration
  QToolButton *SpeedButton3 = nullptr;  // the main window's help action
  QWidget *Panel1 = nullptr;            // holds the shown page tree
  QLineEdit *Edit1 = nullptr;           // QHelp find box
  QTreeWidget *TreeView2 = nullptr;     // QHelp
  QTreeWidget *TreeView1 = nullptr;     // Keyboard
  std::string HelpKeyword;              // of the QHelp tree

  // Puts a page tree into Panel1 (nullptr: none shown).
  void ShowTree(QTreeWidget *tree);
  QTreeWidget *ShownTree() const { return FShown; }
  // Locate Declaration; the help system for a QHelp keyword.
  std::function<void()> OnLocateDeclaration;
  std::function<void(const std::string &keyword)> OnHelpKeyword;

  // The QHelp find: selects the first node (tree order, all levels) whose
  // text begins with `text` ignoring case; nothing for an empty text.
  void FindHelpNode(const QString &text);
  void ShowHelpForSelection();

protected:
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QWidget *CodeExplorerTab();
  QWidget *HelpTab();
  void LoadHelpTree(QTreeWidget &tree, const std::string &fileName, bool threeLevels);

  QVBoxLayout *FPanelLayout = nullptr;
  QPointer<QTreeWidget> FShown;
};
