// Entry point: units first, then the main window, then the trace window, then the loop.
#include <QApplication>
#include <QLocale>
#include <QMessageBox>

#include "Orvado_unit.h"
#include "ltrace_form.h"
#include "ltrace_unit.h"
#include "lutils_unit.h"

int main(int argc, char** argv) {
  // M and the random generator come from unit initialisation, before any window.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);

  const QString sep = QLocale::system().decimalPoint();
  if (sep.size() == 1 && sep.at(0).unicode() < 0x80) DecimalSeparator = sep.at(0).toLatin1();
  SetErrorDialog([](const std::string& AText) {
    QMessageBox::critical(nullptr, QApplication::applicationName(), QString::fromStdString(AText));
  });

  TOrvado_Form mainForm;
  TTrace_Form traceForm;
  mainForm.show();
  return app.exec();
}
