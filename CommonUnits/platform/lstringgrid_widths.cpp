// The grid's text-width cache: the widest text of each column without measuring them all again.
#include "lstringgrid.h"
#include "lstringgrid_p.h"

using namespace GridInternal;

namespace {

// A width cache past this many texts is dropped rather than grown without end.
constexpr size_t CONST_MAX_CACHED_WIDTHS = 200000;

}  // namespace

int32_t TStringGrid::MeasureWidth(const std::string& AText) {
  auto it = FWidthCache.find(AText);
  if (it != FWidthCache.end()) return it->second;
  if (!FGridMetrics) FGridMetrics.emplace(FFont.ToQFont(), this);
  if (FWidthCache.size() >= CONST_MAX_CACHED_WIDTHS) FWidthCache.clear();
  const int32_t w = FGridMetrics->horizontalAdvance(ToQ(AText));
  FWidthCache.emplace(AText, w);
  return w;
}

void TStringGrid::TrackWidth(int32_t ACol, const std::string& AText, int32_t ADelta) {
  auto& counts = FColWidthCounts[static_cast<size_t>(ACol)];
  const int32_t w = MeasureWidth(AText);
  const int32_t n = (counts[w] += ADelta);
  if (n <= 0) counts.erase(w);
}

void TStringGrid::ResetWidthTracking() {
  FTrackWidths = false;
  FWidthCache.clear();
  FColWidthCounts.clear();
  FGridMetrics.reset();
}

int32_t TStringGrid::MaxTextWidth(int32_t ACol) {
  if (ACol < 0 || ACol >= ColCount()) return 0;
  if (!FTrackWidths) {
    FColWidthCounts.assign(static_cast<size_t>(ColCount()), {});
    FTrackWidths = true;
    for (const auto& row : FCells) {
      for (int32_t c = 0; c < ColCount(); ++c) TrackWidth(c, row[static_cast<size_t>(c)], +1);
    }
  }
  const auto& counts = FColWidthCounts[static_cast<size_t>(ACol)];
  return counts.empty() ? 0 : counts.rbegin()->first;
}
