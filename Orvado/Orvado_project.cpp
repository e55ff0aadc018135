// Entry point: units first, then the main window, then the trace window, then the loop.
#include <QApplication>
#include <QMessageBox>

#include "Orvado_instance.h"
#include "Orvado_session.h"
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

  TakeRegionalSettings();
  SetErrorDialog([](const std::string& AText) {
    QMessageBox::critical(nullptr, QApplication::applicationName(), QString::fromStdString(AText));
  });

  // One Orvado per working folder, settled before any window or file of the folder is touched.
  TOrvadoInstance instance;
  switch (instance.Start()) {
    case isRaisedOther:
      return 0;
    case isUnreachable:
      return 1;
    case isFirst:
      break;
  }

  TOrvado_Form mainForm;
  instance.SetWindow(&mainForm);
  TTrace_Form traceForm;
  mainForm.show();
  return app.exec();
}
