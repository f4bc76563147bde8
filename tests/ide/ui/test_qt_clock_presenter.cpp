// The Qt side of two layers every window uses: the clock's timers and waits
// run from the Qt event loop, and message boxes come from the Qt presenter.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include "ide/ui/QtClock.h"
#include "ide/ui/QtPresenter.h"
#include "platform/Clock.h"

TEST(QtClock, TimersFireFromTheEventLoopAndWaitsKeepItRunning) {
  TSystemClock clock;
  TQtClockDriver driver(clock);
  std::vector<int> fired;
  // The later timer is far enough behind the other two that a loaded
  // machine's late wake-ups cannot swap them.
  clock.After(Milliseconds(400), [&] { fired.push_back(400); });
  clock.After(Milliseconds(10), [&] {
    fired.push_back(10);
    clock.After(Milliseconds(5), [&] { fired.push_back(15); });
  });
  ASSERT_TRUE(ProcessEventsUntil([&] { return fired.size() == 3; }, 5000));
  EXPECT_EQ(fired, (std::vector<int>{10, 15, 400}));

  // A wait on the clock runs queued Qt work meanwhile.
  bool queued = false;
  QTimer::singleShot(0, [&] { queued = true; });
  EXPECT_FALSE(clock.Wait(Seconds(5), [&] { return queued; }));
  EXPECT_TRUE(queued);
}

TEST(QtClock, TheDriverUnhooksTheClock) {
  TSystemClock clock;
  { TQtClockDriver driver(clock); }
  EXPECT_FALSE(clock.OnPump);
  EXPECT_FALSE(clock.OnTimersChanged);
}

TEST(QtPresenter, KindsButtonsAndResults) {
  EXPECT_EQ(MessageIcon(TMsgKind::Error), QMessageBox::Critical);
  EXPECT_EQ(MessageIcon(TMsgKind::Confirmation), QMessageBox::Question);
  EXPECT_EQ(MessageCaption(TMsgKind::Warning), QStringLiteral("Warning"));
  EXPECT_EQ(MessageCaption(TMsgKind::Confirmation), QStringLiteral("Confirm"));
  EXPECT_EQ(MessageButtons(mbYes | mbNo | mbCancel), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(MessageButtons(0), QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(ModalResultOf(QMessageBox::Retry), TModalResult::Retry);
  EXPECT_EQ(ModalResultOf(QMessageBox::Help), TModalResult::None);
}

TEST(QtPresenter, ShowsABoxAndReturnsTheButtonClicked) {
  TQtPresenter presenter;
  QString text, caption;
  QTimer::singleShot(0, [&] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    text = box->text();
    caption = box->windowTitle();
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(presenter.MessageDlg("Save changes to first.zeul?", TMsgKind::Confirmation, mbYes | mbNo | mbCancel),
            TModalResult::No);
  EXPECT_EQ(text, QStringLiteral("Save changes to first.zeul?"));
  EXPECT_EQ(caption, QStringLiteral("Confirm"));
}

// A question whose Yes destroys something answers No to Enter; the others
// keep Qt's own default. The box counts as open for the forwarding
// presenter of the windows while it waits for its answer.
TEST(QtPresenter, DefaultNoMakesNoTheDefaultButton) {
  TQtPresenter boxes;
  TForwardingPresenter presenter(boxes);
  for (const unsigned extra : {0u, unsigned(mbDefaultNo)}) {
    SCOPED_TRACE(extra ? "mbDefaultNo" : "plain");
    QAbstractButton *defaultButton = nullptr, *no = nullptr;
    int open = -1;
    QTimer::singleShot(0, [&] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->buttons().size(), 2);
      defaultButton = box->defaultButton();
      no = box->button(QMessageBox::No);
      open = presenter.OpenBoxes();
      if (extra)
        QTest::keyClick(box, Qt::Key_Return);
      else
        box->button(QMessageBox::Yes)->click();
    });
    const TModalResult answer = presenter.MessageDlg("Replace it?", TMsgKind::Confirmation, mbYes | mbNo | extra);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(presenter.OpenBoxes(), 0);
    if (extra) {
      EXPECT_EQ(defaultButton, no);
      EXPECT_EQ(answer, TModalResult::No);
    } else {
      EXPECT_NE(defaultButton, no);
      EXPECT_EQ(answer, TModalResult::Yes);
    }
  }
}

// The box of a settings file whose lock another program holds shows the
// file, the lock file and the reason whole, however long the folders: the
// paths wrap, and the box stays within the screen. (The line was cut in
// its middle, "...kolva/reg...registry.ini.lock", and the reason was gone.)
TEST(QtPresenter, ALockBoxShowsTheFileAndTheReasonWhole) {
  const std::string home = "/tmp/kolva_test_Ab3dEf/" + std::string(40, 'u') + "/" + std::string(40, 'v') +
                           "/home/.config/kolva/";
  const std::string text = "The settings are not saved in \"" + home +
                           "registry.ini\": another program holds its lock file \"" + home +
                           "registry.ini.lock\" and did not let it go within 5 seconds.";
  TQtPresenter presenter;
  QString shown;
  QSize size;
  QTimer::singleShot(0, [&] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    QCoreApplication::processEvents();
    shown = box->text();
    size = box->size();
    QDir().mkpath(QStringLiteral(KOLVA_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(box->grab().save(QStringLiteral(KOLVA_BINARY_DIR "/screenshots/settings_lock_box.png")));
    box->button(QMessageBox::Ok)->click();
  });
  presenter.MessageDlg(text, TMsgKind::Warning, mbOK);
  EXPECT_EQ(shown.toStdString(), text);
  EXPECT_LE(size.width(), QGuiApplication::primaryScreen()->availableGeometry().width());
}

// A box about text gives, on Escape and on its close button, the answer
// that keeps the text, whichever button that is; another box keeps Qt's
// own choice (Cancel, else No).
TEST(QtPresenter, EscapeOnABoxAboutTextGivesTheAnswerThatKeepsIt) {
  struct TCase {
    unsigned Buttons;
    TModalResult Keeps;  // None: a box about no text (MessageDlg)
    TModalResult Escape;
  } cases[] = {
      {mbYes | mbNo, TModalResult::Yes, TModalResult::Yes},
      {mbYes | mbNo, TModalResult::No, TModalResult::No},
      {mbYes | mbNo | mbDefaultNo, TModalResult::Yes, TModalResult::Yes},
      {mbYes | mbNo | mbCancel, TModalResult::Cancel, TModalResult::Cancel},
      {mbYes | mbNo, TModalResult::None, TModalResult::No},
      {mbYes | mbNo | mbCancel, TModalResult::None, TModalResult::Cancel},
  };
  TQtPresenter boxes;
  TForwardingPresenter presenter(boxes);
  for (const TCase &c : cases)
    for (const bool closeButton : {false, true}) {
      SCOPED_TRACE(std::to_string(c.Buttons) + " keeps " + std::to_string(int(c.Keeps)) +
                   (closeButton ? ", the close button" : ", Escape"));
      int open = -1;
      QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        open = presenter.OpenBoxes();
        if (closeButton)
          box->close();
        else
          QTest::keyClick(box, Qt::Key_Escape);
      });
      const TModalResult answer =
          c.Keeps == TModalResult::None
              ? presenter.MessageDlg("Keep it?", TMsgKind::Confirmation, c.Buttons)
              : presenter.AskAboutText("Keep it?", TMsgKind::Confirmation, c.Buttons, c.Keeps);
      EXPECT_EQ(answer, c.Escape);
      EXPECT_EQ(open, 1);
    }
}
