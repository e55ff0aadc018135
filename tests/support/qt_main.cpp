#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>

int main(int argc, char** argv) {
  QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.isEmpty()) platform = "offscreen";
  // Qt's offscreen screen is 800 x 600 unless told otherwise: smaller than the windows' layout.
  // The file is named without a drive letter (see tests/CMakeLists.txt): a test's own child
  // started in a folder on another drive under wine does not find it, and keeps the default.
  if (platform == "offscreen" && QFileInfo::exists(ORVADO_OFFSCREEN_CONFIG)) {
    platform += ":configfile=" ORVADO_OFFSCREEN_CONFIG;
  }
  qputenv("QT_QPA_PLATFORM", platform);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
