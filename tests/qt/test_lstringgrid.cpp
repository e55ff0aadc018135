#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

#include "grid_client.h"
#include "lstringgrid.h"
#include "window_grid.h"

namespace {

// The main window's grid: 5 columns (1 fixed), 2 rows (1 fixed), 717 x 544, cell editing on.
class StringGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    Grid = MakeWindowGrid(&Window);
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    Grid->setFocus();
  }

  QPoint Center(int32_t ACol, int32_t ARow) { return CellCenter(Grid, ACol, ARow); }
  QLineEdit* Editor() { return Grid->InplaceEditor(); }
  int32_t Measure(const std::string& AText) {
    return QFontMetrics(Grid->Font()->ToQFont(), Grid)
        .horizontalAdvance(QString::fromStdString(AText));
  }

  QWidget Window;
  TStringGrid* Grid = nullptr;
};

TEST_F(StringGrid, SizesTextsAndRowsStayAligned) {
  EXPECT_EQ(Grid->ColCount(), 5);
  EXPECT_EQ(Grid->RowCount(), 2);
  EXPECT_EQ(Grid->Col(), 1);
  EXPECT_EQ(Grid->Row(), 1);
  Grid->SetRowCount(5);
  for (int32_t r = 0; r < 5; ++r) {
    Grid->SetCells(0, r, std::to_string(r));
    Grid->SetCells(2, r, "t" + std::to_string(r));
    Grid->SetRowHeights(r, 20 + r);
  }
  Grid->DeleteRow(2);
  ASSERT_EQ(Grid->RowCount(), 4);
  const std::vector<std::string> expectRow2{"3", "", "t3", "", ""};
  EXPECT_EQ(Grid->Rows(2), expectRow2);
  EXPECT_EQ(Grid->RowHeights(2), 23);
  EXPECT_EQ(Grid->RowHeights(3), 24);
  // Outside the grid: neutral values, nothing written.
  EXPECT_EQ(Grid->Cells(5, 0), "");
  EXPECT_EQ(Grid->Cells(0, -1), "");
  EXPECT_TRUE(Grid->Rows(4).empty());
  Grid->SetCells(9, 9, "x");
  EXPECT_EQ(Grid->RowCount(), 4);
  // Shrinking keeps the current row inside the grid.
  Grid->SetRow(3);
  EXPECT_EQ(Grid->Row(), 3);
  Grid->SetRowCount(2);
  EXPECT_EQ(Grid->Row(), 1);
  EXPECT_EQ(Grid->Rows(1), (std::vector<std::string>{"1", "", "t1", "", ""}));
}

TEST_F(StringGrid, MouseToCellFollowsFixedPartsAndScrolling) {
  Grid->SetRowCount(100);
  int32_t c, r;
  ASSERT_TRUE(Grid->MouseToCell(2, 2, c, r));
  EXPECT_EQ(c, 0);
  EXPECT_EQ(r, 0);
  const TRect cell = Grid->CellRect(3, 5);
  ASSERT_TRUE(Grid->MouseToCell(cell.Left, cell.Top, c, r));
  EXPECT_EQ(c, 3);
  EXPECT_EQ(r, 5);
  ASSERT_TRUE(Grid->MouseToCell(cell.Right - 1, cell.Bottom - 1, c, r));
  EXPECT_EQ(c, 3);
  EXPECT_EQ(r, 5);
  Grid->SetTopRow(40);
  EXPECT_EQ(Grid->TopRow(), 40);
  // The title row stays where it was; the first data row shown is now row 40.
  ASSERT_TRUE(Grid->MouseToCell(cell.Left, cell.Top, c, r));
  EXPECT_EQ(r, 44);
  ASSERT_TRUE(Grid->MouseToCell(2, 2, c, r));
  EXPECT_EQ(r, 0);
  // Past the last column there is no cell.
  Grid->SetColWidths(4, 10);
  const TRect last = Grid->CellRect(4, 0);
  EXPECT_FALSE(Grid->MouseToCell(last.Right + 5, 2, c, r));
  EXPECT_EQ(c, -1);
  EXPECT_EQ(r, -1);
  // Asking for a top row past the end shows the last full page.
  Grid->SetTopRow(99);
  EXPECT_EQ(Grid->TopRow() + Grid->VisibleRowCount(), 100);
}

