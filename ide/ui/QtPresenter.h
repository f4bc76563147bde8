// The message boxes of the windows: TPresenter on QMessageBox. Every window
// of a program shows its boxes through the one presenter the program
// installs; tests install a TScriptedPresenter instead.
#pragma once
#include <QMessageBox>
#include <QString>

#include "platform/Presenter.h"

class QWidget;

// The caption of a box without one of its own: by its kind, as the
// programs' message boxes always had them.
QString MessageCaption(TMsgKind kind);
QMessageBox::Icon MessageIcon(TMsgKind kind);
QMessageBox::StandardButtons MessageButtons(unsigned buttons);
TModalResult ModalResultOf(QMessageBox::StandardButton button);
QMessageBox::StandardButton MessageButton(TModalResult result);

class TQtPresenter : public TPresenter {
public:
  // Boxes are modal over `parent` (the active window when null).
  explicit TQtPresenter(QWidget *parent = nullptr) : FParent(parent) {}
  TModalResult MessageDlg(const std::string &text, TMsgKind kind, unsigned buttons,
                          const std::string &caption = "") override;
  // Escape and the box's close button answer `keeps`.
  TModalResult AskAboutText(const std::string &text, TMsgKind kind, unsigned buttons, TModalResult keeps,
                            const std::string &caption = "") override;
  void SetParent(QWidget *parent) { FParent = parent; }

private:
  // The box; `escape` is what Escape and the close button answer (Qt's own
  // choice when NoButton).
  TModalResult Show(const std::string &text, TMsgKind kind, unsigned buttons, const std::string &caption,
                    QMessageBox::StandardButton escape);
  QWidget *FParent;
};
