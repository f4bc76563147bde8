/*
 * Builds the Qt side of the PIC programmer's user interface: message boxes, a clickable panel bar,
 * the device form and several small dialogs. The device form mirrors a control model: Build makes
 * its widgets through Make, widget signals and filtered keys hand the user's actions to the model,
 * and the model's OnChanged callback comes back through Update. The model therefore holds the
 * state and the widgets show it, tied together by control name. The dialogs are simpler: they copy
 * values into their widgets, and the caller or an OK handler takes them out again.
 */
#include "TervantoWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/TRegistry.h"
#include "platform/UserFolders.h"
#include "TervantoFormLayout.h"
#include "platform/StrUtils.h"
#include "programmer/unLibusbDriver.h"

namespace {

// Bytes are read in the system's local 8-bit encoding, and going through c_str() ends the text at
// its first NUL.
QString Q(const std::string &s) { return QString::fromLocal8Bit(s.c_str()); }
// The grid along a form's top: four title and value pairs, then a column
// that takes what is left.
constexpr int InfoColumns = 9;
// Scroll boxes come as GroupBox controls told apart by name. rfind with position 0 tests the
// prefix alone, and the match is case-sensitive, unlike the parent lookup in Build.
bool IsScrollBox(const TControl &c) { return c.Kind == TControlKind::GroupBox && c.Name.rfind("ScrollBox_", 0) == 0; }
// Captions with CR LF (two-line buttons) as Qt writes them.
QString Caption(const std::string &s) {
  // Only the CR LF pair is replaced; a lone CR or LF passes through unchanged.
  QString t = Q(s);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return t;
}

}  // namespace

// Draws on a transparent 40 by 40 pixmap, so the picture can lie on any background. A QPixmap
// needs the application object to exist before this is called.
QPixmap UsbPicture(bool connected) {
  QPixmap pm(40, 40);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor body = connected ? QColor(40, 150, 60) : QColor(150, 150, 150);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(body);
  p.drawRoundedRect(8, 14, 24, 18, 3, 3);
  p.setBrush(QColor(220, 220, 220));
  p.drawRect(13, 4, 14, 10);
  p.setBrush(Qt::black);
  p.drawRect(16, 7, 3, 3);
  p.drawRect(21, 7, 3, 3);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(8);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(8, 14, 24, 18), Qt::AlignCenter, QStringLiteral("USB"));
  // The red stroke is drawn last so that it crosses out the body, the plug and the text.
  if (!connected) {
    p.setPen(QPen(QColor(200, 0, 0), 3));
    p.drawLine(6, 36, 34, 6);
  }
  return pm;
}

