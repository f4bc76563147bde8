/*
 * Turns a request for a message into a modal QMessageBox and the button pressed into a
 * TModalResult. Both public calls end in Show and differ only in the button that Escape stands
 * for. Buttons pass through ButtonMap on the way in and ModalResultOf on the way out, with
 * MessageButton as its inverse, so a new kind of button needs an entry in all three.
 */
#include "QtPresenter.h"

#include <QApplication>
#include <QPointer>

#include "platform/StrUtils.h"

QString MessageCaption(TMsgKind kind) {
  switch (kind) {
    case TMsgKind::Information: return QStringLiteral("Information");
    case TMsgKind::Warning: return QStringLiteral("Warning");
    case TMsgKind::Error: return QStringLiteral("Error");
    case TMsgKind::Confirmation: return QStringLiteral("Confirm");
  }
  return QString();
}

QMessageBox::Icon MessageIcon(TMsgKind kind) {
  switch (kind) {
    case TMsgKind::Information: return QMessageBox::Information;
    case TMsgKind::Warning: return QMessageBox::Warning;
    case TMsgKind::Error: return QMessageBox::Critical;
    case TMsgKind::Confirmation: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

namespace {
// mbAll appears as Yes to All and comes back as TModalResult::All. mbDefaultNo has no entry: it
// changes the default button and adds none.
const std::pair<unsigned, QMessageBox::StandardButton> ButtonMap[] = {
    {mbYes, QMessageBox::Yes},     {mbNo, QMessageBox::No},       {mbOK, QMessageBox::Ok},
    {mbCancel, QMessageBox::Cancel}, {mbAbort, QMessageBox::Abort}, {mbRetry, QMessageBox::Retry},
    {mbIgnore, QMessageBox::Ignore}, {mbAll, QMessageBox::YesToAll}};
}  // namespace

QMessageBox::StandardButtons MessageButtons(unsigned buttons) {
  QMessageBox::StandardButtons out;
  for (const auto &[mb, qb] : ButtonMap)
    if (buttons & mb) out |= qb;
  // A mask that matches no entry, such as 0 or mbDefaultNo alone, still gives an OK button to
  // close the box with.
  return out ? out : QMessageBox::StandardButtons(QMessageBox::Ok);
}

TModalResult ModalResultOf(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok: return TModalResult::Ok;
    case QMessageBox::Cancel: return TModalResult::Cancel;
    case QMessageBox::Yes: return TModalResult::Yes;
    case QMessageBox::No: return TModalResult::No;
    case QMessageBox::Abort: return TModalResult::Abort;
    case QMessageBox::Retry: return TModalResult::Retry;
    case QMessageBox::Ignore: return TModalResult::Ignore;
    case QMessageBox::YesToAll: return TModalResult::All;
    default: return TModalResult::None;
  }
}

QMessageBox::StandardButton MessageButton(TModalResult result) {
  switch (result) {
    case TModalResult::Ok: return QMessageBox::Ok;
    case TModalResult::Cancel: return QMessageBox::Cancel;
    case TModalResult::Yes: return QMessageBox::Yes;
    case TModalResult::No: return QMessageBox::No;
    case TModalResult::Abort: return QMessageBox::Abort;
    case TModalResult::Retry: return QMessageBox::Retry;
    case TModalResult::Ignore: return QMessageBox::Ignore;
    case TModalResult::All: return QMessageBox::YesToAll;
    default: return QMessageBox::NoButton;
  }
}

TModalResult TQtPresenter::MessageDlg(const std::string &text, TMsgKind kind, unsigned buttons,
                                      const std::string &caption) {
  return Show(text, kind, buttons, caption, QMessageBox::NoButton);
}

TModalResult TQtPresenter::AskAboutText(const std::string &text, TMsgKind kind, unsigned buttons,
                                        TModalResult keeps, const std::string &caption) {
  return Show(text, kind, buttons, caption, MessageButton(keeps));
}

// A name or path from a file may be of any length: each line of the box is
// cut to a readable one, which also keeps the box quick to lay out.
TModalResult TQtPresenter::Show(const std::string &text, TMsgKind kind, unsigned buttons,
                                const std::string &caption, QMessageBox::StandardButton escape) {
  QWidget *parent = FParent ? FParent : QApplication::activeWindow();
  // exec() runs an event loop in which the parent may be destroyed and the box with it. The
  // QPointer is then null, the answer becomes None and the delete below does nothing.
  QPointer<QMessageBox> box = new QMessageBox(MessageIcon(kind),
                                              caption.empty() ? MessageCaption(kind) : QString::fromStdString(caption),
                                              QString::fromLocal8Bit(ReadableMessage(text).c_str()),
                                              MessageButtons(buttons), parent);
  box->setObjectName(QStringLiteral("MessageDlg"));
  // The flag counts only when the box has a No button; with mbDefaultNo and mbOK alone Qt chooses
  // the default.
  if ((buttons & mbDefaultNo) && (buttons & mbNo)) box->setDefaultButton(QMessageBox::No);
  // button() gives null for NoButton and for a button this box lacks. If `keeps` is Cancel but
  // only Yes and No are shown, Qt's own rule for Escape stays in force.
  if (QAbstractButton *b = box->button(escape)) box->setEscapeButton(b);
  const int result = box->exec();
  const TModalResult r = box ? ModalResultOf(QMessageBox::StandardButton(result)) : TModalResult::None;
  delete box;
  return r;
}
