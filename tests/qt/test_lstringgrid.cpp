#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <memory>
#include <optional>

#include "contrast.h"
#include "grid_client.h"
#include "lstringgrid.h"
#include "model_check.h"
#include "window_grid.h"

namespace {

// The main window's grid: 5 columns (1 fixed), 2 rows (1 fixed), 717 x 544, cell editing on.
class StringGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    Grid = MakeWindowGrid(&Window);
    Model = std::make_unique<TModelCheck>(Grid->CellModel());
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
  std::unique_ptr<TModelCheck> Model;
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

  // A paste of one text keeps its printable characters, with the caret after them.
  Grid->SetEditorMode(false);
  Grid->SetCells(2, 1, "abc");
  QTest::keyClick(Grid, Qt::Key_F2);
  QTest::keyClick(Editor(), Qt::Key_Left);
  QApplication::clipboard()->setText(QString::fromUtf8("\x01x\x1by\x7f"));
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

// Ctrl+V: one text goes into an open editor at its caret; a block (lines, tab-separated fields)
// goes to the paste handler from the current cell, split as a spreadsheet copies it and never
// joined. No control character passes, nor whitespace in a column that takes none (2 here).
TEST_F(StringGrid, PasteSplitsABlockAndNeverJoinsIt) {
  using Block = TStringGrid::TPasteBlock;
  struct C {
    const char* Name;
    int32_t Col;
    bool Open;  // the editor open on "abc", the caret at its end
    QString Clipboard;
    std::optional<Block> Pasted;  // what the handler gets; none: not called
    std::string Cell;             // the current cell's text after
    bool OpenAfter;
  };
  const std::vector<C> cases = {
      {"two spreadsheet rows", 2, false, "3400930000097\t30\r\n3400930000103\t2\r\n",
       Block{{"3400930000097", "30"}, {"3400930000103", "2"}}, "abc", false},
      {"a spaced code", 2, false, "3400 9300 0009 7", Block{{"3400930000097"}}, "abc", false},
      {"no-break spaces and a tab's field", 1, false, QString::fromUtf8("a b\tc\u00A0d e"),
       Block{{"a b", "cde"}}, "", false},
      {"line ends of every system", 2, false, "x\ry\nz\r\n\nw",
       Block{{"x"}, {"y"}, {"z"}, {""}, {"w"}}, "abc", false},
      {"control bytes", 2, false,
       QString::fromUtf8("a\x01"
                         "b\tc\x7f\x1b"),
       Block{{"ab", "c"}}, "abc", false},
      {"nothing", 2, false, "", std::nullopt, "abc", false},
      {"one text into the editor", 2, true, "12 3\r\n", std::nullopt, "abc123", true},
      {"one text with its spaces elsewhere", 3, true, "1 2", std::nullopt, "abc1 2", true},
      {"a block from the editor", 2, true, "1\t2", Block{{"1", "2"}}, "abc", false},
      {"lines from the editor", 2, true, "1\n2", Block{{"1"}, {"2"}}, "abc", false},
  };
  std::optional<Block> pasted;
  int32_t at[2] = {0, 0};
  Grid->OnPaste = [&](TStringGrid*, int32_t ACol, int32_t ARow, const Block& ABlock) {
    pasted = ABlock;
    at[0] = ACol;
    at[1] = ARow;
  };
  Grid->SetNoWhitespace(2, true);
  Grid->SetRowCount(3);
  for (const C& c : cases) {
    for (const bool shiftInsert : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (shiftInsert ? ", Shift+Insert" : ", Ctrl+V"));
      Grid->SetEditorMode(false);
      Grid->SetCells(c.Col, 1, c.Open ? "abc" : c.Cell);
      Grid->SetCol(c.Col);
      Grid->SetRow(1);
      if (c.Open) QTest::keyClick(Grid, Qt::Key_F2);
      ASSERT_EQ(Grid->EditorMode(), c.Open);
      QWidget* target = c.Open ? static_cast<QWidget*>(Editor()) : Grid;
      QApplication::clipboard()->setText(c.Clipboard);
      pasted.reset();
      if (shiftInsert) {
        QTest::keyClick(target, Qt::Key_Insert, Qt::ShiftModifier);
      } else {
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
      }
      EXPECT_EQ(pasted, c.Pasted);
      if (pasted) {
        EXPECT_EQ(at[0], c.Col);
        EXPECT_EQ(at[1], 1);
      }
      EXPECT_EQ(Grid->Cells(c.Col, 1), c.Cell);
      EXPECT_EQ(Grid->EditorMode(), c.OpenAfter);
      EXPECT_EQ(Grid->Cells(c.Col, 2), "") << "nothing written below by the grid itself";
    }
  }
  // The editor's menu pastes the same way.
  Grid->SetEditorMode(false);
  Grid->SetCol(2);
  QTest::keyClick(Grid, Qt::Key_F2);
  ASSERT_TRUE(Grid->EditorMode());
  QApplication::clipboard()->setText("5\r\n6\r\n");
  pasted.reset();
  QContextMenuEvent menuAsked(QContextMenuEvent::Mouse, QPoint(4, 4),
                              Editor()->mapToGlobal(QPoint(4, 4)));
  QApplication::sendEvent(Editor(), &menuAsked);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  QAction* paste = nullptr;
  for (QAction* a : menu->actions()) {
    if (a->text().section(u'\t', 0, 0) == QLineEdit::tr("&Paste")) paste = a;
  }
  ASSERT_NE(paste, nullptr);
  paste->trigger();
  menu->close();
  EXPECT_EQ(pasted, (Block{{"5"}, {"6"}}));
  EXPECT_FALSE(Grid->EditorMode());
  // A drop into the editor is refused rather than joining its lines; one line is taken.
  QTest::keyClick(Grid, Qt::Key_F2);
  ASSERT_TRUE(Grid->EditorMode());
  for (const auto& [dropped, after] : {std::pair{"7\r\n8", "abc"}, std::pair{"78", "abc78"}}) {
    QMimeData mime;
    mime.setText(dropped);
    const QPoint at(Editor()->width() - 2, 4);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Editor(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Editor(), &drop);
    EXPECT_EQ(Grid->Cells(2, 1), after) << dropped;
  }
  // With editing off (a read-only cell current), nothing is pasted.
  Grid->SetOptions(Grid->Options() & ~static_cast<TGridOptions>(goEditing));
  pasted.reset();
  QTest::keyClick(Grid, Qt::Key_V, Qt::ControlModifier);
  EXPECT_FALSE(pasted.has_value());
}

