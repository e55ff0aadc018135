/*
 * Builds the main and trace windows with no settings written and checks what a user meets at
 * startup. It goes from fixed geometry and captions to the grid's options, its colours as actually
 * drawn, the keyboard order and finally closing. The steps share the same two windows and build on
 * each other: the rows filled in for the colour checks are still there when the focus is moved,
 * and the trace window is closed before the main one. The last step runs the real event loop to
 * see that closing the main window ends it.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "Orvado_find.h"
#include "Orvado_unit.h"
#include "grid_client.h"
#include "lmystringgrid_unit.h"
#include "lstringgrid.h"
#include "ltrace_form.h"
#include "trace_capture.h"

namespace {

TEST(Startup, BothWindowsWithTheirLayout) {
  TTempWorkDir dir;
  SetStdoutMirror(false);
  // Errors are swallowed during the test, so no dialog can stop it waiting for a click; the
  // handler is cleared again at the end.
  SetErrorDialog([](const std::string&) {});
  TOrvado_Form main;
  TTrace_Form trace;
  main.show();
  // Constructing the form is enough to set the global pointer to it.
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
    auto* b = qobject_cast<QAbstractButton*>(c.W);
    // The button without a caption has no mnemonic to check; its accessible name and hint are
    // checked after the loop.
    if (b == nullptr || c.Caption.isEmpty()) continue;
    // The caption's first letter is its mnemonic; what is read and shown is the caption alone.
    EXPECT_EQ(b->text(), "&" + c.Caption);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name), c.Caption);
    // The expected key is Alt with the caption's first letter, so "Charger Lignes" must answer to
    // Alt+C and "Pilote Ravelin" to Alt+P.
    EXPECT_EQ(QKeySequence::mnemonic(b->text()),
              QKeySequence(Qt::ALT | QKeySequence(c.Caption.left(1))[0].key()))
        << c.Caption.toStdString();
  }
  // The red cross is named for screen readers and for the mouse hint.
  EXPECT_EQ(main.SpeedButton1->accessibleName(), "Supprimer la ligne");
  EXPECT_EQ(main.SpeedButton1->toolTip(), "Supprimer la ligne (Ctrl+Z pour annuler)");

  TStringGrid* grid = main.Teletrans_StringGrid;
  EXPECT_EQ(grid->geometry(), QRect(11, 52, 717, 544));
  EXPECT_EQ(grid->ColCount(), 5);
  EXPECT_EQ(grid->FixedCols(), 1);
  // The title row and one empty row, which is the least the grid shows.
  EXPECT_EQ(grid->RowCount(), 2);
  EXPECT_EQ(grid->FixedRows(), 1);
  EXPECT_EQ(grid->Options(), goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine |
                                 goRangeSelect | goEditing | goSmoothScroll);
  EXPECT_EQ(grid->Cells(1, 0), "Piece");
  EXPECT_EQ(grid->Cells(4, 0), "Qté");
  EXPECT_EQ(grid->RowHeights(1), 24);

  // Without [Affichage] keys: no status line, no constraint, and texts that the order checks
  // would flag are drawn like any other: white data cells, a navy current cell with white
  // text, button-face titles and numbers.
  EXPECT_EQ(main.Checks, nullptr);
  EXPECT_EQ(main.Status, nullptr);
  EXPECT_EQ(main.findChild<QLabel*>("BarreEtat_Label"), nullptr);
  EXPECT_FALSE(main.Find->isVisible()) << "the find bar waits for Ctrl+F";
  EXPECT_TRUE(main.accessibleDescription().isEmpty());
  TMyStringGrid* wrapper = main.MyTeletrans_StringGrid.get();
  const int32_t cip = wrapper->GetColIndex("CIP"), qte = wrapper->GetColIndex("Qté");
  // Each pass fills the last row, then adds an empty one after it: r is 1, then 2, and the grid
  // ends with 4 rows. The first quantity ends with the letter O, not a zero.
  for (const auto& [c, q] : {std::pair{"3400930833250", "2O"}, std::pair{"3400930428763", "0"}}) {
    const int32_t r = wrapper->GetRowCount() - 1;
    wrapper->SetCell(cip, r, c);
    wrapper->SetCell(qte, r, q);
    wrapper->SetRowCount(r + 2);
  }
  // Covers the title row and the number column as well as the data cells.
  for (int32_t col = 0; col < wrapper->GetColCount(); ++col) {
    for (int32_t row = 0; row < wrapper->GetRowCount(); ++row) {
      EXPECT_EQ(wrapper->GetCellBackColor(col, row), clWindow) << col << " " << row;
      EXPECT_TRUE(wrapper->GetCellColorConstraints(col, row)->empty()) << col << " " << row;
      EXPECT_EQ(wrapper->GetCellHint(col, row), "") << col << " " << row;
    }
  }
  // The colour is stored with blue in the high byte, so 0x800000 is the navy read back below as
  // QColor(0, 0, 128).
  EXPECT_EQ(wrapper->GetGridSelectedBackgroundColor(), 0x800000u);
  EXPECT_EQ(wrapper->GetGridFixedColor(), 0x8000000Fu);
  // Makes the second quantity the current cell, while row 1 stays unselected for comparison.
  wrapper->SetRow(2);
  grid->SetCol(qte);
  const QImage drawn = RenderClient(grid);
  auto at = [&](int32_t ACol, int32_t ARow) {
    const TRect r = grid->CellRect(ACol, ARow);
    // Samples two pixels inside the left edge at mid-height, to read the cell's background and not
    // its text.
    return drawn.pixelColor(r.Left + 2, (r.Top + r.Bottom) / 2);
  };
  EXPECT_EQ(at(cip, 1), QColor(Qt::white));
  EXPECT_EQ(at(qte, 1), QColor(Qt::white));
  EXPECT_EQ(at(cip, 2), QColor(Qt::white));
  EXPECT_EQ(at(qte, 2), QColor(0, 0, 128)) << "the current cell";
  EXPECT_EQ(at(cip, 0), grid->palette().color(QPalette::Button)) << "a title";
  EXPECT_EQ(at(0, 1), grid->palette().color(QPalette::Button)) << "a row number";

  // Drawn at 23 by 23, so (11, 11) is the exact centre, where the cross's arms meet, and (2, 11)
  // lies near the left edge.
  const QImage icon = main.SpeedButton1->icon().pixmap(QSize(23, 23)).toImage();
  EXPECT_EQ(icon.pixelColor(2, 11).red(), 200) << "red square";
  EXPECT_EQ(icon.pixelColor(11, 11), QColor(Qt::white)) << "white cross";

  // Tab order as on the screen: the buttons from left to right, the red cross left out, then
  // the grid.
  main.activateWindow();
  // Without an active window there is no focus widget to send Tab to.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  main.RecupLignes_Button->setFocus();
  // Starts from the first button, so the last name in the list proves that Tab leaves the grid and
  // wraps round.
  for (const char* next : {"SauvegarderCommande_Button", "Button2", "Button1",
                           "Teletrans_StringGrid", "RecupLignes_Button"}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), next);
  }

  EXPECT_TRUE(trace.isVisible());
  // Closing the trace window must leave the main one open.
  trace.close();
  EXPECT_FALSE(trace.isVisible());
  EXPECT_TRUE(main.isVisible());

  // Closing the main window ends the event loop.
  QTimer::singleShot(0, &main, [&] { main.close(); });
  // If the loop does not end by itself, this ends it after 5 seconds with code 1, and the check
  // for 0 fails where the test would otherwise hang.
  QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  SetErrorDialog(nullptr);
}

}  // namespace
