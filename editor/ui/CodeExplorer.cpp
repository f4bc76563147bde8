/*
 * Shows a parsed code model as a tree, keeps that tree in step with new models, and builds the
 * explorer window around it. FillExplorerTree turns the model into lists of wanted nodes, and
 * SyncChildren edits the existing tree level by level until it matches, with TRoutineFill handling
 * what hangs below a routine. The nodes hold bare pointers into the model, so they are valid only
 * while the model they were last filled from lives. Correction searches a model for a word's
 * declared case. TCeForm hosts the page tree given to ShowTree and loads two help trees through
 * LoadTreeText.
 */
#include "CodeExplorer.h"

#include <QDockWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QStyle>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <array>
#include <vector>

#include "editor/PascalParser30.h"
#include "editor/unEditorTemplates.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace {

constexpr int32_t Maroon = 0x800000, Navy = 0x000080, Red = 0xFF0000, Purple = 0x800080, Blue = 0x0000FF,
                  Fuchsia = 0xFF00FF;
// Indexed by the TExplorerGroup values 0 to 3, so the order here must follow that enum.
const char *const GroupCaptions[] = {"variables", "constants", "types", "uses"};

QString Text(const std::string &s) { return QString::fromLatin1(s.data(), int(s.size())); }

// A node of a page's explorer tree. The group marker and the element live
// in plain members (the tree's model reads them through data()), so that
// pointing a node at the next model's element tells the view nothing: a
// refill notifies the view only of the texts and colours that changed and
// of the nodes that came or went, and the view lays itself out again only
// for those.
class TExplorerNode : public QTreeWidgetItem {
public:
  // A type of its own lets Node() and the free functions tell these nodes from plain
  // QTreeWidgetItems before they cast.
  static constexpr int NodeType = QTreeWidgetItem::UserType + 1;
  // A group node gets its caption here once; an element node starts blank and gets its text from
  // Show.
  explicit TExplorerNode(int group = egNone) : QTreeWidgetItem(NodeType), Group(group) {
    if (group != egNone) setText(0, QString::fromLatin1(GroupCaptions[group]));
  }
  const int Group;
  // Not owned. It dangles once the model is freed, so each refill has to set it again even where
  // the text is unchanged.
  const TElement *Element = nullptr;
  std::string Shown;    // the text as bytes (element nodes)
  int32_t Colour = -1;  // 0xRRGGBB; -1 the default

  QVariant data(int column, int role) const override {
    if (column == 0 && role == ExplorerGroupRole) return Group;
    // A node without an element answers with an invalid QVariant, which NodeElement turns back
    // into a null pointer.
    if (column == 0 && role == ExplorerElementRole)
      return Element ? QVariant::fromValue(quintptr(Element)) : QVariant();
    return QTreeWidgetItem::data(column, role);
  }
  // Points the node at `e` showing `text`.
  void Show(const TElement &e, const std::string &text) {
    // Set before and regardless of the comparisons below, because an equal text may still belong
    // to an element of the previous model.
    Element = &e;
    // Callers may pass this node's own Shown as the text; the comparison is then equal and the
    // string is not assigned to itself.
    if (Shown != text) {
      Shown = text;
      setText(0, Text(text));
    }
    // Checked apart from the text, since the colour can change while the name stays: a function
    // whose TypeText becomes non-empty goes from navy to maroon.
    const int32_t colour = ExplorerNodeColour(e);
    if (Colour != colour) {
      Colour = colour;
      // The OR adds full opacity, so navy 0x000080 becomes 0xFF000080. An invalid QVariant removes
      // the colour again and the view's default applies.
      setData(0, Qt::ForegroundRole, colour < 0 ? QVariant() : QVariant(QColor(QRgb(0xFF000000u | uint32_t(colour)))));
    }
  }
};

// Returns null for a null item or one of another type, so the cast is done only on real
// TExplorerNodes.
TExplorerNode *Node(QTreeWidgetItem *item) {
  return item && item->type() == TExplorerNode::NodeType ? static_cast<TExplorerNode *>(item) : nullptr;
}

// One node a level of the tree should show: an element, shown by its name
// or, for a constant, by its name and value.
struct TWant {
  const TElement *Element;
  bool Constant = false;
};