// A column that takes no whitespace: a space typed on a closed cell leaves it as it is (it
// would have emptied it, as a typed letter does), and the editor takes none either.
TEST_F(StringGrid, AColumnWithoutWhitespaceTakesNoneTyped) {
  Grid->SetNoWhitespace(2, true);
  for (const int32_t col : {2, 3}) {
    SCOPED_TRACE(col);
    Grid->SetEditorMode(false);
    Grid->SetCells(col, 1, "3400");
    Grid->SetCol(col);
    QTest::keyClick(Grid, Qt::Key_Space);
    EXPECT_EQ(Grid->EditorMode(), col == 3);
    QTest::keyClick(col == 3 ? static_cast<QWidget*>(Editor()) : Grid, Qt::Key_F2);
    ASSERT_TRUE(Grid->EditorMode());
    QTest::keyClicks(Editor(), " 9300 0");
    // Elsewhere the space replaced the cell's text, as any typed character does.
    EXPECT_EQ(Grid->Cells(col, 1), col == 2 ? "340093000" : "  9300 0");
  }
  // Return and Tab, whose texts are whitespace too, keep their work there.
  Grid->SetEditorMode(false);
  Grid->SetCol(2);
  QTest::keyClick(Grid, Qt::Key_Return);
  EXPECT_TRUE(Grid->EditorMode());
  QTest::keyClick(Editor(), Qt::Key_Return);
  EXPECT_FALSE(Grid->EditorMode());
  Grid->SetOptions(Grid->Options() | goTabs);
  QTest::keyClick(Grid, Qt::Key_Tab);
  EXPECT_EQ(Grid->Col(), 3);
  EXPECT_FALSE(Grid->NoWhitespace(3));
  EXPECT_FALSE(Grid->NoWhitespace(-1));
  EXPECT_FALSE(Grid->NoWhitespace(99));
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

// Text drawn in a colour too close to the brush (a dark scheme's light text on a light
// background a program chose) comes out black or white, whichever stands out more; a readable
// colour is kept.
TEST_F(StringGrid, TextStandsOutFromTheBrushItIsDrawnOn) {
  struct C {
    const char* Name;
    TColor Brush;
    TColor Font;
    QColor Ink;  // the pen the strokes are drawn with
  };
  const std::vector<C> cases = {
      {"scheme text on light red", 0xADADFF, clWindowText, Qt::black},
      {"scheme text on navy", clNavy, clWindowText, QColor(0xFC, 0xFC, 0xFC)},
      {"white on navy", clNavy, clWhite, Qt::white},
      {"grey on grey", 0x808080, 0x707070, Qt::black},
      {"grey on dark grey", 0x404040, 0x505050, Qt::white},
      {"the scheme's own pair", clWindow, clWindowText, QColor(0xFC, 0xFC, 0xFC)},
  };
  QPalette dark = Grid->palette();
  dark.setColor(QPalette::Base, QColor(0x1B, 0x1E, 0x20));
  dark.setColor(QPalette::Text, QColor(0xFC, 0xFC, 0xFC));
  Grid->setPalette(dark);
  Grid->SetCells(2, 1, "TEE TEE");  // solid horizontal strokes
  for (const C& c : cases) {
    SCOPED_TRACE(c.Name);
    Grid->OnDrawCell = [&](TStringGrid* G, int32_t ACol, int32_t ARow, const TRect& ARect,
                           TGridDrawState) {
      TGridCanvas* canvas = G->Canvas();
      canvas->Brush.Color = c.Brush;
      canvas->FillRect(ARect);
      canvas->Font.Color = c.Font;
      canvas->TextRect(ARect, ARect.Left + 4, ARect.Top + 2, G->Cells(ACol, ARow));
    };
    const QImage img = RenderClient(Grid);
    const TRect r = Grid->CellRect(2, 1);
    const QColor back = ColorToQColor(c.Brush, dark);
    const QColor ink = MostContrasting(img, r.Left, r.Top, r.Right, r.Bottom, back);
    // Antialiasing may leave no stroke pixel of exactly the pen's colour.
    EXPECT_LT(Contrast(ink, c.Ink), 1.2) << ink.name().toStdString();
    EXPECT_GE(Contrast(ink, back), 4.5) << ink.name().toStdString();
  }
}

// A text drawn through the canvas is the very text QPainter::drawText draws at its baseline,
// the font's ascent below the top given: at each density, drawn again (the canvas keeps texts
// laid out), and after the font changed.
TEST_F(StringGrid, TextRectDrawsWhatDrawTextDraws) {
  const std::vector<std::string> texts = {"DOLIPRANE 1000 MG CPR B/8",
                                          "3400930000011",
                                          "AVATAR To",
                                          "office ffi",
                                          "Qté élève",
                                          "Ωμέγα 日本"};
  Grid->SetRowCount(3);
  for (int32_t c = 1; c < 4; ++c) Grid->SetColWidths(c, 200);
  for (size_t i = 0; i < texts.size(); ++i) {
    Grid->SetCells(1 + static_cast<int32_t>(i % 3), 1 + static_cast<int32_t>(i / 3), texts[i]);
  }
  Grid->OnDrawCell = [](TStringGrid* G, int32_t ACol, int32_t ARow, const TRect& ARect,
                        TGridDrawState) {
    TGridCanvas* canvas = G->Canvas();
    canvas->Brush.Color = clWhite;
    canvas->FillRect(ARect);
    canvas->Font.Color = clBlack;
    canvas->TextRect(ARect, ARect.Left + 3, ARect.Top + 2, G->Cells(ACol, ARow));
  };
  Grid->setCurrentIndex({});  // no cell selected: every cell drawn alike
  auto check = [&](const char* AWhen) {
    for (qreal dpr : {1.0, 2.0}) {
      const QImage img = RenderClient(Grid, dpr);
      const QFont font = Grid->Font()->ToQFont();
      const int ascent = QFontMetrics(font, Grid).ascent();
      for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(std::string(AWhen) + ", " + std::to_string(dpr) + ": " + texts[i]);
        const TRect r =
            Grid->CellRect(1 + static_cast<int32_t>(i % 3), 1 + static_cast<int32_t>(i / 3));
        // The cell less the grid lines at its right and bottom edges (at a density of 2, a line
        // at the edge's last pixel reaches into the one before).
        const QSize size(r.Width() - 2, r.Height() - 2);
        QImage expect(size * dpr, QImage::Format_RGB32);
        expect.setDevicePixelRatio(dpr);
        expect.fill(Qt::white);
        {
          QPainter p(&expect);
          p.setFont(font);
          p.setPen(Qt::black);
          p.drawText(QPointF(3, 2 + ascent), QString::fromStdString(texts[i]));
        }
        const QImage got = img.copy(QRect(QPoint(r.Left, r.Top) * dpr, size * dpr));
        EXPECT_EQ(got.convertToFormat(QImage::Format_RGB32), expect);
      }
    }
  };
  check("first drawn");
  check("drawn again");
  Grid->Font()->Size += 3;
  Grid->Font()->Style = fsBold;
  Grid->FontChanged();
  check("in a bigger bold font");
}

