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
const char *const GroupCaptions[] = {"variables", "constants", "types", "uses"};

QString Text(const std::string &s) { return QString::fromLatin1(s.data(), int(s.size())); }

void SetGroup(QTreeWidgetItem &item, int group) {
  item.setText(0, QString::fromLatin1(GroupCaptions[group]));
  item.setData(0, ExplorerGroupRole, group);
  item.setData(0, ExplorerElementRole, QVariant());
  item.setData(0, Qt::ForegroundRole, QVariant());
}

void SetElement(QTreeWidgetItem &item, const TElement &e, const std::string &text) {
  const QString t = Text(text);
  if (item.text(0) != t) item.setText(0, t);
  item.setData(0, ExplorerGroupRole, int(egNone));
  item.setData(0, ExplorerElementRole, QVariant::fromValue(quintptr(&e)));
  const int32_t colour = ExplorerNodeColour(e);
  item.setData(0, Qt::ForegroundRole, colour < 0 ? QVariant() : QVariant(QColor(QRgb(0xFF000000u | uint32_t(colour)))));
}

// The child at `index` of `parent`, added when missing.
QTreeWidgetItem *ChildAt(QTreeWidgetItem &parent, int index) {
  return index < parent.childCount() ? parent.child(index) : new QTreeWidgetItem(&parent);
}

void DeleteChildrenFrom(QTreeWidgetItem &parent, int first) {
  while (parent.childCount() > first) delete parent.takeChild(parent.childCount() - 1);
}

// The group nodes of a routine root, found among its first three children
// by their markers; a missing one is made at its usual place.
std::array<QTreeWidgetItem *, 3> Groups(QTreeWidgetItem &root) {
  std::array<QTreeWidgetItem *, 3> groups{};
  for (int i = 0; i < std::min(3, root.childCount()); ++i) {
    const int g = NodeGroup(root.child(i));
    if (g >= egVariables && g <= egTypes) groups[size_t(g)] = root.child(i);
  }
  int at = 0;
  for (int g = egVariables; g <= egTypes; ++g) {
    if (!groups[size_t(g)]) {
      groups[size_t(g)] = new QTreeWidgetItem();
      root.insertChild(at, groups[size_t(g)]);
      SetGroup(*groups[size_t(g)], g);
    }
    at = root.indexOfChild(groups[size_t(g)]) + 1;
  }
  return groups;
}

std::string ConstantText(const TElement &e) { return e.TypeText.empty() ? e.Name : e.Name + " = " + e.TypeText; }

}  // namespace

int NodeGroup(const QTreeWidgetItem *item) {
  if (!item) return egNone;
  const QVariant v = item->data(0, ExplorerGroupRole);
  return v.isValid() ? v.toInt() : int(egNone);
}

const TElement *NodeElement(const QTreeWidgetItem *item) {
  if (!item || NodeGroup(item) != egNone) return nullptr;
  return reinterpret_cast<const TElement *>(item->data(0, ExplorerElementRole).value<quintptr>());
}

int32_t ExplorerNodeColour(const TElement &e) {
  switch (e.Kind) {
    case ekFunction: return e.TypeText.empty() ? Navy : Maroon;
    case ekVariable: return e.Scope == esVarParameter ? Red : e.Scope == esParameter ? Purple : Blue;
    case ekConstant: return Fuchsia;
    default: return -1;
  }
}