// Compares piece by piece, so no string is built for an unchanged node. Name "Max" with TypeText
// "10" needs 3 + 3 + 2 = 8 bytes, then "Max", " = " and "10" at offsets 0, 3 and 6. The size test
// comes first and keeps the later offsets within the string.
bool ShowsAlready(const std::string &shown, const TWant &want) {
  const TElement &e = *want.Element;
  if (!want.Constant || e.TypeText.empty()) return shown == e.Name;
  return shown.size() == e.Name.size() + 3 + e.TypeText.size() && shown.compare(0, e.Name.size(), e.Name) == 0 &&
         shown.compare(e.Name.size(), 3, " = ") == 0 && shown.compare(e.Name.size() + 3, std::string::npos, e.TypeText) == 0;
}

void Show(TExplorerNode &node, const TWant &want) {
  const TElement &e = *want.Element;
  if (ShowsAlready(node.Shown, want)) {
    // The text is right already, but the call is still needed to move the element pointer to the
    // new model and to check the colour.
    node.Show(e, node.Shown);
  } else {
    node.Show(e, want.Constant && !e.TypeText.empty() ? e.Name + " = " + e.TypeText : e.Name);
  }
}

// Removes `count` children of `parent` from `at` on (one notice for top
// level nodes and for all of a node's children).
void RemoveChildren(QTreeWidget &tree, QTreeWidgetItem &parent, int at, int count) {
  if (count <= 0) return;
  if (&parent == tree.invisibleRootItem()) {
    tree.model()->removeRows(at, count);
  } else if (at == 0 && count == parent.childCount()) {
    // takeChildren hands over ownership of the detached nodes, so they must be deleted here.
    qDeleteAll(parent.takeChildren());
  } else {
    // Runs from the last to the first so that the indexes still to be removed do not shift.
    for (int i = at + count - 1; i >= at; --i) delete parent.takeChild(i);
  }
}

// Makes the children of `parent` from `first` on show `want` in order. The
// nodes of the front and the back that show their element already stay in
// place, those between are reused in order, and what is left over is
// removed or added as one range (new nodes are filled before they join the
// tree). `fill` fills a node's own children.
template <class Fill>
void SyncChildren(QTreeWidget &tree, QTreeWidgetItem &parent, int first, const std::vector<TWant> &want, Fill &&fill) {
  // Positions below count from `first`, which lets the caller protect leading children, such as
  // the uses root at 0. The children from `first` on must all be TExplorerNodes, because the
  // result of at() is dereferenced unchecked.
  const int have = parent.childCount() - first, n = int(want.size());
  auto at = [&](int i) { return Node(parent.child(first + i)); };
  int front = 0;
  while (front < have && front < n && ShowsAlready(at(front)->Shown, want[size_t(front)])) ++front;
  int back = 0;
  // Both limits subtract the front, so no node or wanted entry is counted in both runs when names
  // repeat.
  while (back < have - front && back < n - front && ShowsAlready(at(have - 1 - back)->Shown, want[size_t(n - 1 - back)]))
    ++back;
  // Example: shown A B C D, wanted A X D. Front and back are 1 each, the old middle is 2 and the
  // new middle 1, so B is reused as X and C is removed.
  const int oldMiddle = have - front - back, newMiddle = n - front - back;
  const int reused = std::min(oldMiddle, newMiddle);
  // The front and the back show their elements already.
  auto keep = [&](TExplorerNode &node, int wanted) {
    // Even a node that stays needs its pointer renewed, and its children may have changed although
    // its own text did not.
    node.Show(*want[size_t(wanted)].Element, node.Shown);
    fill(node, *want[size_t(wanted)].Element);
  };
  auto show = [&](TExplorerNode &node, int wanted) {
    Show(node, want[size_t(wanted)]);
    fill(node, *want[size_t(wanted)].Element);
  };
  for (int i = 0; i < front; ++i) keep(*at(i), i);
  for (int i = front; i < front + reused; ++i) show(*at(i), i);
  // The back nodes are addressed by their old positions, so this loop must run before anything is
  // removed or inserted.
  for (int i = 0; i < back; ++i) keep(*at(have - back + i), n - back + i);
  // At most one of this removal and the insertion below does anything, as `reused` equals the
  // smaller of the two middles.
  RemoveChildren(tree, parent, first + front + reused, oldMiddle - reused);
  if (newMiddle > reused) {
    QList<QTreeWidgetItem *> added;
    added.reserve(newMiddle - reused);
    // Example: shown A D, wanted A B C D. Nothing is reused, and B and C are built detached and
    // inserted together at first + 1.
    for (int i = front + reused; i < front + newMiddle; ++i) {
      auto *node = new TExplorerNode();
      show(*node, i);
      added.append(node);
    }
    parent.insertChildren(first + front + reused, added);
  }
}