// A column's widest text is exactly what QFontMetrics measures, whatever the text: pairs that
// kern or make a ligature, characters past Latin-1, in any font, and in a font measured before.
TEST_F(StringGrid, MaxTextWidthIsWhatQFontMetricsMeasures) {
  const std::vector<std::string> texts = {"AVATAR WAVE To Ty",
                                          "3400930000011",
                                          "DOLIPRANE 1000 MG CPR B/8",
                                          "office fi fl ffi",
                                          "Qté élève ÉTÉ Ça ÿ",
                                          "€ 12,50",
                                          "Ωμέγα",
                                          "日本語",
                                          "a\u00A0b",
                                          "a\u00ADb",
                                          "l'été \"x\" (y) [z] {w}",
                                          " ",
                                          "W"};
  auto check = [&](const char* AFont) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(AFont + (": " + text));
      Grid->SetCells(2, 1, text);
      EXPECT_EQ(Grid->MaxTextWidth(2), Measure(text));
    }
  };
  const TFont plain = *Grid->Font();
  check("the grid's font");
  Grid->Font()->Size = 15;
  Grid->Font()->Style = fsBold | fsItalic;
  Grid->FontChanged();
  check("bold italic 15 pt");
  // Back to a font measured before: what was found of it then is used again.
  *Grid->Font() = plain;
  Grid->FontChanged();
  check("the grid's font again");
}