TEST_F(StringGrid, VisibleRowsAndScrollBar) {
  // Fixed row 24 px (default may differ): use 24 everywhere, as the main window does.
  Grid->SetRowCount(10);
  for (int32_t r = 0; r < 10; ++r) Grid->SetRowHeights(r, 24);
  EXPECT_EQ(Grid->VisibleRowCount(), 9);
  Grid->SetRowCount(200);
  for (int32_t r = 10; r < 200; ++r) Grid->SetRowHeights(r, 24);
  // The cells' viewport is the data area: the title row is the view's header, above it.
  const int32_t data = Grid->viewport()->height();
  EXPECT_EQ(Grid->VisibleRowCount(), data / 24);
  QApplication::processEvents();  // Qt shows its scroll bars on a later layout pass
  EXPECT_TRUE(Grid->verticalScrollBar()->isVisible());
  EXPECT_EQ(Grid->verticalScrollBar()->maximum(), 200 - Grid->VisibleRowCount() - 1);
}

TEST_F(StringGrid, KeyboardNavigationGoesThroughSelectCell) {
  Grid->SetRowCount(30);
  std::vector<std::pair<int32_t, int32_t>> asked;
  bool refuse = false;
  Grid->OnSelectCell = [&](TStringGrid*, int32_t C, int32_t R, bool& Can) {
    asked.emplace_back(C, R);
    if (refuse) Can = false;
  };
  QTest::keyClick(Grid, Qt::Key_Down);
  QTest::keyClick(Grid, Qt::Key_Right);
  EXPECT_EQ(Grid->Col(), 2);
  EXPECT_EQ(Grid->Row(), 2);
  QTest::keyClick(Grid, Qt::Key_Left);
  QTest::keyClick(Grid, Qt::Key_Left);  // column 0 is fixed: stays at 1
  EXPECT_EQ(Grid->Col(), 1);
  QTest::keyClick(Grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Grid->Row(), 29);
  EXPECT_GE(Grid->TopRow() + Grid->VisibleRowCount(), 30);  // scrolled into view
  QTest::keyClick(Grid, Qt::Key_PageUp);
  EXPECT_EQ(Grid->Row(), 29 - Grid->VisibleRowCount());
  const std::vector<std::pair<int32_t, int32_t>> expect{
      {1, 2}, {2, 2}, {1, 2}, {1, 2}, {1, 29}, {1, 29 - Grid->VisibleRowCount()}};
  EXPECT_EQ(asked, expect);
  refuse = true;
  const int32_t row = Grid->Row();
  QTest::keyClick(Grid, Qt::Key_Down);
  EXPECT_EQ(Grid->Row(), row);
}

TEST_F(StringGrid, EditorEditsLiveAndEscapeRestores) {
  Grid->SetCells(2, 1, "abc");
  Grid->SetCol(2);
  std::vector<std::string> setTexts;
  Grid->OnGetEditText = [](TStringGrid*, int32_t, int32_t, std::string& V) { V += "!"; };
  Grid->OnSetEditText = [&](TStringGrid*, int32_t C, int32_t R, const std::string& V) {
    EXPECT_EQ(C, 2);
    EXPECT_EQ(R, 1);
    setTexts.push_back(V);
  };
  QTest::keyClick(Grid, Qt::Key_Return);
  ASSERT_TRUE(Grid->EditorMode());
  QLineEdit* ed = Editor();
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(ed->text(), "abc!");
  QTest::keyClick(ed, Qt::Key_End);
  QTest::keyClicks(ed, "de");
  EXPECT_EQ(Grid->Cells(2, 1), "abc!de");
  EXPECT_EQ(setTexts, (std::vector<std::string>{"abc!d", "abc!de"}));
  QTest::keyClick(ed, Qt::Key_Escape);
  EXPECT_FALSE(Grid->EditorMode());
  EXPECT_EQ(Grid->Cells(2, 1), "abc");
  EXPECT_TRUE(Grid->hasFocus());
  // Enter keeps what was typed; moving down closes the editor.
  QTest::keyClick(Grid, Qt::Key_Return);
  QTest::keyClicks(Editor(), "z");  // the whole text was selected: replaced
  QTest::keyClick(Editor(), Qt::Key_Return);
  EXPECT_EQ(Grid->Cells(2, 1), "z");
  EXPECT_FALSE(Grid->EditorMode());
}

