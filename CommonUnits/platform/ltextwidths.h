// Text widths for fitting columns: exact, as QFontMetrics measures them, without shaping every
// text; and the widest of many texts, followed through every change.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Widths of UTF-8 texts in one font, exactly as QFontMetrics::horizontalAdvance gives them.
// Shaping a text takes microseconds; a text of Latin-1 characters is summed instead, one step a
// character: its advance and its kerning with the one before, each pair shaped once. That gives
// the same figure unless a pair makes a ligature: such a text, and any other, is shaped whole.
// The steps found are kept for the program's life, one table a font and resolution: another
// grid, or the same after its font came back, does not shape them again.
class TTextWidths {
 public:
  TTextWidths(const QFont& AFont, const QPaintDevice* ADevice);
  int32_t Width(const std::string& AText);

 private:
  int16_t Step(uint32_t APrevious, uint32_t AChar);

  QFont FFont;
  const QPaintDevice* FDevice;
  QFontMetricsF FMetrics;
  QFontMetrics FExact;
  std::shared_ptr<std::vector<int16_t>> FSteps;  // [previous][character], in 1/64 pixel
};

// How many texts have each width, and the largest: counted in place up to a few screens wide.
class TWidthCounts {
 public:
  void Add(int32_t AWidth, int32_t ADelta) {
    // Written at every cell written: the common case in line.
    if (AWidth > 0 && AWidth < std::ssize(FCounts) && ADelta > 0) {
      FCounts[static_cast<size_t>(AWidth)] += ADelta;
      FDenseMax = std::max(FDenseMax, AWidth);
      return;
    }
    AddOther(AWidth, ADelta);
  }
  int32_t Max() const { return FWide.empty() ? FDenseMax : FWide.rbegin()->first; }

 private:
  void AddOther(int32_t AWidth, int32_t ADelta);

  static constexpr int32_t CONST_DENSE_WIDTHS = 8192;
  std::vector<int32_t> FCounts;
  std::map<int32_t, int32_t> FWide;
  int32_t FDenseMax = 0;
};