// Rows added at the end and texts written between BeginUpdate and EndUpdate reach the view as
// one insertion and one change; what the view must know at once (a deletion) ends the wait.
TEST_F(StringGrid, AnUpdateTellsItsRowsOnce) {
  QAbstractItemModel* model = Grid->CellModel();
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
  QSignalSpy headers(model, &QAbstractItemModel::headerDataChanged);
  Grid->BeginUpdate();
  Grid->BeginUpdate();  // updates nest
  for (int32_t r = 1; r <= 500; ++r) {
    if (r > 1) Grid->SetRowCount(r + 1);
    Grid->SetCells(0, r, std::to_string(r));
    Grid->SetCells(2, r, "line " + std::to_string(r));
  }
  Grid->EndUpdate();
  EXPECT_EQ(model->rowCount(), 1) << "the view waits for the outermost update";
  EXPECT_EQ(Grid->RowCount(), 501);
  EXPECT_EQ(Grid->Cells(2, 500), "line 500");
  EXPECT_TRUE(inserted.isEmpty());
  Grid->EndUpdate();
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 1);
  EXPECT_EQ(inserted[0][2].toInt(), 499);
  // Row 1 was there before: its texts are one change of the cells and one of the numbers.
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
  EXPECT_EQ(changed[0][1].toModelIndex(), model->index(0, 1));
  ASSERT_EQ(headers.size(), 1);
  EXPECT_EQ(headers[0][0].value<Qt::Orientation>(), Qt::Vertical);
  EXPECT_EQ(model->rowCount(), 500);
  EXPECT_EQ(model->headerData(499, Qt::Vertical).toString(), "500");
  EXPECT_EQ(Grid->Row(), 1);
  EXPECT_TRUE(Grid->selectionModel()->isSelected(model->index(0, 0)));

  // Rows added, then one deleted while the update lasts: the view is told of both in order.
  inserted.clear();
  Grid->BeginUpdate();
  Grid->SetRowCount(503);
  Grid->SetCells(2, 502, "x");
  Grid->DeleteRow(3);
  EXPECT_EQ(inserted.size(), 1);
  EXPECT_EQ(model->rowCount(), 501);
  Grid->SetRowCount(504);
  Grid->EndUpdate();
  EXPECT_EQ(inserted.size(), 2);
  EXPECT_EQ(model->rowCount(), 503);
  EXPECT_EQ(Grid->Cells(2, 501), "x");
}

