/*
 * Builds a dialog around a clickable picture, a fixed text and three link rows, then closes itself
 * with Accepted on a key press or a picture click. The constructor creates the rows in one loop
 * and stores each label in its own member, which SetOpener later walks through. The rows share one
 * pop-up menu, so FMenuLabel carries the label that was right-clicked from the menu request to the
 * copy action.
 */
#include "aboutfrm.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QVBoxLayout>

const char *const AboutWebAddress = "https://kolva.example.org/";
const char *const AboutMailAddress = "mailto:support@kolva.example.org";
const char *const AboutForumAddress = "https://kolva.example.org/forum/";

namespace {
const char *const ProductText =
    "kolvaPascal for PIC\n"
    "Version 1.0\n\n"
    "A Pascal compiler, IDE, simulators and in-circuit debugger for PIC16 and PIC18 "
    "microcontrollers, with the TERVANTO flash programmer.";
}  // namespace

TAboutF::TAboutF(TPresenter &Presenter, const QPixmap &Picture, QWidget *Parent) : QDialog(Parent) {
  setObjectName("AboutF");
  setWindowTitle("About");
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  auto *layout = new QVBoxLayout(this);
  auto *panel = new QWidget(this);
  panel->setAutoFillBackground(true);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, Qt::white);
  panel->setPalette(pal);
  auto *grid = new QGridLayout(panel);
  Image1 = new QLabel(panel);
  Image1->setPixmap(Picture);
  Image1->setAlignment(Qt::AlignCenter);
  // A plain QLabel has no click signal, so the dialog watches its events in eventFilter.
  Image1->installEventFilter(this);
  grid->addWidget(Image1, 0, 0, 1, 2);
  auto *text = new QPlainTextEdit(QString::fromUtf8(ProductText), panel);
  text->setReadOnly(true);
  text->setFrameShape(QFrame::NoFrame);
  text->setFixedHeight(120);
  // Without focus the text box cannot take key presses, so they still reach the dialog's
  // keyPressEvent.
  text->setFocusPolicy(Qt::NoFocus);
  grid->addWidget(text, 1, 0, 1, 2);
  LinkMenu = new QMenu(this);
  LinkMenu->addAction("Copy link to clipboard", this, [this] { CopyLinkToClipboard(FMenuLabel); });
  const std::pair<const char *, const char *> links[3] = {
      {"Web:", AboutWebAddress}, {"E-mail:", AboutMailAddress}, {"Forum:", AboutForumAddress}};
  // Addresses of the member pointers, in the same order as links, so that the loop can fill the
  // members.
  THyperlinkLabel **labels[3] = {&WebLinkLabel, &MailLinkLabel, &ForumLinkLabel};
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(new QLabel(links[i].first, panel), 2 + i, 0);
    auto *label = new THyperlinkLabel(Presenter, panel);
    label->SetAddress(links[i].second);
    std::string caption = links[i].second;
    // Only the visible caption loses the seven characters of "mailto:"; the label keeps the full
    // address, which is also what gets copied.
    if (caption.rfind("mailto:", 0) == 0) caption = caption.substr(7);
    label->setText(QString::fromStdString(caption));
    label->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(label, &QWidget::customContextMenuRequested, this, [this, label](const QPoint &p) {
      // Stored before popup, which returns at once; the copy action runs later and reads it.
      FMenuLabel = label;
      LinkMenu->popup(label->mapToGlobal(p));
    });
    grid->addWidget(label, 2 + i, 1);
    *labels[i] = label;
  }
  grid->setColumnStretch(1, 1);
  layout->addWidget(panel);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAboutF::SetOpener(const std::function<int(const std::string &)> &Opener) {
  for (THyperlinkLabel *l : {WebLinkLabel, MailLinkLabel, ForumLinkLabel}) l->Opener = Opener;
}

void TAboutF::CopyLinkToClipboard(THyperlinkLabel *Label) {
  if (Label) QApplication::clipboard()->setText(QString::fromStdString(Label->Address()));
}

void TAboutF::keyPressEvent(QKeyEvent *) { done(QDialog::Accepted); }

bool TAboutF::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == Image1 && Event->type() == QEvent::MouseButtonRelease) {
    done(QDialog::Accepted);
    // True ends the handling here, as the dialog is already closing.
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}
