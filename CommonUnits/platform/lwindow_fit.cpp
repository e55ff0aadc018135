/*
 * Fits a window designed for a large screen into the one it opens on, and works out how far its
 * client area falls short of the design as it is resized.
 */
#include "lwindow_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

QRect FitFrame(const QRect& AArea, const QRect& ADesign, int AMinTop) {
  QRect r = ADesign;
  // Must come before the clamps: a size larger than the area would put their upper bound below the
  // lower one, which std::clamp does not allow.
  r.setSize(r.size().boundedTo(AArea.size()));
  const int left = std::clamp(r.left(), AArea.left(), AArea.left() + AArea.width() - r.width());
  int top = std::clamp(r.top(), AArea.top(), AArea.top() + AArea.height() - r.height());
  const int areaBottom = AArea.top() + AArea.height();
  // With an area from 0 to 1000, an AMinTop of 850 is honoured and the height cut to at most 150;
  // 900 would leave only 100, so it is ignored.
  if (top < AMinTop && AMinTop <= areaBottom - CONST_FIT_MIN_HEIGHT) {
    top = AMinTop;
    r.setHeight(std::min(r.height(), areaBottom - top));
  }
  r.moveTo(left, top);
  return r;
}

void FitWindow(QWidget* AWindow, QPoint ADesignPos, QSize ADesignSize, int AMinTop) {
  QScreen* screen = QGuiApplication::screenAt(ADesignPos);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // On Windows the frame's margins are known once the native window exists; on X11 only once a
  // window manager has framed it (none yet: the margins are 0).
  AWindow->winId();
  const QMargins m = AWindow->windowHandle() ? AWindow->windowHandle()->frameMargins() : QMargins();
  const QSize extra(m.left() + m.right(), m.top() + m.bottom());
  const QRect frame =
      FitFrame(screen->availableGeometry(), QRect(ADesignPos, ADesignSize + extra), AMinTop);
  AWindow->move(frame.topLeft());
  // move() places the frame but resize() sets the client area, so the margins are taken off again.
  AWindow->resize(frame.size() - extra);
}

QSize ShrinkStep(const QWidget* AWindow, QSize ADesignSize, QSize& AShrunk) {
  // For a design width of 800, a window now 700 wide and 60 in AShrunk, the step is 40 and AShrunk
  // becomes 100. Growing back gives a negative step.
  const QSize shrunk = (ADesignSize - AWindow->size()).expandedTo(QSize(0, 0));
  const QSize step = shrunk - AShrunk;
  AShrunk = shrunk;
  return step;
}