// The `fill` for leaf nodes: whatever children a reused node still has are deleted.
void NoChildren(TExplorerNode &node, const TElement &) {
  if (node.childCount() > 0) qDeleteAll(node.takeChildren());
}

// Also serves as a filter: kinds that belong in no group, such as functions and procedures, give
// egNone and are passed over by the callers.
int GroupOf(const TElement &e) {
  switch (e.Kind) {
    case ekVariable: return egVariables;
    case ekConstant: return egConstants;
    case ekType: return egTypes;
    default: return egNone;
  }
}

// The three groups of a routine's node: "variables", "constants", "types"
// in this order, each shown only when it has nodes; a type's node holds
// the names declared inside the type.
class TRoutineFill {
public:
  explicit TRoutineFill(QTreeWidget &tree) : FTree(tree) {}

  void operator()(TExplorerNode &root, const TElement &routine) {
    // The lists are members so that their memory is reused from one routine to the next; they must
    // be emptied first or the previous routine's names would show here.
    for (auto &list : FWant) list.clear();
    for (const auto &child : routine.Children)
      if (const int g = GroupOf(*child); g != egNone) FWant[size_t(g)].push_back({child.get(), g == egConstants});
    std::array<TExplorerNode *, 3> groups{};
    // Collects the existing group nodes by their marker and deletes anything else, including a
    // second node of the same group. Going backwards keeps the remaining indexes right while
    // children are taken out.
    for (int i = root.childCount() - 1; i >= 0; --i) {
      TExplorerNode *node = Node(root.child(i));
      if (node && node->Group >= egVariables && node->Group <= egTypes && !groups[size_t(node->Group)])
        groups[size_t(node->Group)] = node;
      else
        delete root.takeChild(i);
    }
    // The child index at which the current group belongs, counting only the groups that are shown.
    // If variables and types exist and constants are new, variables moves it to 1, constants is
    // inserted at 1, and types ends up at 2.
    int place = 0;
    for (int g = egVariables; g <= egTypes; ++g) {
      TExplorerNode *group = groups[size_t(g)];
      const std::vector<TWant> &want = FWant[size_t(g)];
      if (want.empty()) {
        // The item's destructor takes it out of its parent, so the later positions stay right; for
        // a group that did not exist this deletes null, which does nothing.
        delete group;
        continue;
      }
      if (group) {
        Sync(*group, want, g);
      } else {
        group = new TExplorerNode(g);
        // Filled while still detached, so the tree receives the group with its children in one
        // insertion.
        Sync(*group, want, g);
        root.insertChild(place, group);
      }
      ++place;
    }
  }

private:
  void Sync(TExplorerNode &group, const std::vector<TWant> &want, int g) {
    if (g != egTypes) return SyncChildren(FTree, group, 0, want, NoChildren);
    // Only types have a further level. One FMembers buffer is enough for all of them, because each
    // type's list is used up by the inner call, which does not come back here, before the next
    // type refills it.
    SyncChildren(FTree, group, 0, want, [this](TExplorerNode &type, const TElement &e) {
      FMembers.clear();
      for (const auto &m : e.Children) FMembers.push_back({m.get()});
      SyncChildren(FTree, type, 0, FMembers, NoChildren);
    });
  }

  QTreeWidget &FTree;
  // Indexed by egVariables, egConstants and egTypes, that is 0 to 2.
  std::array<std::vector<TWant>, 3> FWant;
  std::vector<TWant> FMembers;
};

// Whether the model is a Pascal unit's (its first routine is the global
// element): only then are its used units shown and declared.
bool PascalModel(const TPascalParser30 &parser) {
  const TElementList &routines = parser.RoutineList;
  // The emptiness test has to come first, since the other two read the first routine.
  return !routines.Empty() && routines[0] == parser.GlobalElement && routines[0]->Kind == ekProcedure;
}

}  // namespace

int NodeGroup(const QTreeWidgetItem *item) {
  if (!item) return egNone;
  if (item->type() == TExplorerNode::NodeType) return static_cast<const TExplorerNode *>(item)->Group;
  // Items of other types are asked through the role. The validity test matters because a missing
  // value would convert to 0, which is egVariables.
  const QVariant v = item->data(0, ExplorerGroupRole);
  return v.isValid() ? v.toInt() : int(egNone);
}

