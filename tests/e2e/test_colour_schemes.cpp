// The main window's grid under the desktop's colour schemes: light, dark and high contrast. Every
// cell's text is read from the screen against its own background.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QScopeGuard>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "Orvado_checks.h"
#include "Orvado_unit.h"
#include "contrast.h"
#include "grid_client.h"
#include "lmystringgrid_unit.h"
#include "lstring_manager_unit.h"
#include "lstringgrid.h"
#include "trace_capture.h"

namespace fs = std::filesystem;

namespace {

struct TScheme {
  const char* Name;
  QPalette Palette;
};

// A scheme by its main roles; the others as Qt derives them from the window and button colours.
QPalette Scheme(QRgb AWindow, QRgb AWindowText, QRgb ABase, QRgb AText, QRgb AButton,
                QRgb AButtonText, QRgb AHighlight, QRgb AHighlightedText) {
  QPalette p{QColor(AButton), QColor(AWindow)};
  p.setColor(QPalette::WindowText, QColor(AWindowText));
  p.setColor(QPalette::Base, QColor(ABase));
  p.setColor(QPalette::AlternateBase, QColor(ABase));
  p.setColor(QPalette::Text, QColor(AText));
  p.setColor(QPalette::ButtonText, QColor(AButtonText));
  p.setColor(QPalette::Highlight, QColor(AHighlight));
  p.setColor(QPalette::HighlightedText, QColor(AHighlightedText));
  p.setColor(QPalette::ToolTipBase, QColor(ABase));
  p.setColor(QPalette::ToolTipText, QColor(AText));
  return p;
}

std::vector<TScheme> Schemes() {
  return {
      {"light (the style's own)", QApplication::style()->standardPalette()},
      // KDE's Breeze Dark.
      {"dark",
       Scheme(0x2A2E32, 0xFCFCFC, 0x1B1E20, 0xFCFCFC, 0x31363B, 0xFCFCFC, 0x3DAEE9, 0xFCFCFC)},
      // Windows' high contrast schemes: black, and white.
      {"high contrast black",
       Scheme(0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x1AEBFF, 0x000000)},
      {"high contrast white",
       Scheme(0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0x37006E, 0xFFFFFF)},
  };
}

const char* const Psy = "3400930428763";
const char* const Stup = "3400931456720";

class ColourSchemes : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureDialogs(Dialogs);
    SM->ReleaseReferenceTables();
    fs::create_directories("Data/Commande");
    WriteFileBytes("Data/Psychotropes.db", std::string("Cip\r\n") + Psy + "\r\n");
    WriteFileBytes("Data/Stupefiants.db", std::string("Cip\r\n") + Stup + "\r\n");
    WriteFileBytes("Data/Parametres.ini",
                   "[General]\r\nGestionServerIP=127.0.0.1\r\nGestionServerPort=1\r\n"
                   "[Affichage]\r\nControleLignes=1\r\n");
    Form = std::make_unique<TOrvado_Form>();
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }
  void TearDown() override {
    Form.reset();
    SM->ReleaseReferenceTables();
    ReleaseDialogs();
  }
  TMyStringGrid& Grid() { return *Form->MyTeletrans_StringGrid; }
  TStringGrid* Control() { return Form->Teletrans_StringGrid; }
  // A data row as a load adds it: into the last row, then a new empty one.
  void AddRow(const std::string& ACip, const std::string& ADesignation, const std::string& AQte) {
    const int32_t r = Grid().GetRowCount() - 1;
    Grid().SetCellFromColName("Piece", r, "FA10001");
    Grid().SetCellFromColName("CIP", r, ACip);
    Grid().SetCellFromColName("Designation", r, ADesignation);
    Grid().SetCellFromColName("Qté", r, AQte);
    Grid().SetRowCount(Grid().GetRowCount() + 1);
  }

  TTempWorkDir Dir;
  std::vector<std::string> Dialogs;
  std::unique_ptr<TOrvado_Form> Form;
};

// The background at a cell's left edge, away from its centred text, and the pixel of the cell
// that stands out most from it: the text's own colour where its strokes are solid.
struct TDrawnCell {
  QColor Back;
  double TextContrast = 1.0;
};

TDrawnCell ReadCell(const QImage& AImage, const TRect& ACell) {
  TDrawnCell d;
  d.Back = AImage.pixelColor(ACell.Left + 2, (ACell.Top + ACell.Bottom) / 2);
  d.TextContrast = Contrast(
      MostContrasting(AImage, ACell.Left, ACell.Top, ACell.Right, ACell.Bottom, d.Back), d.Back);
  return d;
}

TEST_F(ColourSchemes, EveryCellsTextStandsOutFromItsBackgroundInEachScheme) {
  AddRow("3400930833259", "DOLIPRANE 1000MG CPR", "2");  // nothing flagged
  AddRow(Psy, "ZOLPIDEM 10MG CPR", "1");                 // light yellow
  AddRow(Stup, "MORPHINE 10MG AMP", "2O");               // light orange, light red
  AddRow("3400930833250", "SERUM PHYSIOLOGIQUE", "3");   // light red
  AddRow("3400936403113", "PANSEMENTS", "4");            // light red
  const int32_t cip = Grid().GetColIndex("CIP"), qte = Grid().GetColIndex("Qté");
  // The current cell, drawn as selected.
  Grid().SetRow(5);
  Control()->SetCol(Grid().GetColIndex("Designation"));

  const QPalette before = QApplication::palette();
  const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
  for (const TScheme& s : Schemes()) {
    SCOPED_TRACE(s.Name);
    QApplication::setPalette(s.Palette);
    QCoreApplication::processEvents();
    ASSERT_EQ(Control()->palette().color(QPalette::Base), s.Palette.color(QPalette::Base));
    const QImage drawn = RenderClient(Control());
    double least = 21;
    int cells = 0;
    for (int32_t r = 0; r < Grid().GetRowCount(); ++r) {
      for (int32_t c = 0; c < Grid().GetColCount(); ++c) {
        if (Control()->Cells(c, r).empty()) continue;
        const TRect rect = Control()->CellRect(c, r);
        ASSERT_GT(rect.Height(), 0) << "row " << r << " in view";
        const TDrawnCell d = ReadCell(drawn, rect);
        EXPECT_GE(d.TextContrast, 4.5)
            << "col " << c << " row " << r << " '" << Control()->Cells(c, r) << "' on "
            << d.Back.name().toStdString();
        least = std::min(least, d.TextContrast);
        ++cells;
      }
    }
    EXPECT_EQ(cells, 5 * 5 + 4 + 1) << "every row's cells, the titles and the numbers";
    std::printf("%s: least contrast of a cell's text %.1f\n", s.Name, least);
    // Plain cells take the scheme's own colours; the checks still show, flagged cells standing
    // apart from the plain ones.
    const QColor plain = ReadCell(drawn, Control()->CellRect(cip, 1)).Back;
    EXPECT_EQ(plain, s.Palette.color(QPalette::Base));
    for (const auto& [col, row] : {std::pair{cip, 2}, {cip, 3}, {qte, 3}, {cip, 4}}) {
      EXPECT_NE(ReadCell(drawn, Control()->CellRect(col, row)).Back, plain) << col << " " << row;
    }
  }
  EXPECT_TRUE(Dialogs.empty());
}

}  // namespace
