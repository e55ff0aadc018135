// The grid's client area (its fixed cells and data cells, from the top-left fixed cell) as
// tests reach it: clicks land on whichever part of the view is under the point (a header, the
// cells, an open editor), and pixels are read at client coordinates.
#pragma once

#include <QImage>
#include <QTest>
#include <QWidget>

#include "lstringgrid.h"

// A client point in the grid widget's own coordinates.
inline QPoint GridPoint(const TStringGrid* AGrid, QPoint AClient) {
  const TPoint s = AGrid->ClientToScreen({AClient.x(), AClient.y()});
  return AGrid->mapFromGlobal(QPoint(s.X, s.Y));
}

inline QPoint CellCenter(const TStringGrid* AGrid, int32_t ACol, int32_t ARow) {
  const TRect r = AGrid->CellRect(ACol, ARow);
  return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
}

// The widget a mouse event at a client point goes to, and the point in its coordinates.
inline QWidget* ClientTarget(TStringGrid* AGrid, QPoint AClient, QPoint& ALocal) {
  const QPoint inGrid = GridPoint(AGrid, AClient);
  QWidget* w = AGrid->childAt(inGrid);
  if (w == nullptr) w = AGrid;
  ALocal = w->mapFrom(AGrid, inGrid);
  return w;
}

inline void ClickClient(TStringGrid* AGrid, QPoint AClient,
                        Qt::MouseButton AButton = Qt::LeftButton,
                        Qt::KeyboardModifiers AMods = Qt::NoModifier) {
  QPoint local;
  QWidget* w = ClientTarget(AGrid, AClient, local);
  QTest::mouseClick(w, AButton, AMods, local);
}

inline void ClickCell(TStringGrid* AGrid, int32_t ACol, int32_t ARow,
                      Qt::MouseButton AButton = Qt::LeftButton) {
  ClickClient(AGrid, CellCenter(AGrid, ACol, ARow), AButton);
}

// The client area drawn as on screen, headers included: pixel (x, y) of the image, times the
// device pixel ratio, is client point (x, y).
inline QImage RenderClient(TStringGrid* AGrid, qreal ADpr = 1.0) {
  const QPoint origin = GridPoint(AGrid, QPoint(0, 0));
  const QRect client(origin, AGrid->rect().bottomRight());
  QImage img(client.size() * ADpr, QImage::Format_RGB32);
  img.setDevicePixelRatio(ADpr);
  img.fill(Qt::magenta);
  AGrid->render(&img, QPoint(), QRegion(client));
  return img;
}