TEST_F(StringGrid, TypingOpensEditorAndKeyPressCanDiscard) {
  Grid->SetCells(1, 1, "old");
  std::vector<uint16_t> downs;
  Grid->OnKeyDown = [&](TStringGrid*, uint16_t& K, TShiftState) { downs.push_back(K); };
  Grid->OnKeyPress = [](TStringGrid*, char& K) {
    if (K == 'x') K = 0;
  };
  QTest::keyClick(Grid, Qt::Key_X);
  EXPECT_FALSE(Grid->EditorMode());
  EXPECT_EQ(Grid->Cells(1, 1), "old");
  QTest::keyClick(Grid, Qt::Key_K);
  ASSERT_TRUE(Grid->EditorMode());
  EXPECT_EQ(Grid->Cells(1, 1), "k");
  QTest::keyClick(Editor(), Qt::Key_X);  // the filter applies inside the editor too
  QTest::keyClick(Editor(), Qt::Key_5);
  EXPECT_EQ(Grid->Cells(1, 1), "k5");
  EXPECT_EQ(downs, (std::vector<uint16_t>{88, 75, 88, 53}));
  // Without cell editing, typing changes nothing.
  QTest::keyClick(Editor(), Qt::Key_Return);
  Grid->SetOptions(Grid->Options() & ~static_cast<TGridOptions>(goEditing));
  QTest::keyClick(Grid, Qt::Key_Q);
  EXPECT_FALSE(Grid->EditorMode());
  EXPECT_EQ(Grid->Cells(1, 1), "k5");
}

// No key and no paste puts a byte below 0x20 or 0x7F into a cell. On X11 the Delete key's text
// is DEL (0x7F), Backspace's BS (0x08).
TEST_F(StringGrid, ControlCharactersNeverReachACell) {
  struct C {
    const char* Name;
    bool Open;  // editor open, caret at the end, before the key
    bool Home;  // caret moved to the start first
    Qt::Key Key;
    QString Text;
    std::string Cell;
    bool OpenAfter;
  };
  const QString del(QChar(0x7F)), bs(QChar(0x08)), soh(QChar(0x01));
  const std::vector<C> cases = {
      {"Delete on a closed cell", false, false, Qt::Key_Delete, del, "abc", false},
      {"Backspace on a closed cell", false, false, Qt::Key_Backspace, bs, "abc", false},
      {"control text on a closed cell", false, false, Qt::Key_unknown, soh, "abc", false},
      {"mixed text on a closed cell", false, false, Qt::Key_unknown, soh + "z", "z", true},
      {"Backspace in the editor", true, false, Qt::Key_Backspace, bs, "ab", true},
      {"Delete in the editor", true, true, Qt::Key_Delete, del, "bc", true},
      {"mixed text in the editor", true, false, Qt::Key_unknown, soh + "z", "abcz", true},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.Name);
    Grid->SetEditorMode(false);
    Grid->SetCells(2, 1, "abc");
    Grid->SetCol(2);
    if (c.Open) {
      QTest::keyClick(Grid, Qt::Key_F2);  // caret at the end
      ASSERT_TRUE(Grid->EditorMode());
      if (c.Home) QTest::keyClick(Editor(), Qt::Key_Home);
    }
    QTest::sendKeyEvent(QTest::Click, c.Open ? static_cast<QWidget*>(Editor()) : Grid, c.Key,
                        c.Text, Qt::NoModifier);
    EXPECT_EQ(Grid->Cells(2, 1), c.Cell);
    EXPECT_EQ(Grid->EditorMode(), c.OpenAfter);
  }

  // A paste keeps the printable characters, with the caret after them.
  Grid->SetEditorMode(false);
  Grid->SetCells(2, 1, "abc");
  QTest::keyClick(Grid, Qt::Key_F2);
  QTest::keyClick(Editor(), Qt::Key_Left);
  QApplication::clipboard()->setText(QString::fromUtf8("\tx\r\ny\x7f"));
  QTest::keyClick(Editor(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Grid->Cells(2, 1), "abxyc");
  EXPECT_EQ(Editor()->text(), "abxyc");
  EXPECT_EQ(Editor()->cursorPosition(), 4);

  // A key-press handler that turns a character into a control byte types nothing.
  Grid->SetEditorMode(false);
  Grid->OnKeyPress = [](TStringGrid*, char& K) { K = 0x7F; };
  QTest::keyClick(Grid, Qt::Key_Q);
  EXPECT_EQ(Grid->Cells(2, 1), "abxyc");
  EXPECT_FALSE(Grid->EditorMode());
}

