#include <gtest/gtest.h>

#include <QCoreApplication>

// No GUI application: the programs built on this have no widget to show.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