void FillExplorerTree(QTreeWidget &tree, const TPascalParser30 &parser, TAutoCorrect &names, bool enableNames) {
  names.Clear();
  names.Enabled = enableNames;
  auto enrol = [&names](const std::string &name) { names.Add(LowerCase(name), name); };
  const bool updates = tree.updatesEnabled();
  tree.setUpdatesEnabled(false);

  if (tree.topLevelItemCount() == 0) {
    auto *uses = new QTreeWidgetItem(&tree);
    SetGroup(*uses, egUses);
  }
  QTreeWidgetItem &usesRoot = *tree.topLevelItem(0);
  const TElementList &routines = parser.RoutineList;
  const bool pascal = !routines.Empty() && routines[0] == parser.GlobalElement && routines[0]->Kind == ekProcedure;
  if (pascal && NodeGroup(&usesRoot) == egUses) {
    int i = 0;
    for (const auto &unit : parser.UsesList) {
      SetElement(*ChildAt(usesRoot, i++), *unit, unit->Name);
      enrol(unit->Name);
    }
    DeleteChildrenFrom(usesRoot, i);
  } else {
    DeleteChildrenFrom(usesRoot, 0);
  }

  int rootIndex = 1;
  for (const auto &routine : routines) {
    enrol(routine->Name);
    QTreeWidgetItem *root = rootIndex < tree.topLevelItemCount() ? tree.topLevelItem(rootIndex) : new QTreeWidgetItem(&tree);
    ++rootIndex;
    SetElement(*root, *routine, routine->Name);
    const std::array<QTreeWidgetItem *, 3> groups = Groups(*root);
    int used[3] = {0, 0, 0};
    for (const auto &child : routine->Children) {
      const TElement &c = *child;
      const int g = c.Kind == ekVariable ? egVariables : c.Kind == ekConstant ? egConstants : c.Kind == ekType ? egTypes : egNone;
      if (g == egNone) continue;
      QTreeWidgetItem *node = ChildAt(*groups[size_t(g)], used[g]++);
      SetElement(*node, c, g == egConstants ? ConstantText(c) : c.Name);
      enrol(c.Name);
      if (g != egTypes) {
        DeleteChildrenFrom(*node, 0);
        continue;
      }
      int member = 0;
      for (const auto &m : c.Children) SetElement(*ChildAt(*node, member++), *m, m->Name);
      DeleteChildrenFrom(*node, member);
    }
    for (int g : {egConstants, egTypes, egVariables}) {
      DeleteChildrenFrom(*groups[size_t(g)], used[g]);
      if (used[g] == 0) delete groups[size_t(g)];
    }
  }
  while (tree.topLevelItemCount() > rootIndex) delete tree.takeTopLevelItem(tree.topLevelItemCount() - 1);
  tree.setUpdatesEnabled(updates);
}

void FillLabelTree(QTreeWidget &tree, const TPascalParser30 &parser) {
  const bool updates = tree.updatesEnabled();
  tree.setUpdatesEnabled(false);
  tree.clear();
  QTreeWidgetItem *root = nullptr;
  for (const auto &label : parser.RoutineList) {
    QTreeWidgetItem *node = label->Kind == ekFunction || !root ? new QTreeWidgetItem(&tree) : new QTreeWidgetItem(root);
    if (label->Kind == ekFunction) root = node;
    SetElement(*node, *label, label->Name);
  }
  tree.setUpdatesEnabled(updates);
}

namespace {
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
    if (level == line.size()) continue;
    level = std::min(level, path.size());
    QTreeWidgetItem *node = level == 0 ? new QTreeWidgetItem(&tree) : new QTreeWidgetItem(path[level - 1]);
    node->setText(0, Text(line.substr(level)));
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
  std::function<void(QTreeWidgetItem &)> scan = [&](QTreeWidgetItem &item) {
    for (int i = 0; i < item.childCount() && !expanded; ++i) {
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
  PageControl3->addTab(HelpTab(), QStringLiteral("QHelp"));
  TreeView1 = new QTreeWidget(PageControl3);
  TreeView1->setObjectName(QStringLiteral("TreeView1"));
  TreeView1->setWhatsThis(QStringLiteral("Keyboard Shortcuts"));
  PageControl3->addTab(TreeView1, QStringLiteral("Keyboard"));
  PageControl3->widget(2)->setObjectName(QStringLiteral("TabSheet4"));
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
    if (FShown) ToggleFullExpansion(*FShown);
  });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] {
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
  HelpKeyword = item->text(0).toLatin1().toStdString();
  if (OnHelpKeyword) OnHelpKeyword(HelpKeyword);
}

bool TCeForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == TreeView2 && event->type() == QEvent::KeyPress && TreeView2->currentItem()) {
    HelpKeyword = TreeView2->currentItem()->text(0).toLatin1().toStdString();
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) ShowHelpForSelection();
  }
  return QWidget::eventFilter(watched, event);
}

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
  if (FShown && FShown->parentWidget() == Panel1) FShown->hide();
  FShown = tree;
  if (!tree) return;
  if (tree->parentWidget() != Panel1) tree->setParent(Panel1);
  FPanelLayout->removeWidget(tree);
  FPanelLayout->addWidget(tree);
  tree->show();
  tree->raise();
}
