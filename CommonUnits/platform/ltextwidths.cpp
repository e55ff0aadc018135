#include "ltextwidths.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <tuple>

namespace {

constexpr int16_t CONST_UNKNOWN_STEP = INT16_MIN;
constexpr int16_t CONST_SHAPE_WHOLE = INT16_MIN + 1;
constexpr uint32_t CONST_FIRST = 256;  // the table's row for a text's first character
// A program uses a font or two: past a few more, the tables start again.
constexpr size_t CONST_KEPT_FONTS = 8;

// Printable Latin-1, whose characters are shaped one glyph each but for ligatures.
bool SummableChar(uint32_t AChar) {
  return (AChar >= 0x20 && AChar < 0x7F) || (AChar > 0xA0 && AChar <= 0xFF && AChar != 0xAD);
}

// The text engine's fixed-point unit: 1/64 pixel.
int32_t Fixed(qreal APixels) {
  return static_cast<int32_t>(std::lround(APixels * 64));
}

}  // namespace

TTextWidths::TTextWidths(const QFont& AFont, const QPaintDevice* ADevice)
    : FFont(AFont), FDevice(ADevice), FMetrics(AFont, ADevice), FExact(AFont, ADevice) {
  using TKey = std::tuple<QString, int, int>;
  static std::map<TKey, std::shared_ptr<std::vector<int16_t>>> kept;
  const TKey key(AFont.key(), ADevice != nullptr ? ADevice->logicalDpiX() : 0,
                 ADevice != nullptr ? ADevice->logicalDpiY() : 0);
  auto found = kept.find(key);
  if (found == kept.end()) {
    if (kept.size() >= CONST_KEPT_FONTS) kept.clear();  // tables in use stay with their users
    found = kept.emplace(key, std::make_shared<std::vector<int16_t>>(size_t{CONST_FIRST + 1} * 256,
                                                                     CONST_UNKNOWN_STEP))
                .first;
  }
  FSteps = found->second;
}

int16_t TTextWidths::Step(uint32_t APrevious, uint32_t AChar) {
  if (!SummableChar(AChar)) return CONST_SHAPE_WHOLE;
  if (APrevious == CONST_FIRST) {
    const int32_t advance = Fixed(FMetrics.horizontalAdvance(QString(QChar(AChar))));
    return static_cast<int16_t>(std::min(advance, INT16_MAX + 0));
  }
  // The pair as the engine shapes it: its second glyph's advance and kerning, unless the two
  // make one glyph.
  const QString pair = QString(QChar(APrevious)) + QChar(AChar);
  QTextLayout layout(pair, FFont, FDevice);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  qsizetype glyphs = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) glyphs += run.glyphIndexes().size();
  if (glyphs != 2) return CONST_SHAPE_WHOLE;
  const int32_t step = Fixed(FMetrics.horizontalAdvance(pair)) -
                       Fixed(FMetrics.horizontalAdvance(QString(QChar(APrevious))));
  return static_cast<int16_t>(std::clamp<int32_t>(step, CONST_SHAPE_WHOLE + 1, INT16_MAX));
}

int32_t TTextWidths::Width(const std::string& AText) {
  auto whole = [&] {
    return FExact.horizontalAdvance(
        QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size())));
  };
  const auto* at = reinterpret_cast<const unsigned char*>(AText.data());
  const auto* const end = at + AText.size();
  int64_t width = 0;
  // The steps after the previous character: each character one look-up, in the table's row of
  // the one before.
  int16_t* const table = FSteps->data();
  int16_t* steps = table + size_t{CONST_FIRST} * 256;
  while (at != end) {
    uint32_t c = *at++;
    // Latin-1 past ASCII is two bytes of UTF-8; anything else is shaped whole.
    if (c >= 0x80) {
      if ((c != 0xC2 && c != 0xC3) || at == end || (*at & 0xC0) != 0x80) return whole();
      c = ((c & 0x1F) << 6) | (*at++ & 0x3F);
    }
    int16_t step = steps[c];
    if (step <= CONST_SHAPE_WHOLE) {
      if (step == CONST_UNKNOWN_STEP) {
        const auto previous = static_cast<uint32_t>((steps - table) / 256);
        step = steps[c] = Step(previous, c);
      }
      if (step == CONST_SHAPE_WHOLE) return whole();
    }
    width += step;
    steps = table + size_t{c} * 256;
  }
  // Rounded as QFontMetrics rounds the fixed-point width.
  return static_cast<int32_t>((width + 32) >> 6);
}

void TWidthCounts::AddOther(int32_t AWidth, int32_t ADelta) {
  if (AWidth >= CONST_DENSE_WIDTHS) {
    if ((FWide[AWidth] += ADelta) <= 0) FWide.erase(AWidth);
    return;
  }
  AWidth = std::max(0, AWidth);
  if (AWidth >= std::ssize(FCounts)) FCounts.resize(static_cast<size_t>(AWidth) + 1);
  FCounts[static_cast<size_t>(AWidth)] += ADelta;
  if (ADelta > 0) {
    FDenseMax = std::max(FDenseMax, AWidth);
  } else {
    while (FDenseMax > 0 && FCounts[static_cast<size_t>(FDenseMax)] <= 0) --FDenseMax;
  }
}
