// The contrast ratio of two colours, from their relative luminance (WCAG 2): 1 for the same
// colour, 21 for black on white; legible text needs 4.5.
#pragma once

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>

inline double Contrast(const QColor& A, const QColor& B) {
  auto lum = [](const QColor& c) {
    auto lin = [](double v) {
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
  };
  const double a = lum(A), b = lum(B);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The pixel of a grid cell (ALeft, ATop to ARight, ABottom, as the grid gives a cell's place)
// that stands out most from ABack: the text's own colour where its strokes are solid, ABack
// for a cell without text. The grid lines, in the cell's last column and row, are left out.
inline QColor MostContrasting(const QImage& AImage, int ALeft, int ATop, int ARight, int ABottom,
                              const QColor& ABack) {
  QColor ink = ABack;
  for (int y = ATop; y < ABottom - 1; ++y) {
    for (int x = ALeft; x < ARight - 1; ++x) {
      const QColor p = AImage.pixelColor(x, y);
      if (Contrast(p, ABack) > Contrast(ink, ABack)) ink = p;
    }
  }
  return ink;
}
