/*
 * Drives Qt windows under test and the X server beneath them, and measures how their controls are
 * laid out. The wait loop ProcessEventsUntil is what lets posted and server events reach the
 * widgets, so the wheel, drop-down and server start-up code all run through it. TVirtualDisplay
 * starts Xvfb on a display number that looks free and uses a TXClient to learn whether it answers.
 * TXClient speaks the X protocol by hand on a UNIX socket: the constructor connects, SetUp must
 * succeed before other requests, and each request is written as little-endian bytes and confirmed
 * by a reply. The layout checks walk a window's child widgets and return text, empty when nothing
 * was found.
 */
#include "QtTestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QElapsedTimer>
#include <QThread>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

// Qt counts an angle of 120 per notch, positive away from the user, so the sign is turned here:
// `notches` 2 gives -240, which rolls down.
void RollWheel(QWidget *w, int notches) {
  const QPoint middle = w->rect().center();
  QWheelEvent e(QPointF(middle), QPointF(w->mapToGlobal(middle)), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  // Spontaneous, as from the window system: only such an event goes on to
  // the parents of a widget that does not take it.
  QSpontaneKeyEvent::setSpontaneous(&e);
  QApplication::instance()->notify(w, &e);
}

// X reports the wheel as button clicks, 5 for down and 4 for up, so -3 notches are three clicks of
// button 4. A failed click makes the result false but the remaining ones are still made. The two
// waits run for their whole time, as their condition is never true: the first lets the pointer's
// move arrive before the wheel, the second lets the window handle the clicks.
bool RollWheelByTheServer(QWidget *w, int notches) {
  const QPoint at = w->mapToGlobal(w->rect().center());
  bool done = RunProgram({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y())}) == 0;
  ProcessEventsUntil([] { return false; }, 200);
  for (int i = 0; i < std::abs(notches); ++i) done &= RunProgram({"xdotool", "click", notches > 0 ? "5" : "4"}) == 0;
  ProcessEventsUntil([] { return false; }, 400);
  return done;
}

// `done` is asked before any event is processed, so a condition that already holds returns at
// once, and it is asked again after the last round before the time limit counts. A condition that
// is always false turns this into a plain wait that keeps the windows alive.
bool ProcessEventsUntil(const std::function<bool()> &done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A round of processEvents returns early when nothing is pending; the short sleep keeps the
    // loop from taking a whole processor while it waits.
    QThread::usleep(200);
  }
  return true;
}

TVirtualDisplay::~TVirtualDisplay() {
  if (FProcess.state() == QProcess::NotRunning) return;
  // terminate() asks the server to end, which lets it remove its own lock and socket; kill() would
  // leave them behind, so it comes only after 30 seconds.
  FProcess.terminate();
  if (!FProcess.waitForFinished(30000)) {
    FProcess.kill();
    FProcess.waitForFinished(10000);
  }
}

namespace {
const std::string SocketDir = "/tmp/.X11-unix/X";
}  // namespace

bool TVirtualDisplay::DisplayTaken(int Number) {
  const std::string n = std::to_string(Number);
  std::error_code ec;
  if (std::filesystem::exists("/tmp/.X" + n + "-lock", ec) || std::filesystem::exists(SocketDir + n, ec)) return true;
  // Abstract sockets are listed with "@" before their name.
  std::ifstream unix("/proc/net/unix");
  const std::string name = "@" + SocketDir + n;
  for (std::string line; std::getline(unix, line);) {
    // The name is the last field of a line and is compared whole, so display 10 is not mistaken
    // for 101. A line without a name ends in another field and does not match.
    const size_t at = line.rfind(' ');
    if (at != std::string::npos && line.compare(at + 1, std::string::npos, name) == 0) return true;
  }
  return false;
}

bool TVirtualDisplay::DisplayAnswers(int Number, int TimeoutMs) {
  // The limit holds for each send and receive on the socket, not for the exchange as a whole.
  TXClient client(Number, TimeoutMs);
  return client.SetUp();
}