// Owners hear of an update's changes when it ends: each row that was there and changed once
// (with the leftmost column changed), the rows added as one insertion. A change of the rows'
// places first tells what was held, in the rows as they were; an event loop run inside an
// update (an error dialog's) tells it too.
TEST_F(StringGrid, AnUpdateTellsItsOwnersEachRowOnce) {
  using Told = std::vector<std::pair<int32_t, int32_t>>;
  Told told;
  Grid->OnCellsChanged = [&](int32_t ACol, int32_t ARow) { told.emplace_back(ACol, ARow); };
  Grid->SetRowCount(3);
  told.clear();
  Grid->SetRowCount(5);
  EXPECT_EQ(told, (Told{{-1, 3}})) << "rows added outside an update, once";
  Grid->SetRowCount(3);
  told.clear();
  Grid->BeginUpdate();
  Grid->SetCells(3, 2, "a");
  Grid->BeginUpdate();
  Grid->SetCells(1, 2, "b");
  Grid->SetCells(2, 1, "c");
  Grid->SetRowCount(6);
  Grid->SetCells(2, 4, "d");
  Grid->SetCells(0, 5, "5");
  Grid->EndUpdate();
  EXPECT_TRUE(told.empty()) << "the outermost update tells";
  Grid->EndUpdate();
  EXPECT_EQ(told, (Told{{1, 2}, {2, 1}, {-1, 3}}));

  told.clear();
  Grid->SetCells(2, 4, "e");
  Grid->SetCells(2, 4, "e");  // no change
  EXPECT_EQ(told, (Told{{2, 4}})) << "outside an update, at once";

  told.clear();
  Grid->BeginUpdate();
  Grid->SetCells(2, 5, "f");
  Grid->DeleteRow(1);
  Grid->SetCells(2, 4, "g");  // the row of "f", moved up
  Grid->SetRowCount(4);
  Grid->EndUpdate();
  EXPECT_EQ(told, (Told{{2, 5}, {-1, 1}, {2, 4}, {-1, 4}}));
  EXPECT_EQ(Grid->RowCount(), 4);

  told.clear();
  Grid->BeginUpdate();
  Grid->SetCells(2, 2, "h");
  Grid->SetRowCount(7);
  QCoreApplication::processEvents();
  EXPECT_EQ(told, (Told{{2, 2}, {-1, 4}}));
  Grid->SetCells(3, 6, "i");  // a row its owners know of now
  Grid->EndUpdate();
  EXPECT_EQ(told, (Told{{2, 2}, {-1, 4}, {3, 6}}));
}

// An update's rows, texts and column widths reach the screen in one paint: the view is laid
// out before it paints, not from its timers once a first paint is done.
TEST_F(StringGrid, AnUpdateIsPaintedOnce) {
  // Each paint, and the view's layout when it came: the scroll range and a column's place.
  struct TPaints : QObject {
    TStringGrid* Grid = nullptr;
    int N = 0;
    int ScrollRange = -1;
    int32_t Col3Left = -1;
    bool eventFilter(QObject*, QEvent* AEvent) override {
      if (AEvent->type() != QEvent::Paint) return false;
      ++N;
      ScrollRange = Grid->verticalScrollBar()->maximum();
      Col3Left = Grid->columnViewportPosition(2);
      return false;
    }
  } paints;
  paints.Grid = Grid;
  QTest::qWait(20);
  Grid->viewport()->installEventFilter(&paints);
  Grid->BeginUpdate();
  Grid->SetCells(2, 1, "first");
  Grid->SetRowCount(300);
  for (int32_t r = 2; r < 300; ++r) Grid->SetCells(3, r, "line " + std::to_string(r));
  Grid->SetColWidths(2, 150);
  Grid->SetColWidths(3, 90);
  Grid->EndUpdate();
  EXPECT_EQ(paints.N, 0);
  QTest::qWait(50);  // every event and zero timer the update left
  EXPECT_EQ(paints.N, 1);
  EXPECT_EQ(Grid->verticalScrollBar()->maximum() + Grid->VisibleRowCount(), 299);
  // That one paint shows the view laid out.
  EXPECT_EQ(paints.ScrollRange, Grid->verticalScrollBar()->maximum());
  EXPECT_EQ(paints.Col3Left, Grid->columnViewportPosition(1) + 150);
  EXPECT_EQ(Grid->ColWidths(2), 150);
  EXPECT_EQ(Grid->CellRect(3, 1).Left, Grid->CellRect(2, 1).Left + 150);
}

