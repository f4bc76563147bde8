// Helpers of the window tests.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QProcess>

#include "TestSupport.h"

// Processes Qt events until `done` says true; false after `timeoutMs` of
// real time.
bool ProcessEventsUntil(const std::function<bool()> &done, int timeoutMs = 30000);

// The mouse wheel rolled over the middle of `w` by `notches` (positive:
// down, towards the user), as the window system delivers it: the widget
// under the pointer first, then, while none takes it, what holds it.
class QWidget;
void RollWheel(QWidget *w, int notches);
// The same by the X server itself (xdotool), as a mouse does: the pointer
// moved to the middle of `w`, then the wheel rolled. For journeys; false
// when xdotool failed.
bool RollWheelByTheServer(QWidget *w, int notches);

// The entries a combo box's list shows whole when it drops down (from its
// first entry); the list is closed again.
class QComboBox;
int DropDownRowsShown(QComboBox &box);

// The mnemonics (Alt + a letter) that two controls of `window` shown at the
// same time share, one line each ("&Replace with: / &Regular expression:
// R"); empty when every control has its own. A mnemonic is one of a button
// (push, check, radio, tool), of a label with a buddy, of a group box's
// title and of a tab; each page of every tab widget and stacked widget is
// looked at in turn (the controls of the pages not shown take no key).
std::vector<std::string> SharedMnemonics(QWidget &window);

// What is squeezed among the controls `window` shows (buttons, boxes,
// lists, labels with text; a control's own parts, and the buttons a tool
// bar or a tab bar places, are left to it): each one below the least size
// its layout must give it (its minimum size where one is set, else its
// least size hint), and each two drawn over each other. One line per
// fault; "" when the controls stand at their size, apart. A label is
// never narrower than its text.
std::string SqueezedControls(QWidget &window);

// A virtual X server on a free display, stopped with the object.
//
// Several servers come and go at once on one machine (journeys of other
// suites, xvfb-run's servers, earlier cases still shutting down). An X
// server removes its socket file before its lock file, and one that starts
// on a number takes the lock first, so the server of a display number
// whose lock file is gone has also removed its socket: this one is started
// on a number without lock, socket file or abstract socket, takes the lock
// itself (a number taken meanwhile makes it end; the next number is
// tried), and counts as started once it has answered a connection setup.
// It never resets (-noreset), so the probes and the clients that come and
// go do not make it restart.
class TVirtualDisplay {
public:
  TVirtualDisplay() = default;
  TVirtualDisplay(const TVirtualDisplay &) = delete;
  TVirtualDisplay &operator=(const TVirtualDisplay &) = delete;
  // Stops the server and waits for its end (it removes its socket and lock).
  ~TVirtualDisplay();
  // Starts Xvfb with a 1280x1024 screen; false when it is not installed or
  // did not come up.
  bool Start();
  // ":N", once started.
  const std::string &Display() const { return FDisplay; }

  // Whether display `Number` has a lock file, a socket file or an abstract
  // socket (it is taken, or a server of it is still ending).
  static bool DisplayTaken(int Number);
  // Whether the X server of display `Number` answers a connection setup
  // with success within `TimeoutMs`.
  static bool DisplayAnswers(int Number, int TimeoutMs = 2000);

private:
  QProcess FProcess;
  std::string FDisplay;
};

// A connection to the X server of display `Number` made by hand, so that a
// test can hold it between connecting and its connection setup: the
// abstract socket first, as the X library connects, then the socket file.
// The setup carries the display's MIT-MAGIC-COOKIE-1 from $XAUTHORITY when
// there is one (xvfb-run's servers ask for it).
class TXClient {
public:
  explicit TXClient(int Number, int TimeoutMs = 2000);
  TXClient(const TXClient &) = delete;
  TXClient &operator=(const TXClient &) = delete;
  ~TXClient();
  bool Connected() const { return FSocket >= 0; }
  // Sends the connection setup (little-endian, protocol 11.0); true when the
  // server accepts it within the time limit.
  bool SetUp();

  // After SetUp: what a window manager sends when the close button of the
  // top-level window `Window` is clicked (WM_PROTOCOLS/WM_DELETE_WINDOW);
  // true when the server took it.
  bool SendDeleteWindow(uint32_t Window);
  // The close button of `Window` clicked, on the server of $DISPLAY.
  static bool CloseByTheWindowManager(uint32_t Window);
  // After SetUp: a ClientMessage of type `Type` (an atom's name, made when
  // new) holding `Value`, sent to the client that made `Window`; true when
  // the server took it. It reaches that client after every event the
  // server made for it before.
  bool SendMark(uint32_t Window, const std::string &Type, uint32_t Value);
  // The atom of `Type` as SendMark names it; 0 when the server did not answer.
  uint32_t Atom(const std::string &Type) { return InternAtom(Type); }
  // After SetUp: each of `KeySyms` the keyboard has on no key given a key
  // of its own that had none, for as long as the server runs; true when
  // every one is on a key. Typing a character on such a key needs no
  // mapping made and taken back around it, which a client reading the
  // keyboard after the change back would miss.
  bool BindKeySyms(const std::vector<uint32_t> &KeySyms);
  // The same on the server of $DISPLAY.
  static bool BindKeySymsOnTheDisplay(const std::vector<uint32_t> &KeySyms);

  // The number of $DISPLAY (":N" or "host:N.S"), -1 without one.
  static int DisplayNumber();
  // Whether the server of display `Number` sets up a connection made while
  // its last client was leaving (one that resets then ends it).
  static bool ServesAConnectionMadeAsTheLastClientLeaves(int Number);

private:
  // A ClientMessage (format 32) of type `Type` whose first two data words
  // are `First` and `Second`, sent to the client that made `Window`; true
  // when the server took it.
  bool SendClientMessage(uint32_t Window, uint32_t Type, uint32_t First, uint32_t Second);
  // Reads exactly `Size` bytes.
  bool Receive(void *Data, size_t Size);
  // The atom of `Name`, made when new; 0 when the server did not answer.
  uint32_t InternAtom(const std::string &Name);
  int FNumber;
  int FSocket = -1;
  // The keyboard's first and last key codes, from the server's setup reply.
  uint8_t FMinKeyCode = 8, FMaxKeyCode = 255;
};