bool TVirtualDisplay::Start() {
  if (FindProgram("Xvfb").empty()) return false;
  // Each turn tries one number from 10 to 499. A number goes to the next turn only when it is
  // taken or when the server started on it ended by itself; a server that cannot be started, or
  // hangs, ends the search with false.
  for (int number = 10; number < 500; ++number) {
    if (DisplayTaken(number)) continue;
    FProcess.start(QStringLiteral("Xvfb"), {":" + QString::number(number), "-screen", "0", "1280x1024x24", "-nolisten",
                                            "tcp", "-noreset"});
    if (!FProcess.waitForStarted(10000)) return false;
    // Up when it answers, holding the number's lock; a number another
    // server took meanwhile ends it.
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    // An answer alone does not prove that this object's server gave it, since another one may have
    // won the number. The lock file holds its owner's process id as text, so it is compared with
    // the id of the process started here.
    auto ours = [&] {
      std::ifstream file(lock);
      long pid = 0;
      return bool(file >> pid) && pid == long(FProcess.processId());
    };
    // The wait ends on either outcome, the process gone or the server up, so a lost race costs no
    // 30 seconds. The lock is read first, and no connection is tried until it names this process.
    const bool up = ProcessEventsUntil(
        [&] { return FProcess.state() == QProcess::NotRunning || (ours() && DisplayAnswers(number, 200)); }, 30000);
    if (up && FProcess.state() != QProcess::NotRunning) {
      FDisplay = ":" + std::to_string(number);
      return true;
    }
    // Still running here means the time ran out: the process is ended so that FProcess is not left
    // busy. If it had ended by itself, FProcess is free to be started again with the next number.
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(10000);
      return false;
    }
  }
  return false;
}

namespace {

uint16_t BigEndian16(std::istream &in) {
  const int high = in.get(), low = in.get();
  return uint16_t((high << 8) | low);
}

// A length that runs past the end of the file leaves the stream failed, which Cookie checks once
// after the last field of an entry.
std::string Counted(std::istream &in) {
  std::string text(BigEndian16(in), '\0');
  in.read(text.data(), std::streamsize(text.size()));
  return text;
}

// The MIT-MAGIC-COOKIE-1 of display `Number` in the authority file (its
// entries: family, address, display number, name and data, each but the
// family preceded by its big-endian length); empty when there is none.
std::string Cookie(int Number) {
  const char *file = std::getenv("XAUTHORITY");
  if (!file || !*file) return {};
  std::ifstream in(file, std::ios::binary);
  while (in) {
    BigEndian16(in);
    Counted(in);
    const std::string number = Counted(in), name = Counted(in), data = Counted(in);
    if (!in) break;
    // An entry with an empty display number serves every display. The address is not compared, so
    // the first entry that fits by number and name is used.
    if ((number.empty() || number == std::to_string(Number)) && name == "MIT-MAGIC-COOKIE-1") return data;
  }
  return {};
}

// Rounds up to the 4-byte units X requests are counted in: 18 bytes become 20, while 16 stay 16.
void PadTo4(std::string &bytes) { bytes.resize((bytes.size() + 3) / 4 * 4, '\0'); }

}  // namespace

