// Top-level windows laid out for a large screen, on the screen they actually open on.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <climits>

class QWidget;

// The frame rectangle a window takes in AArea: ADesign where it fits; otherwise moved in, and
// shrunk only along a side longer than the area. Its top is kept at or below AMinTop as long
// as that leaves CONST_FIT_MIN_HEIGHT of the area below it.
QRect FitFrame(const QRect& AArea, const QRect& ADesign, int AMinTop = INT_MIN);
constexpr int CONST_FIT_MIN_HEIGHT = 120;

// Places a top-level window: its frame's top-left at ADesignPos and its client area ADesignSize
// where that fits the available area (taskbar excluded) of the screen under ADesignPos, else as
// FitFrame says. The window's native frame is created first so that its margins are counted.
void FitWindow(QWidget* AWindow, QPoint ADesignPos, QSize ADesignSize, int AMinTop = INT_MIN);

// AShrunk is how much smaller than ADesignSize the window's client area was, per side (0 when
// larger), and then is: the result is its change, the step that the controls anchored to the
// right and bottom edges follow at a resize.
QSize ShrinkStep(const QWidget* AWindow, QSize ADesignSize, QSize& AShrunk);