TEST_F(StringGrid, KeyCodesAreTheToolkitOnes) {
  std::vector<std::pair<uint16_t, TShiftState>> downs;
  Grid->OnKeyDown = [&](TStringGrid*, uint16_t& K, TShiftState S) {
    downs.emplace_back(K, S);
    K = 0;  // swallowed: no navigation, no editing
  };
  QTest::keyClick(Grid, Qt::Key_A, Qt::ShiftModifier);
  QTest::keyClick(Grid, Qt::Key_1, Qt::KeypadModifier);
  QTest::keyClick(Grid, Qt::Key_F2);
  QTest::keyClick(Grid, Qt::Key_Down, Qt::ControlModifier);
  QTest::keyClick(Grid, Qt::Key_Space);
  // The modifier keys themselves come down too, as on the target toolkit.
  const std::vector<std::pair<uint16_t, TShiftState>> expect{
      {VK_SHIFT, ssShift},  {65, ssShift}, {97, 0}, {113, 0},
      {VK_CONTROL, ssCtrl}, {40, ssCtrl},  {32, 0}};
  EXPECT_EQ(downs, expect);
  EXPECT_EQ(Grid->Row(), 1);
  EXPECT_FALSE(Grid->EditorMode());
}

TEST_F(StringGrid, MouseEventsWheelAndClickOnCurrentCell) {
  Grid->SetRowCount(60);
  std::vector<std::string> events;
  Grid->OnMouseDown = [&](TStringGrid*, TMouseButton B, TShiftState, int32_t, int32_t) {
    events.push_back("down" + std::to_string(B));
  };
  Grid->OnMouseUp = [&](TStringGrid*, TMouseButton B, TShiftState, int32_t X, int32_t Y) {
    int32_t c, r;
    Grid->MouseToCell(X, Y, c, r);
    events.push_back("up" + std::to_string(B) + "@" + std::to_string(c) + "," + std::to_string(r));
  };
  Grid->OnClick = [&](TStringGrid*) { events.emplace_back("click"); };
  ClickCell(Grid, 3, 2);
  EXPECT_EQ(Grid->Col(), 3);
  EXPECT_EQ(Grid->Row(), 2);
  EXPECT_FALSE(Grid->EditorMode());
  ClickCell(Grid, 2, 0, Qt::RightButton);  // a title, on the view's header
  EXPECT_EQ(events, (std::vector<std::string>{"down0", "click", "up0@3,2", "down1", "up1@2,0"}));
  EXPECT_EQ(Grid->Col(), 3);  // a title is never selected
  // A second click on the current cell opens its editor.
  ClickCell(Grid, 3, 2);
  EXPECT_TRUE(Grid->EditorMode());

  bool handled = false;
  int ups = 0;
  Grid->OnMouseWheelUp = [&](TStringGrid*, TShiftState, TPoint, bool& H) {
    ++ups;
    H = handled;
  };
  auto wheel = [&](int ADelta) {
    QWheelEvent e(QPointF(50, 50), Grid->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                  QPoint(0, ADelta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Grid->viewport(), &e);
  };
  const int32_t lines = QApplication::wheelScrollLines();
  wheel(-120);
  EXPECT_EQ(Grid->TopRow(), 1 + lines);
  wheel(120);
  EXPECT_EQ(Grid->TopRow(), 1);
  Grid->SetTopRow(10);
  handled = true;
  wheel(240);
  EXPECT_EQ(ups, 3);
  EXPECT_EQ(Grid->TopRow(), 10);
}

TEST_F(StringGrid, HintIsShownAsToolTip) {
  Grid->SetHint("le conseil");
  QPoint local;
  QWidget* cells = ClientTarget(Grid, Center(2, 1), local);
  QHelpEvent e(QEvent::ToolTip, local, cells->mapToGlobal(local));
  QApplication::sendEvent(cells, &e);
  EXPECT_EQ(QToolTip::text(), "le conseil");
  Grid->SetHint("");
  QHelpEvent e2(QEvent::ToolTip, local, cells->mapToGlobal(local));
  QApplication::sendEvent(cells, &e2);
  // Qt hides a tip after a short delay.
  QDeadlineTimer deadline(3000);
  while (QToolTip::isVisible() && !deadline.hasExpired()) QTest::qWait(20);
  EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(StringGrid, EnterAndExitOnlyWhenFocusLeavesGridAndEditor) {
  QLineEdit other(&Window);
  other.setGeometry(0, 0, 10, 10);
  other.show();
  int enters = 0, exits = 0;
  Grid->OnEnter = [&](TStringGrid*) { ++enters; };
  Grid->OnExit = [&](TStringGrid*) { ++exits; };
  other.setFocus();
  EXPECT_EQ(exits, 1);
  Grid->setFocus();
  EXPECT_EQ(enters, 1);
  QTest::keyClick(Grid, Qt::Key_Return);  // the editor takes the focus: still inside
  ASSERT_TRUE(Grid->EditorMode());
  EXPECT_TRUE(Editor()->hasFocus());
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(enters, 1);
  other.setFocus();
  EXPECT_EQ(exits, 2);
  EXPECT_FALSE(Grid->EditorMode());
}

TEST_F(StringGrid, MaxTextWidthFollowsEveryChange) {
  Grid->SetRowCount(4);
  Grid->SetCells(2, 1, "short");
  Grid->SetCells(2, 2, "a much longer text");
  Grid->SetCells(2, 3, "mid text");
  EXPECT_EQ(Grid->MaxTextWidth(2), Measure("a much longer text"));
  EXPECT_EQ(Grid->MaxTextWidth(3), 0);
  Grid->DeleteRow(2);
  EXPECT_EQ(Grid->MaxTextWidth(2), Measure("mid text"));
  Grid->SetCells(2, 1, "");
  EXPECT_EQ(Grid->MaxTextWidth(2), Measure("mid text"));
  Grid->SetRowCount(2);
  EXPECT_EQ(Grid->MaxTextWidth(2), 0);
  // Typing in the editor counts too.
  Grid->SetCol(2);
  QTest::keyClicks(Grid, "WWWWWW");
  EXPECT_EQ(Grid->MaxTextWidth(2), Measure("WWWWWW"));
  // A bigger font measures again.
  Grid->Font()->Size = Grid->Font()->Size * 2;
  Grid->FontChanged();
  EXPECT_EQ(Grid->MaxTextWidth(2), Measure("WWWWWW"));
  EXPECT_GT(Grid->MaxTextWidth(2), 0);
}

TEST_F(StringGrid, DrawCellPaintsEveryCellAtEveryDensity) {
  std::vector<std::pair<int32_t, int32_t>> drawn;
  Grid->OnDrawCell = [&](TStringGrid* G, int32_t C, int32_t R, const TRect& Rect,
                         TGridDrawState S) {
    drawn.emplace_back(C, R);
    G->Canvas()->Brush.Color = (S & gdFixed) ? clBtnFace : (S & gdSelected) ? clNavy : clRed;
    G->Canvas()->FillRect(Rect);
  };
  for (qreal dpr : {1.0, 2.0}) {
    drawn.clear();
    const QImage img = RenderClient(Grid, dpr);
    std::sort(drawn.begin(), drawn.end());
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    EXPECT_EQ(drawn.size(), 10u);
    auto pixel = [&](int32_t C, int32_t R) {
      const TRect r = Grid->CellRect(C, R);
      return img.pixelColor(static_cast<int>((r.Left + 3) * dpr),
                            static_cast<int>((r.Top + 3) * dpr));
    };
    EXPECT_EQ(pixel(2, 1), QColor(255, 0, 0)) << dpr;
    EXPECT_EQ(pixel(1, 1), QColor(0, 0, 0x80)) << dpr;  // the current cell is selected
    EXPECT_EQ(pixel(0, 1), Grid->palette().color(QPalette::Button)) << dpr;
    EXPECT_EQ(pixel(3, 0), Grid->palette().color(QPalette::Button)) << dpr;
  }
}

// The cell model keeps Qt's rules through every change the grid makes: a model tester aborts the
// program on the first broken one.
TEST_F(StringGrid, CellModelPassesTheModelTester) {
  QAbstractItemModelTester tester(Grid->CellModel(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  QAbstractItemModel* model = Grid->CellModel();
  Grid->SetRowCount(6);
  EXPECT_EQ(model->rowCount(), 5);
  EXPECT_EQ(model->columnCount(), 4);
  Grid->SetCells(2, 3, "cell");
  Grid->SetCells(2, 0, "title");
  Grid->SetCells(0, 3, "3");
  EXPECT_EQ(model->data(model->index(2, 1)).toString(), "cell");
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "title");
  EXPECT_EQ(model->headerData(2, Qt::Vertical).toString(), "3");
  EXPECT_TRUE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
  Grid->BeginUpdate();
  for (int32_t r = 0; r < 6; ++r) Grid->SetCells(3, r, "b" + std::to_string(r));
  Grid->EndUpdate();
  Grid->DeleteRow(2);
  Grid->DeleteRow(0);  // the title row itself: the grid has no fixed row left
  EXPECT_EQ(Grid->FixedRows(), 0);
  EXPECT_EQ(model->rowCount(), 4);
  Grid->SetFixedRows(1);
  Grid->SetColCount(7);
  Grid->SetColCount(3);
  Grid->SetRowCount(1);
  EXPECT_EQ(model->rowCount(), 0);
  Grid->SetRowCount(0);
  Grid->SetColCount(0);
  Grid->SetColCount(4);
  Grid->SetRowCount(3);
  EXPECT_EQ(model->rowCount(), 3);
}

TEST(StringGridColors, ToolkitValuesToQt) {
  QPalette pal;
  EXPECT_EQ(ColorToQColor(0x0000FF, pal), QColor(255, 0, 0));
  EXPECT_EQ(ColorToQColor(0x800000, pal), QColor(0, 0, 128));
  EXPECT_EQ(ColorToQColor(0x123456, pal), QColor(0x56, 0x34, 0x12));
  EXPECT_EQ(ColorToQColor(clBtnFace, pal), pal.color(QPalette::Button));
  EXPECT_FALSE(ColorToQColor(clNone, pal).isValid());
}

TEST(StringGridTemporary, WorksWithoutOwnerOrWindow) {
  TStringGrid temp(nullptr);
  temp.SetColCount(3);
  temp.SetRowCount(4);
  temp.SetCells(2, 3, "x");
  EXPECT_EQ(temp.Cells(2, 3), "x");
  EXPECT_FALSE(temp.isVisible());
  temp.SetRowCount(0);
  EXPECT_EQ(temp.RowCount(), 0);
  EXPECT_EQ(temp.FixedRows(), 0);
  temp.SetRow(0);  // no data row: nothing happens
  EXPECT_EQ(temp.Cells(0, 0), "");
}

}  // namespace
