#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "Orvado_unit.h"
#include "lstringgrid.h"
#include "ltrace_form.h"
#include "trace_capture.h"

namespace {

TEST(Startup, BothWindowsWithTheirLayout) {
  TTempWorkDir dir;
  SetStdoutMirror(false);
  SetErrorDialog([](const std::string&) {});
  TOrvado_Form main;
  TTrace_Form trace;
  main.show();
  EXPECT_EQ(Orvado_Form, &main);
  EXPECT_EQ(main.windowTitle(), "Interface de Teletransmission Ravelin");
  EXPECT_EQ(main.size(), QSize(730, 603));
  struct C {
    QWidget* W;
    QRect Geometry;
    QString Caption;
  };
  const std::vector<C> controls = {
      {main.RecupLignes_Button, {11, 11, 122, 25}, "Charger Lignes"},
      {main.SpeedButton1, {152, 11, 25, 25}, ""},
      {main.SauvegarderCommande_Button, {200, 11, 97, 27}, "Sauvegarder"},
      {main.Button2, {312, 11, 258, 27}, QString::fromUtf8("Démarquer Pièces à Télétransmettre")},
      {main.Button1, {584, 11, 137, 27}, "Pilote Ravelin"},
  };
  for (const C& c : controls) {
    EXPECT_EQ(c.W->geometry(), c.Geometry) << c.W->objectName().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(c.W)) {
      EXPECT_EQ(b->text(), c.Caption);
    }
  }
  EXPECT_EQ(main.SpeedButton1->focusPolicy(), Qt::NoFocus);

  TStringGrid* grid = main.Teletrans_StringGrid;
  EXPECT_EQ(grid->geometry(), QRect(11, 52, 717, 544));
  EXPECT_EQ(grid->ColCount(), 5);
  EXPECT_EQ(grid->FixedCols(), 1);
  EXPECT_EQ(grid->RowCount(), 2);
  EXPECT_EQ(grid->FixedRows(), 1);
  EXPECT_EQ(grid->Options(), goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine |
                                 goRangeSelect | goEditing | goSmoothScroll);
  EXPECT_EQ(grid->Cells(1, 0), "Piece");
  EXPECT_EQ(grid->Cells(4, 0), "Qté");
  EXPECT_EQ(grid->RowHeights(1), 24);
  const QImage icon = main.SpeedButton1->icon().pixmap(QSize(23, 23)).toImage();
  EXPECT_EQ(icon.pixelColor(2, 11).red(), 200) << "red square";
  EXPECT_EQ(icon.pixelColor(11, 11), QColor(Qt::white)) << "white cross";

  // Tab order: Charger Lignes, Pilote Ravelin, grid, Démarquer, Sauvegarder; the image
  // button never takes the focus.
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  main.RecupLignes_Button->setFocus();
  for (const char* next : {"Button1", "Teletrans_StringGrid", "Button2",
                           "SauvegarderCommande_Button", "RecupLignes_Button"}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), next);
  }

  EXPECT_TRUE(trace.isVisible());
  trace.close();
  EXPECT_FALSE(trace.isVisible());
  EXPECT_TRUE(main.isVisible());

  // Closing the main window ends the event loop.
  QTimer::singleShot(0, &main, [&] { main.close(); });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  SetErrorDialog(nullptr);
}

}  // namespace