// Gives null for a null item, a group node or a node without an element. The pointer is usable
// only while the model that filled the tree is alive.
const TElement *NodeElement(const QTreeWidgetItem *item) {
  if (!item || NodeGroup(item) != egNone) return nullptr;
  if (item->type() == TExplorerNode::NodeType) return static_cast<const TExplorerNode *>(item)->Element;
  return reinterpret_cast<const TElement *>(item->data(0, ExplorerElementRole).value<quintptr>());
}

int32_t ExplorerNodeColour(const TElement &e) {
  switch (e.Kind) {
    case ekFunction: return e.TypeText.empty() ? Navy : Maroon;
    // The scope decides for variables: var parameters are red, other parameters purple, and the
    // rest blue.
    case ekVariable: return e.Scope == esVarParameter ? Red : e.Scope == esParameter ? Purple : Blue;
    case ekConstant: return Fuchsia;
    default: return -1;
  }
}

void FillExplorerTree(QTreeWidget &tree, const TPascalParser30 &parser) {
  // The earlier state is restored at the end, so a caller that had already switched updates off
  // keeps them off.
  const bool updates = tree.updatesEnabled();
  tree.setUpdatesEnabled(false);
  // A tree of another kind (a label tree before the page's file became a
  // Pascal unit) starts anew.
  TExplorerNode *usesRoot = tree.topLevelItemCount() > 0 ? Node(tree.topLevelItem(0)) : nullptr;
  // The first node of a label tree is a TExplorerNode too, but its group is egNone, so the group
  // has to be tested as well as the type.
  if (tree.topLevelItemCount() > 0 && (!usesRoot || usesRoot->Group != egUses)) {
    tree.clear();
    // clear() has deleted the node, so the pointer must be reset for a new root to be made below.
    usesRoot = nullptr;
  }
  if (!usesRoot) {
    usesRoot = new TExplorerNode(egUses);
    tree.addTopLevelItem(usesRoot);
  }
  std::vector<TWant> want;
  // For any other model the list stays empty: the uses root remains and loses its children.
  if (PascalModel(parser)) {
    want.reserve(size_t(parser.UsesList.Count()));
    for (const auto &unit : parser.UsesList) want.push_back({unit.get()});
  }
  SyncChildren(tree, *usesRoot, 0, want, NoChildren);
  want.clear();
  want.reserve(size_t(parser.RoutineList.Count()));
  for (const auto &routine : parser.RoutineList) want.push_back({routine.get()});
  // Starts at 1 to leave the uses root alone. The invisible root stands for the top level, so
  // routines go through the same code as nested nodes.
  SyncChildren(tree, *tree.invisibleRootItem(), 1, want, TRoutineFill(tree));
  tree.setUpdatesEnabled(updates);
}

// Unlike FillExplorerTree this rebuilds the tree from nothing, so expansion and selection are lost
// on each call.
void FillLabelTree(QTreeWidget &tree, const TPascalParser30 &parser) {
  const bool updates = tree.updatesEnabled();
  tree.setUpdatesEnabled(false);
  tree.clear();
  QList<QTreeWidgetItem *> roots;
  TExplorerNode *root = nullptr;
  for (const auto &label : parser.RoutineList) {
    auto *node = new TExplorerNode();
    node->Show(*label, label->Name);
    // An ekFunction label opens a new root that collects the labels after it. Labels before the
    // first such one have no root to join and become roots themselves, without collecting
    // children.
    if (label->Kind == ekFunction || !root) {
      roots.append(node);
      if (label->Kind == ekFunction) root = node;
    } else {
      root->addChild(node);
    }
  }
  tree.addTopLevelItems(roots);
  tree.setUpdatesEnabled(updates);
}

void TDeclaredNames::SetModel(std::shared_ptr<const TPascalParser30> model) { FModel = std::move(model); }