namespace {
// Paints the bar as one solid block in place of the style's look, with text that changes colour
// where the edge of the bar passes through it. Range, value and text format stay those of
// QProgressBar.
class TGauge : public QProgressBar {
public:
  using QProgressBar::QProgressBar;

protected:
  void paintEvent(QPaintEvent *) override {
    const QColor bar(0, 0, 128), track = palette().color(QPalette::Button);
    QPainter p(this);
    p.fillRect(rect(), track);
    p.setPen(Qt::gray);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    // The sums are 64-bit because value times width can pass the int range. With a range of 0 to
    // 200, a value of 50 and 400 inner pixels, done is 50 * 400 / 200 = 100. A range without
    // extent gives 0 and avoids the division by zero.
    const qint64 span = qint64(maximum()) - minimum();
    const qint64 done = span > 0 ? (qint64(value()) - minimum()) * inner.width() / span : 0;
    QRect filled = inner;
    // The clamp matters at the low end too: a QProgressBar that has been reset holds a value below
    // its minimum, which would make the width negative.
    filled.setWidth(int(std::clamp<qint64>(done, 0, inner.width())));
    p.fillRect(filled, bar);
    if (!isTextVisible()) return;
    // QRect::right() is left + width - 1, so the unfilled part begins one pixel after it. With
    // nothing filled, right() is left - 1 and this part is the whole inner area.
    const QRect empty(filled.right() + 1, inner.top(), inner.right() - filled.right(), inner.height());
    // The same text is drawn twice at the same place, each time clipped to one part: in the
    // track's colour over the bar and in the bar's colour over the track. A letter on the edge is
    // split between the two and stays readable.
    for (const auto &[part, colour] : {std::pair{filled, track}, std::pair{empty, bar}}) {
      p.setClipRect(part);
      p.setPen(colour);
      p.drawText(inner, Qt::AlignCenter, text());
    }
  }
};

// The device list's lines: white background, the entry's colour.
class TDeviceListDelegate : public QStyledItemDelegate {
public:
  TDeviceListDelegate(const std::vector<TDeviceListEntry> &list, QObject *parent)
      : QStyledItemDelegate(parent), FList(list) {}
  // Paints the whole line itself and does not call the base class, so the style's selection
  // highlight and focus frame do not appear.
  void paint(QPainter *p, const QStyleOptionViewItem &o, const QModelIndex &index) const override {
    p->fillRect(o.rect, Qt::white);
    const int row = index.row();
    // The view's row is also the index into FList. A row with no entry, as when the view and the
    // vector differ in length for a moment, counts as state 2 and is drawn navy.
    const int state = row >= 0 && size_t(row) < FList.size() ? FList[size_t(row)].State : 2;
    const QColor colour = state == 0 ? Qt::gray : state == 1 ? Qt::red : QColor(0, 0, 128);
    p->setPen(colour);
    QFont f = o.font;
    // Bold type is the one sign of selection, since the background is white for selected lines as
    // well.
    if (o.state & QStyle::State_Selected) f.setBold(true);
    p->setFont(f);
    p->drawText(o.rect.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
  }

private:
  // A reference, not a copy: a repaint picks up changed states without telling the delegate, and
  // the vector must outlive it.
  const std::vector<TDeviceListEntry> &FList;
};

}  // namespace

// TGauge is local to this file, so callers get it as a plain QProgressBar. The parent owns it.
QProgressBar *MakeGauge(QWidget *parent) { return new TGauge(parent); }

// The list is kept by reference for as long as the delegate lives; the delegate itself belongs to
// the parent object.
QAbstractItemDelegate *MakeDeviceListDelegate(const std::vector<TDeviceListEntry> &list, QObject *parent) {
  return new TDeviceListDelegate(list, parent);
}

// --------------------------------------------------------------- presenter

TModalResult TTervantoPresenter::MessageDlg(const std::string &text, TMsgKind kind, unsigned buttons,
                                            const std::string &caption) {
  // None names no escape button, which leaves the meaning of Escape and of closing the box to Qt's
  // own rules.
  return Show(text, kind, buttons, caption, TModalResult::None);
}

TModalResult TTervantoPresenter::AskAboutText(const std::string &text, TMsgKind kind, unsigned buttons,
                                              TModalResult keeps, const std::string &caption) {
  // The answer in keeps is the one given when the user presses Escape or closes the box, provided
  // that button is among those shown.
  return Show(text, kind, buttons, caption, keeps);
}

// Shows the box modally and returns the button pressed as a TModalResult. Both public calls end
// here and differ only in the escape answer they pass.
TModalResult TTervantoPresenter::Show(const std::string &text, TMsgKind kind, unsigned buttons,
                                      const std::string &caption, TModalResult escape) {
  // Every box also goes to standard error, for a report of what happened.
  std::fprintf(stderr, "TERVANTO: %s\n", BatchLine(kind, text).c_str());
  QMessageBox::Icon icon = kind == TMsgKind::Error         ? QMessageBox::Critical
                           : kind == TMsgKind::Warning     ? QMessageBox::Warning
                           : kind == TMsgKind::Confirmation ? QMessageBox::Question
                                                           : QMessageBox::Information;
  QString cap = Q(caption);
  // A box without a caption is titled after its kind; a kind other than error, warning or
  // confirmation falls to the information title, as it does for the icon.
  if (cap.isEmpty())
    cap = kind == TMsgKind::Error ? "Error" : kind == TMsgKind::Warning ? "Warning"
          : kind == TMsgKind::Confirmation ? "Confirm" : "Information";
  QMessageBox::StandardButtons qb;
  const std::pair<unsigned, QMessageBox::StandardButton> map[] = {
      {mbYes, QMessageBox::Yes},       {mbNo, QMessageBox::No},         {mbOK, QMessageBox::Ok},
      {mbCancel, QMessageBox::Cancel}, {mbAbort, QMessageBox::Abort},   {mbRetry, QMessageBox::Retry},
      {mbIgnore, QMessageBox::Ignore}};
  // Translates the mb bit mask into Qt's flags. For example, mbYes | mbNo sets Yes and No, and
  // bits that are not in the table are ignored.
  for (const auto &[m, b] : map)
    if (buttons & m) qb |= b;
  // A mask with no known bit still needs a way out of the box, so it gets an Ok button.
  if (!qb) qb = QMessageBox::Ok;
  // exec() runs an event loop in which the parent window may be destroyed and take the box with
  // it. The QPointer then turns null, and the delete after exec() does nothing instead of freeing
  // the box twice.
  QPointer<QMessageBox> box = new QMessageBox(icon, cap, Caption(ReadableMessage(text)), qb, QApplication::activeWindow());
  box->setObjectName(QStringLiteral("MessageDlg"));
  // Wherever No is offered, the Enter key answers No, so a hasty key press does not agree to the
  // question.
  if (buttons & mbNo) box->setDefaultButton(QMessageBox::No);
  const QMessageBox::StandardButton escapeButton = escape == TModalResult::Yes      ? QMessageBox::Yes
                                                   : escape == TModalResult::No     ? QMessageBox::No
                                                   : escape == TModalResult::Cancel ? QMessageBox::Cancel
                                                                                    : QMessageBox::NoButton;
  // button() returns null for NoButton and for a button that is not in the box, so an escape
  // answer that was not offered is passed over.
  if (QAbstractButton *b = box->button(escapeButton)) box->setEscapeButton(b);
  box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  const int r = box->exec();
  delete box;
  switch (r) {
    case QMessageBox::Ok: return TModalResult::Ok;
    case QMessageBox::Cancel: return TModalResult::Cancel;
    case QMessageBox::Yes: return TModalResult::Yes;
    case QMessageBox::No: return TModalResult::No;
    case QMessageBox::Abort: return TModalResult::Abort;
    case QMessageBox::Retry: return TModalResult::Retry;
    case QMessageBox::Ignore: return TModalResult::Ignore;
    default: return TModalResult::None;
  }
}

// Returns the row that is current in the list however the dialog is closed, because the result of
// exec() is not looked at. An empty list gives -1.
int TTervantoPresenter::ChooseItem(const std::string &caption, const std::vector<std::string> &items, int selected) {
  QDialog d(QApplication::activeWindow());
  d.setObjectName(QStringLiteral("Form_USB"));
  d.setWindowTitle(caption.empty() ? QStringLiteral("Chose USB Programmer Device") : Q(caption));
  auto *lay = new QVBoxLayout(&d);
  auto *list = new QListWidget(&d);
  list->setObjectName(QStringLiteral("ListBox_Devices"));
  for (const auto &s : items) list->addItem(Q(s));
  // A preselected index outside the list is ignored, so a caller may pass -1 for no choice.
  if (selected >= 0 && selected < list->count()) list->setCurrentRow(selected);
  lay->addWidget(list);
  auto *ok = new QDialogButtonBox(QDialogButtonBox::Ok, &d);
  QObject::connect(ok, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  lay->addWidget(ok);
  d.exec();
  return list->currentRow();
}

// ---------------------------------------------------------------- panel bar

TPanelBar::TPanelBar(const QString &name, const std::vector<int> &widths, QWidget *parent) : QWidget(parent) {
  // The bar's name is also the stem of its panels' names: a bar called X holds X_Panel0, X_Panel1
  // and so on.
  setObjectName(name);
  auto *lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(1);
  QFont f = font();
  // The size is scaled in points, and the labels made below inherit this font from the bar.
  f.setPointSizeF(f.pointSizeF() * 0.9);
  setFont(f);
  for (size_t i = 0; i < widths.size(); ++i) {
    auto *l = new QLabel(this);
    l->setObjectName(name + "_Panel" + QString::number(i));
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The last panel takes what is left, so a long text is not cut.
    if (i + 1 < widths.size()) l->setFixedWidth(widths[i]);
    else l->setMinimumWidth(widths[i]);
    l->setMinimumHeight(20);
    // A QLabel has no click signal, so the bar watches the mouse events of its panels in
    // eventFilter.
    l->installEventFilter(this);
    lay->addWidget(l, i + 1 < widths.size() ? 0 : 1);
    FPanels.push_back(l);
  }
}

// Panels are counted from 0 here and in Panel(); an index outside the bar is ignored, and Panel()
// returns an empty text for it.
void TPanelBar::SetPanel(int i, const QString &text) {
  if (i >= 0 && size_t(i) < FPanels.size()) FPanels[size_t(i)]->setText(text);
}

QString TPanelBar::Panel(int i) const {
  return i >= 0 && size_t(i) < FPanels.size() ? FPanels[size_t(i)]->text() : QString();
}

bool TPanelBar::eventFilter(QObject *o, QEvent *e) {
  if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
    // The signal counts panels from 1, while SetPanel and Panel count from 0: a click on
    // FPanels[2] emits 3. The event is then passed on, so the label still receives it.
    for (size_t i = 0; i < FPanels.size(); ++i)
      if (FPanels[i] == o) emit PanelClicked(int(i) + 1);
  }
  return QWidget::eventFilter(o, e);
}

// -------------------------------------------------------- device form window

TDeviceFormWidget::TDeviceFormWidget(TPicForm &form, QWidget *parent) : QWidget(parent), FForm(form) {
  // The form is held by reference and must outlive this widget. OnChanged is hooked up after
  // Build, so changes in the model reach Update only once the widgets exist.
  setObjectName(Q("Form_" + form.DeviceName()));
  setWindowTitle(Q("PIC " + form.DeviceName()));
  setAutoFillBackground(true);
  setGeometry(8, 8, 604, 424);
  Build();
  FForm.Controls.OnChanged = [this](const TControl &c) { Update(c); };
}

// The callback captures this; left in place, it would let a later change in the form call into a
// destroyed widget.
TDeviceFormWidget::~TDeviceFormWidget() { FForm.Controls.OnChanged = nullptr; }

// The map's keys are compared exactly, so a lookup that ignores case has to walk through the
// entries. Returns null for an unknown name.
QWidget *TDeviceFormWidget::ControlWidget(const std::string &name) const {
  for (const auto &[n, w] : FWidgets)
    if (QString::compare(Q(n), Q(name), Qt::CaseInsensitive) == 0) return w;
  return nullptr;
}

void TDeviceFormWidget::paintEvent(QPaintEvent *) {
  // The form's caption bar.
  QPainter p(this);
  // The caption bar is 20 pixels high. The layout in Build starts 24 pixels down and so keeps
  // clear of it; change the two together.
  p.fillRect(rect(), palette().window());
  QLinearGradient g(0, 0, width(), 0);
  g.setColorAt(0, QColor(0, 0, 128));
  g.setColorAt(1, QColor(90, 130, 200));
  p.fillRect(QRect(0, 0, width(), 20), g);
  p.setPen(Qt::white);
  QFont f = font();
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(6, 0, width() - 6, 20), Qt::AlignVCenter | Qt::AlignLeft, windowTitle());
  p.setPen(QColor(128, 128, 128));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Creates the widget for one control, connects its signals to the model and records it in
// FWidgets. Handlers tell OnEdited only when the model reports that it took the change. Checked
// states are not set here; the Update pass at the end of Build brings them in.
QWidget *TDeviceFormWidget::Make(const TControl &c, QWidget *parent) {
  QWidget *w = nullptr;
  // The handlers capture this copy of the name and look the control up when they run, so they hold
  // no reference to c.
  const std::string name = c.Name;
  switch (c.Kind) {
    case TControlKind::Label: w = new QLabel(Caption(c.Text), parent); break;
    case TControlKind::Edit: {
      auto *e = new QLineEdit(Q(c.Text), parent);
      if (c.MaxLength > 0) e->setMaxLength(c.MaxLength);
      // A field for one or two characters is 30 pixels wide, others 52. A MaxLength of 0 leaves
      // the length at Qt's default and takes the wider size.
      e->setFixedWidth(c.MaxLength > 0 && c.MaxLength <= 2 ? 30 : 52);
      // Typed characters are caught in eventFilter before the edit sees them; textEdited below
      // serves the other user edits, such as a paste.
      e->installEventFilter(this);
      connect(e, &QLineEdit::textEdited, this, [this, name](const QString &t) {
        if (!FUpdating && FForm.Controls.UserEdit(name, t.toStdString()) && OnEdited) OnEdited();
      });
      w = e;
      break;
    }
    case TControlKind::CheckBox: {
      auto *b = new QCheckBox(Caption(c.Text), parent);
      connect(b, &QCheckBox::clicked, this, [this, name](bool on) {
        if (!FUpdating && FForm.Controls.UserCheck(name, on) && OnEdited) OnEdited();
      });
      w = b;
      break;
    }
    case TControlKind::RadioButton: {
      auto *b = new QRadioButton(Caption(c.Text), parent);
      // The model decides which button of a group is on. Qt's own exclusivity would group by
      // parent widget and could switch buttons without the model knowing.
      b->setAutoExclusive(false);
      connect(b, &QRadioButton::clicked, this, [this, name](bool) {
        if (!FUpdating && FForm.Controls.UserCheck(name, true) && OnEdited) OnEdited();
        // Without exclusivity, Qt turns a checked button off when it is clicked again. Showing the
        // model's state once more puts the mark back, and also undoes a click the model refused.
        Update(FForm.Controls[name]);
      });
      w = b;
      break;
    }
    case TControlKind::ComboBox: {
      auto *cb = new QComboBox(parent);
      for (const auto &i : c.Items) cb->addItem(Q(i));
      cb->setCurrentIndex(c.ItemIndex);
      // activated fires for the user's choices alone, not for setCurrentIndex, so filling the box
      // from the model raises no edit.
      connect(cb, &QComboBox::activated, this, [this, name](int i) {
        if (!FUpdating && FForm.Controls.UserSelect(name, i) && OnEdited) OnEdited();
      });
      w = cb;
      break;
    }
    case TControlKind::GroupBox:
      if (IsScrollBox(c)) {
        auto *area = new QScrollArea(parent);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        // The scroll area needs a widget of its own for its contents: children are laid out in
        // area->widget(), not in the area that is returned.
        area->setWidget(new QWidget(area));
        w = area;
      } else {
        w = new QGroupBox(Caption(c.Text), parent);
      }
      break;
    case TControlKind::Button: {
      auto *b = new QPushButton(Caption(c.Text), parent);
      connect(b, &QPushButton::clicked, this, [this, name] {
        TControl *ctl = FForm.Controls.Find(name);
        // The model is asked again at click time, and a click on a control that has gone or counts
        // as disabled does nothing.
        if (!ctl || !FForm.Controls.EffectivelyEnabled(name)) return;
        // This button's work lies outside the form, so it goes to the owner through OnReadOscCal;
        // other buttons run the handler stored in their control.
        if (name == "SpeedButton_OSCCALrd") {
          if (OnReadOscCal) OnReadOscCal();
        } else if (ctl->OnChange) {
          ctl->OnChange();
          if (OnEdited) OnEdited();
        }
      });
      w = b;
      break;
    }
  }
  // eventFilter reads the control's name back from the object name, so the two must stay equal.
  w->setObjectName(Q(name));
  w->setEnabled(c.Enabled);
  w->setVisible(c.Visible);
  // Build uses this map to find the controls it has not placed yet, and Update uses it to find the
  // widget of a changed control.
  FWidgets[name] = w;
  return w;
}

// Lays out the form in three steps: the information grid, then the top-level group boxes with
// their contents, then whatever is left over. It runs once, from the constructor.
void TDeviceFormWidget::Build() {
  const auto &all = FForm.Controls.Controls();
  // Parent names are matched without regard to case, and the children keep their order in the
  // model. The pairing of labels with the control after them depends on that order.
  auto childrenOf = [&](const std::string &parent) {
    std::vector<const TControl *> out;
    for (const auto &c : all)
      if (QString::compare(Q(c->Parent), Q(parent), Qt::CaseInsensitive) == 0) out.push_back(c.get());
    return out;
  };
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 24, 6, 6);
  outer->setSpacing(4);