// A failure to connect is not reported here: FSocket stays -1, which Connected tells and SetUp
// turns into false. This also covers the -1 that DisplayNumber gives without a display.
TXClient::TXClient(int Number, int TimeoutMs) : FNumber(Number) {
  const std::string path = SocketDir + std::to_string(Number);
  for (const bool abstract : {true, false}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // Split into seconds and microseconds: 200 ms give 0 and 200000, 2000 ms give 2 and 0. A limit
    // of 0 would mean no limit at all to the socket.
    timeval limit{TimeoutMs / 1000, (TimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte, so the path goes one byte further in and the
    // zeroed structure supplies that byte. Each byte within the length belongs to such a name, so
    // the length must end exactly with the path; passing the whole structure's size would name
    // another socket.
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0) {
      FSocket = fd;
      return;
    }
    ::close(fd);
  }
}

TXClient::~TXClient() {
  if (FSocket >= 0) ::close(FSocket);
}

bool TXClient::SetUp() {
  if (FSocket < 0) return false;
  const std::string name = "MIT-MAGIC-COOKIE-1", data = Cookie(FNumber);
  // Byte order, protocol 11.0, lengths of the authorization's name and data.
  std::string setup(12, '\0');
  // 'l' tells the server that numbers come least significant byte first, in requests and replies
  // alike. Put16, Put32 and the decoding of each reply depend on it.
  setup[0] = 'l';
  setup[2] = 11;
  if (!data.empty()) {
    // The lengths sent are those before padding. With a cookie of 16 bytes the setup is 12 + 20 +
    // 16 = 48 bytes, as the 18 bytes of the name are padded to 20.
    setup[6] = static_cast<char>(name.size());
    setup[8] = static_cast<char>(data.size());
    setup += name;
    PadTo4(setup);
    setup += data;
    PadTo4(setup);
  }
  unsigned char reply = 0;
  if (::send(FSocket, setup.data(), setup.size(), MSG_NOSIGNAL) != ssize_t(setup.size()) ||
      ::recv(FSocket, &reply, 1, 0) != 1 || reply != 1)
    return false;
  // The rest of the reply: 7 bytes, then its length in 4-byte units.
  unsigned char head[7];
  // The first byte already said that the server accepts, so a reply cut short after it still
  // counts as success; the key codes then keep their defaults of 8 and 255.
  if (!Receive(head, sizeof head)) return true;
  // The last two of the 7 bytes hold the length. The key codes stand at bytes 34 and 35 of the
  // full reply, which are 26 and 27 once the first 8 bytes are taken off. The whole rest must be
  // read, or it would be taken for the reply to the next request.
  std::string rest(size_t(head[5] | head[6] << 8) * 4, '\0');
  if (Receive(rest.data(), rest.size()) && rest.size() >= 28) {
    FMinKeyCode = uint8_t(rest[26]);
    FMaxKeyCode = uint8_t(rest[27]);
  }
  return true;
}

// A stream socket may hand over a reply in pieces, so it reads on until `Size` bytes are there.
// The end of the connection, an error and the time limit all give false.
bool TXClient::Receive(void *Data, size_t Size) {
  auto *p = static_cast<char *>(Data);
  while (Size > 0) {
    const ssize_t got = ::recv(FSocket, p, Size, 0);
    if (got <= 0) return false;
    p += got;
    Size -= size_t(got);
  }
  return true;
}

namespace {
void Put16(std::string &b, uint32_t v) {
  b += char(v & 0xFF);
  b += char((v >> 8) & 0xFF);
}
void Put32(std::string &b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
}  // namespace

uint32_t TXClient::InternAtom(const std::string &Name) {
  std::string request;
  request += char(16);  // InternAtom, only if it exists: no
  request += char(0);
  // The request's length in 4-byte units, two for its 8-byte head and the rest for the padded
  // name: "WM_PROTOCOLS" with 12 letters gives 2 + 3 = 5.
  Put16(request, uint32_t(2 + (Name.size() + 3) / 4));
  Put16(request, uint32_t(Name.size()));
  Put16(request, 0);
  request += Name;
  PadTo4(request);
  unsigned char reply[32];
  if (::send(FSocket, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()) ||
      !Receive(reply, sizeof reply) || reply[0] != 1)
    return 0;
  return uint32_t(reply[8]) | uint32_t(reply[9]) << 8 | uint32_t(reply[10]) << 16 | uint32_t(reply[11]) << 24;
}

bool TXClient::SendClientMessage(uint32_t Window, uint32_t Type, uint32_t First, uint32_t Second) {
  // A `Type` of 0 is InternAtom's failure, so callers may pass its result on unchecked.
  if (FSocket < 0 || !Type) return false;
  std::string request;
  request += char(25);  // SendEvent, no propagation
  request += char(0);
  // 11 units are 44 bytes: 12 of the request's head and the 32 of the event that follows.
  Put16(request, 11);
  Put32(request, Window);
  Put32(request, 0);  // no event mask: to the window's own client
  // The ClientMessage: format 32, the window, its type, then five words
  // of data.
  request += char(33);
  request += char(32);
  Put16(request, 0);
  Put32(request, Window);
  Put32(request, Type);
  Put32(request, First);
  Put32(request, Second);
  // Three zero words fill the five data words, as the event must be exactly 32 bytes long.
  request.append(12, '\0');
  // A round trip (GetInputFocus): its reply comes after any error of the
  // event's request.
  request += char(43);
  request += char(0);
  Put16(request, 1);
  unsigned char reply[32];
  // Both requests go out together and one answer is read: SendEvent has no reply of its own, so a
  // refusal, such as for an unknown window, arrives first as an error (first byte 0) and gives
  // false.
  return ::send(FSocket, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size()) &&
         Receive(reply, sizeof reply) && reply[0] == 1;
}

// Reads the whole keyboard table, notes which keysyms are on some key and which keys are empty,
// then puts the absent keysyms on empty keys in a single batch. Needs the key code range that
// SetUp stores.
bool TXClient::BindKeySyms(const std::vector<uint32_t> &KeySyms) {
  if (FSocket < 0 || FMaxKeyCode < FMinKeyCode) return false;
  // GetKeyboardMapping of every key code.
  const unsigned count = unsigned(FMaxKeyCode - FMinKeyCode) + 1;
  std::string request;
  request += char(101);
  request += char(0);
  Put16(request, 2);
  request += char(FMinKeyCode);
  request += char(count);
  Put16(request, 0);
  unsigned char head[32];
  if (::send(FSocket, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return false;
  do  // events of another client's mapping change come first
    if (!Receive(head, sizeof head)) return false;
  while (head[0] > 1);
  if (head[0] != 1) return false;
  const unsigned perKey = head[1];
  // The reply's length counts 4-byte words, one for each keysym. It must cover `count` keys of
  // `perKey` levels, or symbol() would read past `body`.
  const size_t words = size_t(head[4]) | size_t(head[5]) << 8 | size_t(head[6]) << 16 | size_t(head[7]) << 24;
  std::vector<unsigned char> body(words * 4);
  if (!Receive(body.data(), body.size()) || perKey == 0 || words < size_t(count) * perKey) return false;
  auto symbol = [&](unsigned key, unsigned level) {
    // The table runs key by key: with 7 levels a key, level 1 of the third key (index 2) is word
    // 15, at byte 60. `key` counts from FMinKeyCode, not from 0.
    const unsigned char *p = &body[(size_t(key) * perKey + level) * 4];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  std::vector<bool> bound(KeySyms.size()), empty(count, true);
  for (unsigned key = 0; key < count; ++key)
    for (unsigned level = 0; level < perKey; ++level)
      if (const uint32_t s = symbol(key, level)) {
        empty[key] = false;
        for (size_t i = 0; i < KeySyms.size(); ++i) bound[i] = bound[i] || KeySyms[i] == s;
      }
  // ChangeKeyboardMapping of one empty key (from the top) for each keysym
  // that is on none; a round trip (GetInputFocus) then says whether the
  // server took them.
  request.clear();
  // `key` only moves down, so no two keysyms get the same key. A keysym listed twice gets a key
  // for its first occurrence only.
  unsigned key = count;
  for (size_t i = 0; i < KeySyms.size(); ++i) {
    if (bound[i] || std::find(KeySyms.begin(), KeySyms.begin() + long(i), KeySyms[i]) != KeySyms.begin() + long(i))
      continue;
    while (key > 0 && !empty[key - 1]) --key;
    // No empty key is left. Nothing has been sent yet, so the server's keyboard stays as it was
    // even if earlier keysyms had found a key.
    if (key == 0) return false;
    --key;
    request += char(100);
    request += char(1);
    Put16(request, 2 + perKey);
    request += char(FMinKeyCode + key);
    request += char(perKey);
    Put16(request, 0);
    // The keysym goes on the first two levels, plain and with Shift, so that it is typed the same
    // either way; the other levels are cleared.
    for (unsigned level = 0; level < perKey; ++level) Put32(request, level < 2 ? KeySyms[i] : 0);
  }
  // Each keysym is on a key already, so the mapping is left alone and no client is told of a
  // change.
  if (request.empty()) return true;
  request += char(43);
  request += char(0);
  Put16(request, 1);
  // The server tells every client of the new mapping (MappingNotify)
  // before the round trip's reply.
  if (::send(FSocket, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return false;
  // Events have a first byte above 1 and are passed over. What ends the loop is an error (0), when
  // a change was refused, or the reply (1).
  do
    if (!Receive(head, sizeof head)) return false;
  while (head[0] > 1);
  return head[0] == 1;
}

bool TXClient::BindKeySymsOnTheDisplay(const std::vector<uint32_t> &KeySyms) {
  TXClient client(DisplayNumber());
  return client.SetUp() && client.BindKeySyms(KeySyms);
}

bool TXClient::SendDeleteWindow(uint32_t Window) {
  if (FSocket < 0) return false;
  // Only `deleteWindow` needs a check here, as it travels as data; a failed `protocols` is caught
  // by SendClientMessage as its type.
  const uint32_t protocols = InternAtom("WM_PROTOCOLS"), deleteWindow = InternAtom("WM_DELETE_WINDOW");
  // The data: WM_DELETE_WINDOW and the time (CurrentTime).
  return deleteWindow && SendClientMessage(Window, protocols, deleteWindow, 0);
}

bool TXClient::SendMark(uint32_t Window, const std::string &Type, uint32_t Value) {
  return FSocket >= 0 && SendClientMessage(Window, InternAtom(Type), Value, 0);
}

bool TXClient::CloseByTheWindowManager(uint32_t Window) {
  TXClient client(DisplayNumber());
  return client.SetUp() && client.SendDeleteWindow(Window);
}

int TXClient::DisplayNumber() {
  const char *display = std::getenv("DISPLAY");
  // The last colon counts and atoi stops at the dot, so "localhost:11.0" gives 11. The digit check
  // keeps a bare ":" from being read as display 0.
  const char *colon = display ? std::strrchr(display, ':') : nullptr;
  if (!colon || !std::isdigit(static_cast<unsigned char>(colon[1]))) return -1;
  return std::atoi(colon + 1);
}

bool TXClient::ServesAConnectionMadeAsTheLastClientLeaves(int Number) {
  auto last = std::make_unique<TXClient>(Number);
  if (!last->SetUp()) return false;
  // Connects without a setup, so the server does not yet count it as a client when `last` leaves.
  // The pauses fix the order: connection taken in, last client gone, and only then the setup sent.
  TXClient next(Number);
  // The server takes the new connection in, then sees the last client go.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  last.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return next.SetUp();
}

int DropDownRowsShown(QComboBox &box) {
  // The list opens scrolled to show the current entry, so the first is made current. It stays so
  // afterwards: the box's earlier choice is not restored.
  box.setCurrentIndex(0);
  box.showPopup();
  QAbstractItemView *view = box.view();
  ProcessEventsUntil([&] { return view->isVisible(); }, 5000);
  // Gives the list time to reach its final size and place after it shows, before its rows are
  // measured.
  ProcessEventsUntil([] { return false; }, 50);
  const QRect area = view->viewport()->rect();
  int rows = 0;
  for (int r = 0; r < box.count(); ++r)
    if (area.contains(view->visualRect(box.model()->index(r, box.modelColumn())))) ++rows;
  box.hidePopup();
  return rows;
}

namespace {
// The mnemonic letter of a caption ("Step O&ut" -> 'U'); none for "&&".
QChar MnemonicOf(const QString &caption) {
  for (int i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != QLatin1Char('&')) continue;
    if (caption[i + 1] == QLatin1Char('&')) {
      // Steps over both signs of a pair, so "Save && &Load" gives 'L'. A lone sign at the
      // caption's end gives none, as the loop stops one letter before it.
      ++i;
      continue;
    }
    return caption[i + 1].toUpper();
  }
  return QChar();
}

// The first control to claim a letter keeps it, and each later one is reported against that first:
// three controls on one letter give two lines.
void CollectSharedMnemonics(QWidget &window, const QString &view, std::vector<std::string> &shared) {
  std::map<QChar, QString> owner;
  auto claim = [&](const QString &caption) {
    const QChar letter = MnemonicOf(caption);
    if (letter.isNull()) return;
    auto [it, fresh] = owner.insert({letter, caption});
    if (!fresh)
      shared.push_back((window.objectName() + view + QStringLiteral(": \"") + it->second + QStringLiteral("\" and \"") +
                        caption + QStringLiteral("\" share Alt+") + letter)
                           .toStdString());
  };
  for (QWidget *w : window.findChildren<QWidget *>()) {
    // Controls hidden within the window are left out, and so are those of child dialogs, which are
    // windows with keys of their own.
    if (!w->isVisibleTo(&window) || w->window() != &window) continue;
    if (auto *b = qobject_cast<QAbstractButton *>(w))
      claim(b->text());
    else if (auto *l = qobject_cast<QLabel *>(w); l && l->buddy())
      claim(l->text());
    else if (auto *g = qobject_cast<QGroupBox *>(w))
      claim(g->title());
    else if (auto *t = qobject_cast<QTabBar *>(w))
      for (int i = 0; i < t->count(); ++i)
        if (t->isTabVisible(i)) claim(t->tabText(i));
  }
}
}  // namespace

// Looks at the window as it stands, then turns the pages of one tab widget or stack at a time
// while the others stay where they are, so clashes between pages that two of them show only in
// another combination are not found. Current pages are put back afterwards. A clash outside the
// pages appears once without a page and again for each page turned.
std::vector<std::string> SharedMnemonics(QWidget &window) {
  std::vector<std::string> shared;
  CollectSharedMnemonics(window, QString(), shared);
  for (QTabWidget *tabs : window.findChildren<QTabWidget *>()) {
    const int current = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      CollectSharedMnemonics(window, QStringLiteral(" (page \"") + tabs->tabText(i) + QStringLiteral("\")"), shared);
    }
    tabs->setCurrentIndex(current);
  }
  for (QStackedWidget *stack : window.findChildren<QStackedWidget *>()) {
    // A tab widget keeps its pages in a stacked widget of its own, which the loop above has
    // already turned through its tabs.
    if (qobject_cast<QTabWidget *>(stack->parentWidget())) continue;
    const int current = stack->currentIndex();
    for (int i = 0; i < stack->count(); ++i) {
      stack->setCurrentIndex(i);
      CollectSharedMnemonics(window, QStringLiteral(" (page %1)").arg(i), shared);
    }
    stack->setCurrentIndex(current);
  }
  // unique() drops only neighbours that are equal, so the sort must come first.
  std::sort(shared.begin(), shared.end());
  shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
  return shared;
}

namespace {

bool IsControl(const QWidget *w) {
  if (qobject_cast<const QScrollBar *>(w)) return false;
  if (auto *label = qobject_cast<const QLabel *>(w)) return !label->text().isEmpty();
  return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w) ||
         qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w);
}

// A part of another control, or a button that a tool bar, a tab bar or a
// view places itself.
bool PlacedByItsOwner(const QWidget *w, const QWidget *window) {
  // The search goes through all parents below the window: the line edit within an editable combo
  // box has the box above it and is left out. A plain QScrollArea does not count as an owner,
  // since it holds an ordinary form whose controls must be checked.
  for (const QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
    if (IsControl(p) || qobject_cast<const QToolBar *>(p) || qobject_cast<const QTabBar *>(p) ||
        (qobject_cast<const QAbstractScrollArea *>(p) && !qobject_cast<const QScrollArea *>(p)))
      return true;
  return false;
}

std::string ControlName(const QWidget *w) {
  QString text = w->objectName();
  if (auto *b = qobject_cast<const QAbstractButton *>(w)) text += " \"" + b->text() + "\"";
  if (auto *l = qobject_cast<const QLabel *>(w)) text += " \"" + l->text() + "\"";
  return w->metaObject()->className() + std::string(" ") + text.toStdString();
}

}  // namespace

// Judges sizes and positions as they are at the call and activates no layout itself, so the window
// must have been laid out before. Three passes look at size, reach and overlap; one control can
// appear in several.
std::string SqueezedControls(QWidget &window) {
  std::vector<QWidget *> shown;
  for (QWidget *w : window.findChildren<QWidget *>())
    if (w->isVisibleTo(&window) && IsControl(w) && !PlacedByItsOwner(w, &window)) shown.push_back(w);
  std::string problems;
  for (QWidget *w : shown) {
    // A label's text is shown whole, whatever least width it was given.
    const QSize hint = w->minimumSizeHint();
    // Width and height are settled apart: a button with a minimum width of 40 and a hint of 75x23
    // must be at least 40x23, while a label with the same values needs 75x23.
    QSize least(w->minimumWidth() > 0 ? w->minimumWidth() : hint.width(),
                w->minimumHeight() > 0 ? w->minimumHeight() : hint.height());
    if (qobject_cast<QLabel *>(w)) least = least.expandedTo(hint);
    if (w->width() < least.width() || w->height() < least.height())
      problems += ControlName(w) + " is " + std::to_string(w->width()) + "x" + std::to_string(w->height()) +
                  ", less than its " + std::to_string(least.width()) + "x" + std::to_string(least.height()) + "\n";
  }
  // Each control in sight, or where the scroll bars of the area that holds
  // it reach.
  for (QWidget *w : shown) {
    QScrollArea *area = nullptr;
    // Stops at the nearest scroll area around the control; outer ones are not considered.
    for (QWidget *p = w->parentWidget(); p && p != &window && !area; p = p->parentWidget())
      area = qobject_cast<QScrollArea *>(p);
    QRect reach = window.rect();
    if (area && area->widget()) {
      const QSize view = area->viewport()->size();
      const bool across = area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
      const bool down = area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
      // A scroll bar's maximum is how far the content moves beyond the view, so view plus maximum
      // is all that can be brought into sight: a 300x200 view whose vertical bar goes to 150
      // reaches 300x350. A bar that is always off adds nothing.
      reach = QRect(0, 0, view.width() + (across ? area->horizontalScrollBar()->maximum() : 0),
                    view.height() + (down ? area->verticalScrollBar()->maximum() : 0));
    }
    // Measured within the area's content widget when there is one, so the present scroll position
    // does not matter; `reach` uses the same origin.
    const QRect rect(w->mapTo(area && area->widget() ? area->widget() : &window, QPoint(0, 0)), w->size());
    if (!reach.contains(rect))
      problems += ControlName(w) + " is cut at the window's edge, where no scroll bar reaches\n";
  }
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j) {
      const QRect a(shown[i]->mapTo(&window, QPoint(0, 0)), shown[i]->size());
      const QRect b(shown[j]->mapTo(&window, QPoint(0, 0)), shown[j]->size());
      // Each pair is compared once. A control that contains the other overlaps it by nature and is
      // no fault.
      if (a.intersects(b) && !shown[i]->isAncestorOf(shown[j]) && !shown[j]->isAncestorOf(shown[i]))
        problems += ControlName(shown[i]) + " and " + ControlName(shown[j]) + " are drawn over each other\n";
    }
  return problems;
}
