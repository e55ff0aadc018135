// Qt's model tester on a model for as long as a test runs: each broken rule of Qt's model
// contract it finds fails the running test, with the tester's message.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QString>
#include <QtGlobal>
#include <memory>

class TModelCheck {
 public:
  explicit TModelCheck(QAbstractItemModel* AModel) {
    Previous() = qInstallMessageHandler(&Report);
    FTester = std::make_unique<QAbstractItemModelTester>(
        AModel, QAbstractItemModelTester::FailureReportingMode::Warning);
  }
  ~TModelCheck() {
    FTester.reset();
    qInstallMessageHandler(Previous());
  }
  TModelCheck(const TModelCheck&) = delete;
  TModelCheck& operator=(const TModelCheck&) = delete;

 private:
  static QtMessageHandler& Previous() {
    static QtMessageHandler previous = nullptr;
    return previous;
  }
  static void Report(QtMsgType AType, const QMessageLogContext& AContext, const QString& AText) {
    if (AContext.category != nullptr && QLatin1String(AContext.category) == "qt.modeltest") {
      ADD_FAILURE() << "model tester: " << AText.toStdString();
      return;
    }
    if (Previous() != nullptr) Previous()(AType, AContext, AText);
  }

  std::unique_ptr<QAbstractItemModelTester> FTester;
};
