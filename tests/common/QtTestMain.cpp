// main() of the window tests: a QApplication on the offscreen platform and
// temporary per-user folders for the whole run (fixtures give each test its
// own, see QtTestSupport.h).
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>

#include "QtTestSupport.h"

namespace {
QtMessageHandler Previous = nullptr;
// The offscreen platform reports every window-manager request it cannot
// serve (raise, keyboard grabs, size hints); those lines say nothing here.
void QuietMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
  if (Previous)
    Previous(type, context, message);
  else
    std::fprintf(stderr, "%s\n", qPrintable(message));
}
}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TUserFoldersScope folders;
  // Listing the tests (CTest's discovery) needs no window system.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  Previous = qInstallMessageHandler(QuietMessages);
  QApplication app(argc, argv);
  return RunAllTests();
}