std::optional<std::string> TDeclaredNames::Correction(const std::string &word) const {
  if (!Enabled || !FModel || word.empty()) return std::nullopt;
  // The declarations from the last to the first: the last one of a name
  // wins, as when each declaration replaces the one before.
  const TPascalParser30 &model = *FModel;
  // Points into the model, which FModel keeps alive for the whole search; the name is copied only
  // on return.
  const std::string *found = nullptr;
  auto look = [&](const TElement &e) {
    // Because the search runs backwards, the first match is the last declaration, and later
    // matches are ignored.
    if (!found && SameText(e.Name, word)) found = &e.Name;
  };
  const TElementList &routines = model.RoutineList;
  for (int r = routines.Count() - 1; r >= 0 && !found; --r) {
    const TElement &routine = *routines[r];
    // Children are looked at before their routine, since in declaration order they follow it.
    // Names declared inside a type are not searched.
    for (int c = routine.Children.Count() - 1; c >= 0 && !found; --c)
      if (GroupOf(*routine.Children[c]) != egNone) look(*routine.Children[c]);
    look(routine);
  }
  if (PascalModel(model))
    for (int u = model.UsesList.Count() - 1; u >= 0 && !found; --u) look(*model.UsesList[u]);
  // With "Count" declared, "count" gives "Count" while "Count" itself gives nothing, so the caller
  // is not asked to replace a word by itself.
  if (!found || *found == word) return std::nullopt;
  return *found;
}

namespace {
// Writes a node before its children, the order LoadTreeText needs to rebuild the levels from the
// tabs alone.
void AppendTreeText(const QTreeWidgetItem &item, int level, std::string &out) {
  out += std::string(size_t(level), '\t') + item.text(0).toLatin1().toStdString() + "\r\n";
  for (int i = 0; i < item.childCount(); ++i) AppendTreeText(*item.child(i), level + 1, out);
}
}  // namespace

std::string TreeText(const QTreeWidget &tree) {
  std::string out;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) AppendTreeText(*tree.topLevelItem(i), 0, out);
  return out;
}

void LoadTreeText(QTreeWidget &tree, const std::string &text) {
  tree.clear();
  std::vector<QTreeWidgetItem *> path;  // the last node of each level
  for (const std::string &line : SplitLines(text)) {
    size_t level = 0;
    while (level < line.size() && line[level] == '\t') ++level;
    // Lines that are empty or hold only tabs make no node and leave the path as it was.
    if (level == line.size()) continue;
    // After a root line the path holds one node, so a line with three tabs is taken as level 1. A
    // first line with tabs becomes a root, as the path is still empty.
    level = std::min(level, path.size());
    QTreeWidgetItem *node = level == 0 ? new QTreeWidgetItem(&tree) : new QTreeWidgetItem(path[level - 1]);
    node->setText(0, Text(line.substr(level)));
    // Drops the deeper levels of the previous branch, so that the next line cannot hang below a
    // node that is already finished.
    path.resize(level);
    path.push_back(node);
  }
}

int TreeTag(const QTreeWidget &tree) {
  const QVariant tag = tree.property("Tag");
  return tag.isValid() ? tag.toInt() : -1;
}

void ToggleFullExpansion(QTreeWidget &tree) {
  bool expanded = false;
  // A std::function, because the lambda has to call itself. The scan stops as soon as one expanded
  // node is found.
  std::function<void(QTreeWidgetItem &)> scan = [&](QTreeWidgetItem &item) {
    for (int i = 0; i < item.childCount() && !expanded; ++i) {
      // Nodes without children do not count, and the roots are not tested themselves: a tree with
      // only its roots open is expanded fully rather than collapsed.
      expanded = item.child(i)->isExpanded() && item.child(i)->childCount() > 0;
      scan(*item.child(i));
    }
  };
  for (int i = 0; i < tree.topLevelItemCount() && !expanded; ++i) scan(*tree.topLevelItem(i));
  if (expanded) {
    tree.collapseAll();
    tree.setProperty("Tag", 0);
  } else {
    tree.expandAll();
    tree.setProperty("Tag", 1);
  }
}

QTreeWidget *NewExplorerTree(QWidget *parent) {
  auto *tree = new QTreeWidget(parent);
  tree->setObjectName(QStringLiteral("TreeView1"));
  tree->setHeaderHidden(true);
  tree->setColumnCount(1);
  tree->setIndentation(19);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setExpandsOnDoubleClick(false);
  tree->setProperty("Tag", -1);
  QPalette palette = tree->palette();
  // White is set explicitly so that the element colours appear on the same background under any
  // palette.
  palette.setColor(QPalette::Base, Qt::white);
  tree->setPalette(palette);
  return tree;
}

// ---------------------------------------------------------------- TCeForm

