/*
 * Passes boxes on to another presenter while counting the open ones, or answers them from a
 * script. When forwarding, a counter is held for as long as the target's call lasts. When
 * scripted, both kinds of message box meet in Answer, which records the box, runs the hook and
 * then picks a result; list choices use a queue of their own.
 */
#include "Presenter.h"

namespace {
// Tied to a scope, so the count drops on an exception too; a box opened from within another makes
// it 2.
struct TOpenBox {
  explicit TOpenBox(int &count) : Count(count) { ++Count; }
  ~TOpenBox() { --Count; }
  int &Count;
};
}  // namespace

TModalResult TForwardingPresenter::MessageDlg(const std::string &text, TMsgKind kind, unsigned buttons,
                                              const std::string &caption) {
  TOpenBox open(FOpen);
  return FTarget.MessageDlg(text, kind, buttons, caption);
}

TModalResult TForwardingPresenter::AskAboutText(const std::string &text, TMsgKind kind, unsigned buttons,
                                                TModalResult keeps, const std::string &caption) {
  TOpenBox open(FOpen);
  return FTarget.AskAboutText(text, kind, buttons, keeps, caption);
}

int TForwardingPresenter::ChooseItem(const std::string &caption, const std::vector<std::string> &items,
                                     int selected) {
  TOpenBox open(FOpen);
  return FTarget.ChooseItem(caption, items, selected);
}

TModalResult TScriptedPresenter::MessageDlg(const std::string &text, TMsgKind kind, unsigned buttons,
                                            const std::string &caption) {
  return Answer({text, caption, kind, buttons});
}

TModalResult TScriptedPresenter::AskAboutText(const std::string &text, TMsgKind kind, unsigned buttons,
                                              TModalResult keeps, const std::string &caption) {
  // The keeping answer is only recorded; it does not sway the result.
  return Answer({text, caption, kind, buttons, keeps});
}

TModalResult TScriptedPresenter::Answer(const TShown &shown) {
  Shown.push_back(shown);
  if (WhileOpen) {
    // A copy: the hook may show boxes of its own.
    const TShown box = Shown.back();
    WhileOpen(box);
  }
  // Looked at after the hook, so an answer queued there can serve this very box.
  if (!Answers.empty()) {
    TModalResult r = Answers.front();
    Answers.pop_front();
    return r;
  }
  static const std::pair<unsigned, TModalResult> order[] = {
      {mbOK, TModalResult::Ok},       {mbYes, TModalResult::Yes}, {mbAbort, TModalResult::Abort},
      {mbRetry, TModalResult::Retry}, {mbIgnore, TModalResult::Ignore}, {mbAll, TModalResult::All},
      {mbNo, TModalResult::No},
      {mbCancel, TModalResult::Cancel}};
  // Yes and No with mbDefaultNo (4 + 8 + 256 = 268) gives Yes, as the table has no entry for that
  // flag.
  for (const auto &[button, result] : order)
    if (shown.Buttons & button) return result;
  return TModalResult::None;
}

int TScriptedPresenter::ChooseItem(const std::string &caption, const std::vector<std::string> &items, int selected) {
  Choices.push_back({caption, items, selected});
  // A queued -1 plays a list closed with no line selected.
  if (ChoiceAnswers.empty()) return selected;
  const int r = ChoiceAnswers.front();
  ChoiceAnswers.pop_front();
  return r;
}
