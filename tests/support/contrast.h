// The contrast ratio of two colours, from their relative luminance (WCAG 2): 1 for the same
// colour, 21 for black on white; legible text needs 4.5.
#pragma once

#include <QColor>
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