TCeForm::TCeForm(const std::string &dataRoot, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CeForm"));
  setWindowTitle(QStringLiteral("Code Explorer"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  PageControl3 = new QTabWidget(this);
  PageControl3->setObjectName(QStringLiteral("PageControl3"));
  PageControl3->setDocumentMode(true);
  layout->addWidget(PageControl3);
  PageControl3->addTab(CodeExplorerTab(), QStringLiteral("Code Explorer"));
  // HelpTab creates TreeView2, so it must run before the help file is loaded into that tree below.
  PageControl3->addTab(HelpTab(), QStringLiteral("QHelp"));
  TreeView1 = new QTreeWidget(PageControl3);
  TreeView1->setObjectName(QStringLiteral("TreeView1"));
  TreeView1->setWhatsThis(QStringLiteral("Keyboard Shortcuts"));
  TreeView1->setProperty("helpKeyword", QStringLiteral("Keyboard Shortcuts"));  // F1 shows that topic
  PageControl3->addTab(TreeView1, QStringLiteral("Keyboard"));
  PageControl3->widget(2)->setObjectName(QStringLiteral("TabSheet4"));
  // "data" becomes "data/", while an empty root stays empty, so the file names are then relative
  // to the current directory instead of the file system's root.
  const std::string folder = dataRoot.empty() || dataRoot.back() == '/' ? dataRoot : dataRoot + "/";
  LoadHelpTree(*TreeView1, folder + "shortcuts.txt", false);
  LoadHelpTree(*TreeView2, folder + "built_in.txt", true);
}

QWidget *TCeForm::CodeExplorerTab() {
  auto *tab = new QWidget(this);
  tab->setObjectName(QStringLiteral("tsCodeExplorer"));
  auto *layout = new QVBoxLayout(tab);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  auto *bar = new QHBoxLayout();
  bar->setContentsMargins(2, 2, 2, 0);
  auto button = [&](const char *name, const char *hint, QStyle::StandardPixmap icon) {
    auto *b = new QToolButton(tab);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(QString::fromLatin1(hint));
    b->setAutoRaise(true);
    b->setIcon(style()->standardIcon(icon));
    bar->addWidget(b);
    return b;
  };
  SpeedButton1 = button("SpeedButton1", "Full Collapse/Expand", QStyle::SP_TitleBarUnshadeButton);
  SpeedButton2 = button("SpeedButton2", "Locate Declaration", QStyle::SP_ArrowRight);
  SpeedButton3 = button("SpeedButton3", "Help", QStyle::SP_DialogHelpButton);
  bar->addStretch(1);
  layout->addLayout(bar);
  Panel1 = new QWidget(tab);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  FPanelLayout = new QVBoxLayout(Panel1);
  FPanelLayout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Panel1, 1);
  connect(SpeedButton1, &QToolButton::clicked, this, [this] {
    // FShown is a QPointer and turns null when the page's tree is destroyed, so a click after that
    // does nothing.
    if (FShown) ToggleFullExpansion(*FShown);
  });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] {
    // The callback is tested at the click, so it may be set after the window is built or not at
    // all.
    if (OnLocateDeclaration) OnLocateDeclaration();
  });
  return tab;
}

QWidget *TCeForm::HelpTab() {
  auto *tab = new QWidget(this);
  tab->setObjectName(QStringLiteral("TabSheet6"));
  auto *layout = new QVBoxLayout(tab);
  layout->setContentsMargins(0, 2, 0, 0);
  layout->setSpacing(2);
  auto *row = new QHBoxLayout();
  row->setContentsMargins(4, 0, 4, 0);
  auto *label = new QLabel(QStringLiteral("Find:"), tab);
  Edit1 = new QLineEdit(tab);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  label->setBuddy(Edit1);
  row->addWidget(label);
  row->addWidget(Edit1, 1);
  layout->addLayout(row);
  TreeView2 = new QTreeWidget(tab);
  TreeView2->setObjectName(QStringLiteral("TreeView2"));
  layout->addWidget(TreeView2, 1);
  connect(Edit1, &QLineEdit::textChanged, this, &TCeForm::FindHelpNode);
  connect(Edit1, &QLineEdit::returnPressed, this, [this] {
    // The current item can outlast a search that found nothing, because FindHelpNode clears only
    // the selection. Testing the selection keeps Enter from opening the result of an earlier
    // search.
    if (TreeView2->currentItem() && TreeView2->currentItem()->isSelected()) ShowHelpForSelection();
  });
  connect(TreeView2, &QTreeWidget::itemDoubleClicked, this, [this] { ShowHelpForSelection(); });
  TreeView2->installEventFilter(this);
  return tab;
}

