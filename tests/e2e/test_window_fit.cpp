// The two windows on the screen the test runs on: the normal suite's offscreen screen, and the
// Xvfb screens of a laptop, a 150 % laptop and a large desk screen (see tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <cstdio>

#include "Orvado_find.h"
#include "Orvado_unit.h"
#include "lstringgrid.h"
#include "ltrace_form.h"
#include "trace_capture.h"

namespace {

// The result is in global coordinates, like availableGeometry() and a window's frameGeometry(), so
// the three can be compared directly.
QRect Global(const QWidget* AControl) {
  return QRect(AControl->mapToGlobal(QPoint(0, 0)), AControl->size());
}

// Gives "x,y WxH", such as "0,0 1366x728". ORVADO_EXPECTED_AREA is compared with it as plain text,
// so it has to be spelled exactly this way.
std::string Text(const QRect& ARect) {
  char s[64];
  std::snprintf(s, sizeof s, "%d,%d %dx%d", ARect.x(), ARect.y(), ARect.width(), ARect.height());
  return s;
}

TEST(WindowFit, BothWindowsInsideTheAvailableAreaButtonsUncovered) {
  TTempWorkDir dir;
  WriteFileBytes("Data/Parametres.ini", "[Affichage]\r\nBarreEtat=1\r\n");
  SetStdoutMirror(false);
  // An error raised during the test must not open a dialog that waits for a click.
  SetErrorDialog([](const std::string&) {});
  TOrvado_Form main;
  TTrace_Form trace;
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  // Only main is shown above: the trace window has to appear without a show() of its own.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&trace));

  const QRect area = main.screen()->availableGeometry();
  // The screen this run was meant for, so that a wrong one cannot pass unnoticed.
  if (const QByteArray want = qgetenv("ORVADO_EXPECTED_AREA"); !want.isEmpty()) {
    ASSERT_EQ(Text(area), want.toStdString());
  }
  // Frames include the title bar and borders, which are known only once the windows are exposed,
  // hence the waits above.
  const QRect mainFrame = main.frameGeometry(), traceFrame = trace.frameGeometry();
  std::printf("available %s, main window %s, trace window %s\n", Text(area).c_str(),
              Text(mainFrame).c_str(), Text(traceFrame).c_str());

  EXPECT_TRUE(area.contains(mainFrame)) << Text(mainFrame);
  EXPECT_TRUE(area.contains(traceFrame)) << Text(traceFrame);
  auto* line = main.findChild<QLabel*>("BarreEtat_Label");
  ASSERT_NE(line, nullptr);
  for (const QWidget* w : std::initializer_list<const QWidget*>{
           main.RecupLignes_Button, main.SpeedButton1, main.SauvegarderCommande_Button,
           main.Button2, main.Button1, main.Teletrans_StringGrid, line}) {
    const std::string name = w->objectName().toStdString();
    EXPECT_TRUE(main.rect().contains(w->geometry())) << name << " cut off";
    EXPECT_TRUE(area.contains(Global(w))) << name << " off the screen";
    // Only the buttons must stay clear of the trace window; it may overlap the grid and the status
    // line.
    if (qobject_cast<const QAbstractButton*>(w) != nullptr) {
      EXPECT_FALSE(traceFrame.intersects(Global(w))) << name << " under the trace window";
    }
  }
  // QRect::bottom() is top + height - 1, the last row inside, so a strict comparison means that no
  // pixel row is shared.
  EXPECT_GT(line->geometry().top(), main.Teletrans_StringGrid->geometry().bottom());
  // The find bar, open, takes its room from the grid, between it and the status line.
  const QRect gridClosed = main.Teletrans_StringGrid->geometry();
  main.Find->Open();
  const QRect bar = main.Find->geometry(), gridOpen = main.Teletrans_StringGrid->geometry();
  EXPECT_TRUE(main.rect().contains(bar)) << Text(bar);
  EXPECT_TRUE(area.contains(Global(main.Find))) << Text(Global(main.Find));
  EXPECT_GT(bar.top(), gridOpen.bottom());
  EXPECT_LT(bar.bottom(), line->geometry().top());
  EXPECT_EQ(bar.width(), gridOpen.width());
  EXPECT_GE(bar.height(), main.Find->Field()->sizeHint().height());
  EXPECT_GT(gridOpen.height(), 5 * 24) << "rows still in view";
  main.Find->Close();
  // Closing must undo the move exactly, or each opening of the bar would leave the grid a little
  // different.
  EXPECT_EQ(main.Teletrans_StringGrid->geometry(), gridClosed);
  EXPECT_TRUE(trace.rect().contains(trace.Trace_Memo->geometry()));
  EXPECT_TRUE(trace.rect().contains(trace.Button1->geometry()));

  // Where the design's frames fit, nothing moves by a pixel.
  const QMargins mm = main.windowHandle()->frameMargins();
  const QMargins tm = trace.windowHandle()->frameMargins();
  // The design gives the frame's corner but the size without the frame. With margins of 4 left,
  // right and bottom and 24 on top, marginsAdded gives 53,75 738x631, and the translation brings
  // the corner back to 57,99.
  const QRect mainDesign = QRect(57, 99, 730, 603).marginsAdded(mm).translated(mm.left(), mm.top());
  const QRect traceDesign =
      QRect(29, 696, 1820, 374).marginsAdded(tm).translated(tm.left(), tm.top());
  // The trace window decides in practice: without margins it already reaches x 1849 and y 1070.
  if (area.contains(mainDesign) && area.contains(traceDesign)) {
    EXPECT_EQ(mainFrame, mainDesign);
    EXPECT_EQ(main.size(), QSize(730, 603));
    EXPECT_EQ(traceFrame, traceDesign);
    EXPECT_EQ(trace.size(), QSize(1820, 374));
    EXPECT_EQ(trace.Trace_Memo->geometry(), QRect(8, 56, 1800, 312));
    const QRect grid = main.Teletrans_StringGrid->geometry();
    EXPECT_EQ(grid.topLeft(), QPoint(11, 52));
    EXPECT_EQ(grid.width(), 717);
    // Grid and status line together fill 544 pixels from y 52, so the last row is 595.
    EXPECT_EQ(line->geometry().bottom(), 52 + 544 - 1);
  } else {
    // Only a side longer than the area is shrunk.
    EXPECT_EQ(main.width(), std::min(730, area.width() - mm.left() - mm.right()));
    EXPECT_EQ(main.height(), std::min(603, area.height() - mm.top() - mm.bottom()));
    // With an area 1366 wide and side margins of 4, the trace window becomes 1358 wide while the
    // main window keeps its 730.
    EXPECT_EQ(trace.width(), std::min(1820, area.width() - tm.left() - tm.right()));
  }
  SetErrorDialog(nullptr);
  SetStdoutMirror(true);
}

}  // namespace