// A sort's move of whole rows: the data texts and keys go with their rows, the fixed column's
// texts stay in place; anything but a permutation of the rows is refused.
TEST_F(StringGrid, MoveRowsMovesDataTextsAndKeys) {
  Grid->SetRowCount(4);
  for (int32_t r = 0; r < 4; ++r) {
    Grid->SetCells(0, r, "n" + std::to_string(r));
    Grid->SetCells(3, r, "t" + std::to_string(r));
  }
  const std::vector<uint64_t> keys{Grid->RowKey(0), Grid->RowKey(1), Grid->RowKey(2),
                                   Grid->RowKey(3)};
  QSignalSpy changed(Grid->CellModel(), &QAbstractItemModel::dataChanged);
  Grid->MoveRows({0, 3, 1, 2});
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(Grid->Rows(1), (std::vector<std::string>{"n1", "", "", "t3", ""}));
  EXPECT_EQ(Grid->Rows(3), (std::vector<std::string>{"n3", "", "", "t2", ""}));
  EXPECT_EQ(Grid->RowKey(1), keys[3]);
  EXPECT_EQ(Grid->RowOfKey(keys[1]), 2);
  EXPECT_EQ(Grid->MaxTextWidth(3), Measure("t3"));
  for (const std::vector<int32_t>& bad : std::vector<std::vector<int32_t>>{
           {0, 1, 1, 2}, {1, 0, 2, 3}, {0, 1, 2}, {0, 1, 2, 4}, {0, -1, 2, 3}}) {
    Grid->MoveRows(bad);
    EXPECT_EQ(Grid->Cells(3, 1), "t3");
    EXPECT_EQ(Grid->RowKey(1), keys[3]);
  }
}

// A drag selects from the cell pressed to the one under the pointer, each cell entered asked of
// the select-cell handler; a refused cell stops it, and without ranges a drag moves nothing.
TEST_F(StringGrid, DragSelectsARangeThroughSelectCell) {
  Grid->SetRowCount(6);
  std::vector<std::pair<int32_t, int32_t>> asked;
  bool refuse = false;
  Grid->OnSelectCell = [&](TStringGrid*, int32_t C, int32_t R, bool& Can) {
    asked.emplace_back(C, R);
    Can = !refuse;
  };
  auto drag = [&](std::vector<std::pair<int32_t, int32_t>> ACells) {
    QPoint local;
    QWidget* cells = ClientTarget(Grid, Center(ACells[0].first, ACells[0].second), local);
    QTest::mousePress(cells, Qt::LeftButton, {}, local);
    for (size_t i = 1; i < ACells.size(); ++i) {
      const QPoint p =
          cells->mapFrom(Grid, GridPoint(Grid, Center(ACells[i].first, ACells[i].second)));
      QMouseEvent move(QEvent::MouseMove, p, cells->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(cells, &move);
    }
    QTest::mouseRelease(cells, Qt::LeftButton, {}, local);
  };
  auto selected = [&] { return Grid->selectionModel()->selectedIndexes().size(); };
  drag({{1, 1}, {2, 2}, {2, 2}, {3, 4}});
  EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 2}, {3, 4}}));
  EXPECT_EQ(Grid->Col(), 3);
  EXPECT_EQ(Grid->Row(), 4);
  EXPECT_EQ(selected(), 3 * 4);
  EXPECT_FALSE(Grid->EditorMode());

  asked.clear();
  drag({{2, 2}, {4, 5}});
  refuse = true;
  drag({{1, 1}, {3, 3}});
  EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{2, 2}, {4, 5}, {1, 1}}));
  EXPECT_EQ(Grid->Col(), 4);
  EXPECT_EQ(Grid->Row(), 5);
  EXPECT_EQ(selected(), 3 * 4);

  refuse = false;
  Grid->SetOptions(Grid->Options() & ~static_cast<TGridOptions>(goRangeSelect));
  drag({{1, 1}, {3, 3}});
  EXPECT_EQ(Grid->Col(), 1);
  EXPECT_EQ(Grid->Row(), 1);
  EXPECT_EQ(selected(), 1);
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

// The fixtures' model check fails the test that breaks a rule of Qt's model contract.
TEST(ModelCheck, FailsTheRunningTestOnAModelFault) {
  // Tells the view of a row it never adds.
  class TBrokenModel : public QAbstractTableModel {
   public:
    int rowCount(const QModelIndex& AParent = QModelIndex()) const override {
      return AParent.isValid() ? 0 : 1;
    }
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override {
      return AParent.isValid() ? 0 : 1;
    }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    void InsertNothing() {
      beginInsertRows(QModelIndex(), 1, 1);
      endInsertRows();
    }
  };
  TBrokenModel model;
  EXPECT_NONFATAL_FAILURE(
      {
        const TModelCheck check(&model);
        model.InsertNothing();
      },
      "model tester");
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