void TCeForm::LoadHelpTree(QTreeWidget &tree, const std::string &fileName, bool threeLevels) {
  tree.setHeaderHidden(true);
  tree.setRootIsDecorated(false);
  // No expand buttons: the trees stay open; long lines scroll sideways.
  tree.setStyleSheet(QStringLiteral("QTreeView::branch { image: none; border-image: none; }"));
  tree.header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree.header()->setStretchLastSection(false);
  tree.setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree.setSelectionMode(QAbstractItemView::SingleSelection);
  std::string text;
  // A file that cannot be read gives an empty tree; no error is reported.
  if (!ReadWholeFile(fileName, text)) text.clear();
  LoadTreeText(tree, text);
  // Level 0 bold, level 1 navy, level 2 maroon.
  std::function<void(QTreeWidgetItem &, int)> style = [&](QTreeWidgetItem &item, int level) {
    if (level == 0) {
      QFont f = tree.font();
      f.setBold(true);
      item.setFont(0, f);
    } else if (level == 1 || threeLevels) {
      item.setForeground(0, QColor(QRgb(0xFF000000u | uint32_t(level == 1 ? Navy : Maroon))));
    }
    for (int i = 0; i < item.childCount(); ++i) style(*item.child(i), level + 1);
  };
  for (int i = 0; i < tree.topLevelItemCount(); ++i) style(*tree.topLevelItem(i), 0);
  tree.expandAll();
  // The help trees stay expanded.
  tree.setItemsExpandable(false);
  if (tree.topLevelItemCount() > 0) tree.scrollToItem(tree.topLevelItem(0));
}

void TCeForm::FindHelpNode(const QString &text) {
  // Done before the empty test, so that clearing the find box also removes the old match.
  TreeView2->clearSelection();
  if (text.isEmpty()) return;
  const QString key = text.toLower();
  for (QTreeWidgetItemIterator it(TreeView2); *it; ++it)
    if ((*it)->text(0).toLower().startsWith(key)) {
      TreeView2->setCurrentItem(*it);
      (*it)->setSelected(true);
      TreeView2->scrollToItem(*it);
      return;
    }
}

void TCeForm::ShowHelpForSelection() {
  QTreeWidgetItem *item = TreeView2->currentItem();
  if (!item) return;
  // Stored before the callback runs, so HelpKeyword already holds the new value there and is also
  // kept when no callback is set.
  HelpKeyword = item->text(0).toLatin1().toStdString();
  if (OnHelpKeyword) OnHelpKeyword(HelpKeyword);
}

bool TCeForm::eventFilter(QObject *watched, QEvent *event) {
  // The filter sees a key before the tree does, so the keyword recorded here belongs to the node
  // that was current before the key takes effect.
  if (watched == TreeView2 && event->type() == QEvent::KeyPress && TreeView2->currentItem()) {
    HelpKeyword = TreeView2->currentItem()->text(0).toLatin1().toStdString();
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) ShowHelpForSelection();
  }
  // The base class lets the event through, so the tree still handles arrow keys and the rest
  // itself.
  return QWidget::eventFilter(watched, event);
}

// Reacts when the window is given a new parent, so no dock needs to exist at construction; under
// any other parent the cast gives null and nothing is set.
bool TCeForm::event(QEvent *event) {
  // In its dock: docks only at the left and right edges.
  if (event->type() == QEvent::ParentChange)
    if (auto *dock = qobject_cast<QDockWidget *>(parentWidget()))
      dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  return QWidget::event(event);
}

void TCeForm::ShowTree(QTreeWidget *tree) {
  if (FShown == tree) {
    if (tree) tree->show();
    return;
  }
  // A tree that has meanwhile been moved to another parent is left visible there.
  if (FShown && FShown->parentWidget() == Panel1) FShown->hide();
  FShown = tree;
  if (!tree) return;
  // setParent hides the widget, which is one reason for the show() below, and makes Panel1 the
  // owner that deletes the tree.
  if (tree->parentWidget() != Panel1) tree->setParent(Panel1);
  // A tree shown earlier is still in the layout, only hidden, so it is taken out first to avoid
  // adding it twice.
  FPanelLayout->removeWidget(tree);
  FPanelLayout->addWidget(tree);
  tree->show();
  tree->raise();
}
