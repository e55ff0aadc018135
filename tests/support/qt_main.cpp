#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.isEmpty()) platform = "offscreen";
  // Qt's offscreen screen is 800 x 600 unless told otherwise: smaller than the windows' layout.
  if (platform == "offscreen") platform += ":configfile=" ORVADO_OFFSCREEN_CONFIG;
  qputenv("QT_QPA_PLATFORM", platform);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
