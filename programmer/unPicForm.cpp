#include "unPicForm.h"

const char *OpResultName(TOpResult r) {
  switch (r) {
    case TOpResult::Completed: return "Completed";
    case TOpResult::Aborted: return "Aborted";
    case TOpResult::NotStarted: return "NotStarted";
  }
  return "";
}

TPicForm::TPicForm(TProgrammerState &state, TForm_USB &usb, TClock &clock, TPresenter &presenter,
                   std::string deviceName)
    : Controls(clock), State(state), Usb(usb), Clock(clock), Presenter(presenter), FDeviceName(std::move(deviceName)) {}

void TPicForm::Show() {
  if (FShown) return;
  FShown = true;
  OnFirstShow();
}

void TPicForm::Close() {
  if (FShown) OnClose();
  FShown = false;
}
