// The one message-box and question layer of a program: engines and window
// logic say what to show through a TPresenter; the programs install one that
// opens Qt message boxes, tests install a TScriptedPresenter that records
// every message and answers from a script.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

// The kind of a box (its icon) and the buttons it offers.
enum class TMsgKind { Information, Warning, Error, Confirmation };
enum TMsgButton : unsigned {
  mbOK = 1, mbCancel = 2, mbYes = 4, mbNo = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64,
  mbAll = 128,  // "Yes to all"
  // Not a button: "No" is the default one (Enter answers No), for a
  // question whose Yes destroys something.
  mbDefaultNo = 256
};

// The button the user chose; mrNone when the box was closed without one.
enum class TModalResult { None, Ok, Cancel, Yes, No, Abort, Retry, Ignore, All };

class TPresenter {
public:
  virtual ~TPresenter() = default;
  // A box with `text` and the buttons of `buttons` (a set of TMsgButton).
  virtual TModalResult MessageDlg(const std::string &text, TMsgKind kind, unsigned buttons,
                                  const std::string &caption = "") = 0;
  // A plain information box with OK.
  void ShowMessage(const std::string &text) { MessageDlg(text, TMsgKind::Information, mbOK); }
  // A question with Yes and No: true for Yes.
  bool Confirm(const std::string &text) {
    return MessageDlg(text, TMsgKind::Confirmation, mbYes | mbNo) == TModalResult::Yes;
  }
  // A box that asks about text saved nowhere else (a page's changes, the
  // only copy of a file that went, kept text, a file that an answer would
  // write over): `keeps` is the answer that keeps the text. Escape and the
  // box's close button give that answer, never one that throws text away;
  // a presenter without keys shows the box as MessageDlg does.
  virtual TModalResult AskAboutText(const std::string &text, TMsgKind kind, unsigned buttons, TModalResult keeps,
                                    const std::string &caption = "") {
    return MessageDlg(text, kind, buttons, caption);
  }
  // A modal list with an OK button (the programmer choice): `items` are the
  // lines, `selected` the line selected when it opens. Returns the line
  // selected when it closes, -1 when none is. Without a list window the
  // choice stays as it opened.
  virtual int ChooseItem(const std::string &caption, const std::vector<std::string> &items, int selected) {
    return selected;
  }
};

// Forwards every box to another presenter and knows how many are open. A
// box runs an event loop of its own, in which timers still fire: what a
// timer does on the user's behalf waits while the user is being asked.
class TForwardingPresenter : public TPresenter {
public:
  explicit TForwardingPresenter(TPresenter &target) : FTarget(target) {}
  TModalResult MessageDlg(const std::string &text, TMsgKind kind, unsigned buttons,
                          const std::string &caption = "") override;
  TModalResult AskAboutText(const std::string &text, TMsgKind kind, unsigned buttons, TModalResult keeps,
                            const std::string &caption = "") override;
  int ChooseItem(const std::string &caption, const std::vector<std::string> &items, int selected) override;
  int OpenBoxes() const { return FOpen; }

private:
  TPresenter &FTarget;
  int FOpen = 0;
};

// Records every box; answers from a queue of results, else with the first
// button the box offers in the order OK, Yes, Abort, Retry, Ignore, All, No,
// Cancel.
class TScriptedPresenter : public TPresenter {
public:
  struct TShown {
    std::string Text, Caption;
    TMsgKind Kind;
    unsigned Buttons;
    // What Escape answers on a box about text (AskAboutText); None on any
    // other box.
    TModalResult Keeps = TModalResult::None;
  };
  TModalResult MessageDlg(const std::string &text, TMsgKind kind, unsigned buttons,
                          const std::string &caption = "") override;
  TModalResult AskAboutText(const std::string &text, TMsgKind kind, unsigned buttons, TModalResult keeps,
                            const std::string &caption = "") override;
  int ChooseItem(const std::string &caption, const std::vector<std::string> &items, int selected) override;
  std::vector<TShown> Shown;
  std::deque<TModalResult> Answers;
  // Runs while a box is open, before it is answered (the time a user takes
  // to read it: tests let time pass here).
  std::function<void(const TShown &box)> WhileOpen;
  // Every list choice offered, and the lines to answer with (else the line
  // selected when the list opened).
  struct TChoice {
    std::string Caption;
    std::vector<std::string> Items;
    int Selected;
  };
  std::vector<TChoice> Choices;
  std::deque<int> ChoiceAnswers;

private:
  TModalResult Answer(const TShown &shown);
};