  // Sizes, type and revision along the top, the address and the status
  // under them. A value keeps room for the longest text it shows, so no
  // label moves while an operation changes the address, the status or the
  // type; the status, last on its row, takes the rest of the row.
  auto *info = new QGridLayout;
  info->setHorizontalSpacing(6);
  info->setVerticalSpacing(2);
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics boldMetrics(bold);
  // Puts a title at col and the value label beside it, spanning span columns. A control the form
  // lacks leaves out its title too. The named control must be a Label, since the widget is cast to
  // QLabel.
  auto addInfo = [&](const char *title, const char *control, int row, int col, int span, QStringList longest) {
    const TControl *c = FForm.Controls.Find(control);
    if (!c) return;
    auto *t = new QLabel(QString::fromLatin1(title), this);
    t->setStyleSheet(QStringLiteral("color: #404040"));
    info->addWidget(t, row, col);
    auto *v = static_cast<QLabel *>(Make(*c, this));
    v->setFont(bold);
    v->setStyleSheet(QStringLiteral("color: navy"));
    if (!longest.isEmpty()) {
      int room = 0;
      for (const QString &s : longest) room = std::max(room, boldMetrics.horizontalAdvance(s));
      v->setFixedWidth(room);
    } else if (span > 1) {
      // Last on its row: whatever is left.
      v->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    info->addWidget(v, row, col + 1, 1, span);
  };
  // The sizes are set once, as the form is first shown: their own texts.
  addInfo("Program Memory:", "Label_ProgMemSize", 0, 0, 1, {});
  addInfo("EEPROM:", "Label_EEPROMSize", 0, 2, 1, {});
  // A read names the device, or says "Other !".
  addInfo("Type:", "Label_DevType", 0, 4, 1, {Q("PIC" + FForm.DeviceName()), QStringLiteral("Other !")});
  addInfo("Revision:", "Label_DevRev", 0, 6, 1, {QStringLiteral("00")});
  // Addresses have up to six hexadecimal digits.
  QChar widestDigit = '0';
  // Digits may differ in width in a proportional font, so the room is measured with six of the
  // widest one plus the closing h.
  for (QChar d : QStringLiteral("0123456789ABCDEF"))
    if (boldMetrics.horizontalAdvance(d) > boldMetrics.horizontalAdvance(widestDigit)) widestDigit = d;
  addInfo("Address:", "Label_Addr", 1, 0, 1, {QString(6, widestDigit) + QLatin1Char('h')});
  // The title takes column 2 and the value the six columns 3 to 8, which ends the row exactly at
  // the ninth column.
  addInfo("Status:", "Label_DevStatus", 1, 2, InfoColumns - 3, {});
  info->setColumnStretch(InfoColumns - 1, 1);
  outer->addLayout(info);

  // A group box: its labels with the control that follows them on one row,
  // two such cells side by side (TSettingsLayout); inner group boxes (radio
  // groups, frames of check boxes) and loose controls take a cell of their
  // own, their contents in one column; a box holding two scroll boxes shows
  // them side by side.
  std::function<void(QWidget *, const std::string &, int)> fill;
  std::function<void(QWidget *, const std::string &, int)> fillSettings;
  // Makes a nested box and fills it in one column. For a scroll box the contents go into the
  // widget inside the area.
  auto fillInner = [&](const TControl &c, QWidget *parent) {
    QWidget *w = Make(c, parent);
    if (IsScrollBox(c)) fillSettings(static_cast<QScrollArea *>(w)->widget(), c.Name, 1);
    else fill(w, c.Name, 1);
    return w;
  };
  // Two scroll boxes side by side (the combo rows at the left, taking the
  // room left, the protection frames at the right, as wide as their boxes),
  // the other group boxes and the buttons on one row under them.
  auto fillPanes = [&](QWidget *box, const std::vector<const TControl *> &kids) {
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(4, 2, 4, 4);
    grid->setSpacing(4);
    auto *bottom = new QHBoxLayout;
    std::vector<QWidget *> buttons;
    int pane = 0;
    for (const TControl *c : kids) {
      if (IsScrollBox(*c)) {
        auto *area = static_cast<QScrollArea *>(fillInner(*c, box));
        // Scrolled up and down only: at least as wide as its contents.
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The area is already filled at this point, so its size hint covers the finished contents.
        // The scroll bar's width is added so that the bar does not hide the right edge when it
        // appears.
        area->setMinimumWidth(area->widget()->minimumSizeHint().width() +
                              area->verticalScrollBar()->sizeHint().width() + 2);
        grid->addWidget(area, 0, pane++);
      } else if (c->Kind == TControlKind::GroupBox) {
        auto *inner = static_cast<QGroupBox *>(Make(*c, box));
        auto *line = new QHBoxLayout(inner);
        line->setContentsMargins(6, 2, 6, 2);
        for (const TControl *k : childrenOf(c->Name)) line->addWidget(Make(*k, inner));
        bottom->addWidget(inner);
      } else {
        // Buttons are held back until the stretch is in the row, which puts them at the right,
        // after the frames, wherever they stand among the children.
        buttons.push_back(Make(*c, box));
      }
    }
    bottom->addStretch(1);
    for (QWidget *b : buttons) bottom->addWidget(b, 0, Qt::AlignBottom);
    grid->addLayout(bottom, 1, 0, 1, 2);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
  };
  // Labels with their combo boxes and edits, and cells of their own, in
  // `columns` cell columns; each combo box as wide as its longest item.
  fillSettings = [&](QWidget *box, const std::string &name, int columns) {
    const auto kids = childrenOf(name);
    auto *cells = new TSettingsLayout(box, columns);
    if (columns == 1) cells->setContentsMargins(6, 2, 6, 2);
    // Looks one control ahead: a label takes the group box, combo box or edit after it into the
    // same cell, and the extra ++i keeps that control from being made a second time. A label at
    // the end of the list stands alone.
    for (size_t i = 0; i < kids.size(); ++i) {
      const TControl &c = *kids[i];
      if (c.Kind == TControlKind::Label && i + 1 < kids.size() && kids[i + 1]->Kind == TControlKind::GroupBox) {
        // A radio group under its label.
        auto *holder = new QWidget(box);
        auto *hv = new QVBoxLayout(holder);
        hv->setContentsMargins(0, 0, 0, 0);
        hv->setSpacing(1);
        hv->addWidget(Make(c, holder));
        hv->addWidget(fillInner(*kids[i + 1], holder));
        cells->AddWhole(holder);
        ++i;
      } else if (c.Kind == TControlKind::Label && i + 1 < kids.size() &&
                 (kids[i + 1]->Kind == TControlKind::ComboBox || kids[i + 1]->Kind == TControlKind::Edit)) {
        auto *label = static_cast<QLabel *>(Make(c, box));
        if (columns == 1) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QWidget *field = Make(*kids[i + 1], box);
        if (auto *combo = qobject_cast<QComboBox *>(field)) combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        cells->AddPair(label, field);
        ++i;
      } else if (c.Kind == TControlKind::GroupBox) {
        cells->AddWhole(fillInner(c, box));
      } else {
        cells->AddWhole(Make(c, box));
      }
    }
  };
  fill = [&](QWidget *box, const std::string &name, int columns) {
    const auto kids = childrenOf(name);
    // Checked before the column count, so a box with two scroll boxes gets the pane layout at the
    // top level as well as when nested.
    if (std::count_if(kids.begin(), kids.end(), [](const TControl *k) { return IsScrollBox(*k); }) >= 2)
      return fillPanes(box, kids);
    if (columns == 2) {
      // The form's settings; what its height leaves out scrolls.
      auto *v = new QVBoxLayout(box);
      v->setContentsMargins(4, 2, 4, 4);
      auto *area = new QScrollArea(box);
      area->setObjectName(QStringLiteral("ScrollArea_") + box->objectName());
      area->setWidgetResizable(true);
      area->setFrameShape(QFrame::NoFrame);
      area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      area->setWidget(new QWidget(area));
      v->addWidget(area);
      return fillSettings(area->widget(), name, 2);
    }
    // A radio group or a frame of check boxes: one column, a label beside
    // the control it names.
    auto *grid = new QGridLayout(box);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(0);
    grid->setContentsMargins(6, 2, 6, 2);
    int row = 0;
    // i counts controls and row counts grid rows, and they drift apart at a pair. Label, edit,
    // check box gives row 0 with the first two and row 1 with the check box across both columns.
    for (size_t i = 0; i < kids.size(); ++i, ++row) {
      const TControl &c = *kids[i];
      if (c.Kind == TControlKind::Label && i + 1 < kids.size() && kids[i + 1]->Kind != TControlKind::Label &&
          kids[i + 1]->Kind != TControlKind::GroupBox) {
        grid->addWidget(Make(c, box), row, 0);
        grid->addWidget(Make(*kids[++i], box), row, 1);
      } else {
        grid->addWidget(c.Kind == TControlKind::GroupBox ? fillInner(c, box) : Make(c, box), row, 0, 1, 2);
      }
    }
  };
  // An empty parent name marks the top level. Controls there that are not group boxes are either
  // in the information grid already or are picked up by the last loop.
  for (const TControl *c : childrenOf("")) {
    if (c->Kind != TControlKind::GroupBox) continue;
    auto *box = static_cast<QGroupBox *>(Make(*c, this));
    if (c->Name == "GroupBox_ID") {
      auto *row = new QHBoxLayout(box);
      for (const TControl *k : childrenOf(c->Name)) row->addWidget(Make(*k, box));
      row->addStretch(1);
    } else {
      fill(box, c->Name, 2);
    }
    // The configuration box alone gets a stretch factor, so it takes the height the other boxes
    // leave.
    outer->addWidget(box, c->Name == "GroupBox_ConfigBits" ? 1 : 0);
  }
  // Anything left (a loose control the layout above did not place).
  for (const auto &c : all)
    if (!FWidgets.count(c->Name)) outer->addWidget(Make(*c, this));
  outer->addStretch(0);
  // Brings in what Make does not set, such as the checked states, once all the widgets exist.
  for (const auto &c : all) Update(*c);
}

// Copies one control's state from the model to its widget. It is called through OnChanged, after
// radio clicks and at the end of Build; a control without a widget is ignored.
void TDeviceFormWidget::Update(const TControl &c) {
  auto it = FWidgets.find(c.Name);
  if (it == FWidgets.end()) return;
  QWidget *w = it->second;
  // Keeps the handlers made in Make from writing back to the model while the widgets are being
  // set. It must be cleared on every way out, so a new early return belongs above this line.
  FUpdating = true;
  w->setEnabled(c.Enabled);
  // isVisibleTo(this) tells whether the widget would show if the form did. isVisible() would be
  // false for all widgets as long as the form itself is hidden.
  if (!c.Visible) w->hide();
  else if (!w->isVisibleTo(this)) w->setVisible(true);
  switch (c.Kind) {
    case TControlKind::Label: static_cast<QLabel *>(w)->setText(Caption(c.Text)); break;
    case TControlKind::Edit: {
      auto *e = static_cast<QLineEdit *>(w);
      // setText moves the cursor to the end, so equal text is left alone and the user's place in
      // it is kept.
      if (e->text() != Q(c.Text)) e->setText(Q(c.Text));
      break;
    }
    case TControlKind::CheckBox:
      static_cast<QCheckBox *>(w)->setChecked(c.Checked);
      static_cast<QCheckBox *>(w)->setText(Caption(c.Text));
      break;
    case TControlKind::RadioButton:
      static_cast<QRadioButton *>(w)->setChecked(c.Checked);
      // A user click clears the siblings in the model: show them too.
      for (const auto &o : FForm.Controls.Controls())
        if (o->Kind == TControlKind::RadioButton && o->Parent == c.Parent && o->Name != c.Name) {
          auto j = FWidgets.find(o->Name);
          if (j != FWidgets.end()) static_cast<QRadioButton *>(j->second)->setChecked(o->Checked);
        }
      break;
    case TControlKind::ComboBox: {
      auto *cb = static_cast<QComboBox *>(w);
      // The list is rebuilt only when its count or one of its texts differs, which spares an
      // unchanged box the clear and refill. The index is set afterwards because clear() loses the
      // selection.
      bool same = cb->count() == int(c.Items.size());
      for (int i = 0; same && i < cb->count(); ++i) same = cb->itemText(i) == Q(c.Items[size_t(i)]);
      if (!same) {
        cb->clear();
        for (const auto &i : c.Items) cb->addItem(Q(i));
      }
      cb->setCurrentIndex(c.ItemIndex);
      break;
    }
    case TControlKind::GroupBox:
    // Group boxes and buttons follow the model in enabled state and visibility; their captions
    // stay as Make set them.
    case TControlKind::Button: break;
  }
  FUpdating = false;
}

bool TDeviceFormWidget::eventFilter(QObject *o, QEvent *e) {
  if (e->type() == QEvent::KeyPress) {
    auto *edit = qobject_cast<QLineEdit *>(o);
    auto *k = static_cast<QKeyEvent *>(e);
    // Keys with Ctrl or Alt go to the edit as usual, so shortcuts such as copy and paste keep
    // working.
    if (edit && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      const std::string name = edit->objectName().toStdString();
      char ch = 0;
      if (k->key() == Qt::Key_Backspace) ch = '\b';
      else if (k->text().size() == 1 && k->text()[0].unicode() >= 32 && k->text()[0].unicode() < 127)
        ch = char(k->text()[0].unicode());
      if (ch) {
        // Typed characters go through the form's filter, at the end of the
        // text, as its edits take them.
        if (FForm.Controls.UserKey(name, ch) && OnEdited) OnEdited();
        // The key is used up even when the form refuses it, so the line edit does not insert it
        // itself. An accepted character shows when Update copies the control's text back.
        return true;
      }
    }
  }
  return QWidget::eventFilter(o, e);
}

// ----------------------------------------------------------------- dialogs

TForm_USBcfg::TForm_USBcfg(TUsbTransferSettings &settings, std::string registryFile, QWidget *parent)
    : QDialog(parent), FSettings(settings), FRegistry(std::move(registryFile)) {
  // The settings are held by reference and written only in Ok(), so closing the dialog in another
  // way leaves them as they were. The caller's object must outlive the dialog.
  setObjectName(QStringLiteral("Form_USBcfg"));
  setWindowTitle(QStringLiteral("USB Configuration"));
  auto *lay = new QVBoxLayout(this);
  lay->addWidget(new QLabel(QStringLiteral("USB Transfer Speed"), this));
  auto *row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Slow"), this));
  TrackBar_USBspeed = new QSlider(Qt::Horizontal, this);
  TrackBar_USBspeed->setObjectName(QStringLiteral("TrackBar_USBspeed"));
  TrackBar_USBspeed->setRange(0, 7);
  TrackBar_USBspeed->setPageStep(1);
  TrackBar_USBspeed->setTickPosition(QSlider::TicksBelow);
  TrackBar_USBspeed->setMinimumWidth(200);
  TrackBar_USBspeed->setValue(UsbSliderDefault);
  row->addWidget(TrackBar_USBspeed);
  row->addWidget(new QLabel(QStringLiteral("Fast"), this));
  lay->addLayout(row);
  auto *ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("BitBtn_Ok"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &TForm_USBcfg::Ok);
  lay->addWidget(ok, 0, Qt::AlignRight);
  // A negative position means the settings match no place on the slider; the default set above
  // then stays.
  const int pos = UsbSliderOfSettings(FSettings);
  if (pos >= 0) TrackBar_USBspeed->setValue(pos);
}

// Updates the caller's settings, stores them under the registry file given to the constructor and
// then closes with the accepted result.
void TForm_USBcfg::Ok() {
  FSettings = UsbSettingsOfSlider(TrackBar_USBspeed->value());
  SaveUsbSettings(FSettings, FRegistry);
  accept();
}

// The dialog keeps no options of its own beyond the check boxes, which start out checked. Cancel
// does not put them back, so a caller should read Options() only after an accepted result.
TForm_Settings::TForm_Settings(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form_Settings"));
  setWindowTitle(QStringLiteral("Setup"));
  auto *lay = new QVBoxLayout(this);
  auto *group = new QGroupBox(QStringLiteral("Programming Options:"), this);
  auto *g = new QVBoxLayout(group);
  // The widget's parent and the layout are passed separately because the verify box sits outside
  // the group, directly in the dialog.
  auto box = [&](const char *name, const char *text, QWidget *parent, QVBoxLayout *into) {
    auto *b = new QCheckBox(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setChecked(true);
    into->addWidget(b);
    return b;
  };
  CheckBox_CODE = box("CheckBox_CODE", "Program Memory", group, g);
  CheckBox_DATA = box("CheckBox_DATA", "EEPROM", group, g);
  CheckBox_IDs = box("CheckBox_IDs", "ID Locations", group, g);
  CheckBox_CONFIG = box("CheckBox_CONFIG", "Configuration Words", group, g);
  lay->addWidget(group);
  CheckBox_VerifyWR = box("CheckBox_VerifyWR", "Verify Chip Writes", this, lay);
  auto *buttons = new QHBoxLayout;
  Button1 = new QPushButton(QStringLiteral("Ok"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  lay->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm_Settings::SetOptions(const TSetupOptions &o) {
  CheckBox_CODE->setChecked(o.Code);
  CheckBox_DATA->setChecked(o.Data);
  CheckBox_IDs->setChecked(o.Ids);
  CheckBox_CONFIG->setChecked(o.Config);
  CheckBox_VerifyWR->setChecked(o.VerifyWR);
}

TSetupOptions TForm_Settings::Options() const {
  // The values are matched to the members of TSetupOptions by position, so this order must follow
  // the order in which they are declared.
  return {CheckBox_CODE->isChecked(), CheckBox_DATA->isChecked(), CheckBox_IDs->isChecked(),
          CheckBox_CONFIG->isChecked(), CheckBox_VerifyWR->isChecked()};
}

// The window has no frame and so no close button; a mouse press that reaches the dialog closes it.
TForm_About::TForm_About(QWidget *parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Form_About"));
  setFixedSize(544, 300);
  auto *panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setGeometry(0, 0, 544, 300);
  auto *title = new QLabel(QStringLiteral("<b style='font-size:18px;color:navy'>TERVANTO</b><br>USB PIC Programmer  v%1")
                               .arg(QString::fromLatin1(ProgramVersion)),
                           panel);
  title->setGeometry(110, 16, 400, 50);
  auto *pic = new QLabel(panel);
  pic->setPixmap(UsbPicture(true).scaled(72, 72));
  pic->setGeometry(20, 12, 80, 80);
  // Clicks pass through this label to what lies beneath and so end in the dialog's
  // mousePressEvent. The link labels lack this attribute because they need the mouse themselves.
  pic->setAttribute(Qt::WA_TransparentForMouseEvents);
  const char *lines[] = {"If you are experiencing problems with any of our products",
                         "or you just want additional information, please let us know.",
                         "We are committed to meeting your every need."};
  int y = 100;
  for (const char *l : lines) {
    auto *t = new QLabel(QString::fromLatin1(l), panel);
    t->setGeometry(24, y, 500, 18);
    t->setAttribute(Qt::WA_TransparentForMouseEvents);
    y += 18;
  }
  // The links name the tool set's own documents where they are installed
  // with the program, each by its path (the middle left out when it is
  // too long to show whole), and each label says what it names: local
  // documents, no mail address or web site.
  const TAboutDocuments docs = AboutDocuments();
  auto link = [&](const char *label, const QString &path, int yy) {
    // The object names come from the label without its colon, spaces and hyphens: "Technical
    // Support:" gives Label_TechnicalSupport and Link_TechnicalSupport.
    const QString name = QString::fromLatin1(label).remove(':').remove(' ').remove('-');
    auto *t = new QLabel(QString::fromLatin1(label), panel);
    t->setObjectName(QStringLiteral("Label_") + name);
    t->setGeometry(24, yy, 150, 18);
    auto *l = new QLabel(panel);
    l->setObjectName(QStringLiteral("Link_") + name);
    l->setGeometry(180, yy, 350, 18);
    if (path.isEmpty()) {
      l->setText(QStringLiteral("(the documents are not installed)"));
      return;
    }
    // The geometry has to be set before this, since the path is shortened to the label's width
    // less 4, here 346 pixels. The tool tip carries the full path.
    const QString shown = l->fontMetrics().elidedText(path, Qt::ElideMiddle, l->width() - 4);
    // Both values go in with a single arg() call, so a percent sign followed by a digit in the
    // path is not taken for a placeholder.
    l->setText(QStringLiteral("<a href='%1'>%2</a>").arg(QUrl::fromLocalFile(path).toString(), shown.toHtmlEscaped()));
    l->setToolTip(path);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(l, &QLabel::linkActivated, this, [](const QString &u) { QDesktopServices::openUrl(QUrl(u)); });
  };
  link("Technical Support:", Q(docs.ProgrammerNotes), 164);
  auto *t1 = new QLabel(QStringLiteral("If you have any other question, comment or a business"), panel);
  t1->setGeometry(24, 194, 500, 18);
  t1->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto *t2 = new QLabel(QStringLiteral("proposal, please contact us:"), panel);
  t2->setGeometry(24, 212, 500, 18);
  link("Tool set notes:", Q(docs.ToolSetNotes), 236);
  link("Documents folder:", Q(docs.Folder), 256);
}

// Looks for the documents beside the program's folder: /opt/x/bin leads to /opt/x/share/doc/kolva.
// An empty argument stands for the folder of the running program. Pass the folder without a
// trailing separator, because parent_path() would then strip just the separator.
TAboutDocuments AboutDocuments(const std::string &programFolder) {
  namespace fs = std::filesystem;
  TAboutDocuments d;
  std::error_code ec;
  const fs::path bin = programFolder.empty() ? fs::path(QCoreApplication::applicationDirPath().toStdString())
                                             : fs::path(programFolder);
  const fs::path folder = fs::absolute(bin.parent_path() / "share" / "doc" / "kolva", ec).lexically_normal();
  // With no such folder all the paths stay empty, which the about box shows as documents that are
  // not installed. The error_code overloads report failure here without throwing.
  if (ec || !fs::is_directory(folder, ec)) return d;
  auto document = [&](const char *name) {
    const fs::path p = folder / name;
    // A document that is missing or is not a regular file gives an empty path, independently of
    // the other one.
    return fs::is_regular_file(p, ec) ? p.string() : std::string();
  };
  d.Folder = folder.string();
  d.ProgrammerNotes = document("TERVANTO.md");
  d.ToolSetNotes = document("README.md");
  return d;
}

void TForm_About::mousePressEvent(QMouseEvent *) { close(); }

TForm_Changes::TForm_Changes(QWidget *parent) : QDialog(parent, Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Form_Changes"));
  setWindowTitle(QStringLiteral("History"));
  auto *lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  auto *memo = new QPlainTextEdit(this);
  memo->setObjectName(QStringLiteral("Memo1"));
  memo->setReadOnly(true);
  const QString dashes(73, QLatin1Char('-'));
  // The list holds one entry per line of the memo, and the empty string becomes the blank line
  // between two releases.
  memo->setPlainText(QStringList{"v5.15.10.2005", dashes, "- Added: 16F639", "- Added: 16F685, 687, 689, 690",
                                 "- Added: 16F785", "- Added: 16F913, 914, 916, 917, 946",
                                 "- Added: 18F2331, 4331, 2431, 4431", "- Added: 18F2420, 4420, 2520, 4520",
                                 "- Added: 18F2585, 4585, 2680, 4680", "", "v5.13.10.2005", dashes,
                                 "- Bug fix: 16F716"}
                         .join('\n'));
  lay->addWidget(memo);
  resize(520, 300);
}
