// Reassembly costs: a part of a message of 50 parts (1 MB) against one of 500 parts (10 MB),
// finding a part's buffer among few or many, and a part below the cap against one past it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lreassembly_unit.h"
#include "lwire_unit.h"
#include "trace_capture.h"

namespace {

std::vector<std::string> Parts(int64_t ACount, bool AShuffled) {
  std::string text = "INFOFACTURE;";
  while (static_cast<int64_t>(text.size()) < ACount * CONST_MESSAGE_MAX_SIZE)
    text += "3400930000017;COMPRESSES STERILES;2;3,20;20,00;";
  text.resize(static_cast<size_t>(ACount * CONST_MESSAGE_MAX_SIZE));
  std::vector<std::string> parts = WrapMessage(text, "ABCDEFGHIJ");
  if (AShuffled) std::shuffle(parts.begin(), parts.end(), std::mt19937(42));
  return parts;
}

void BM_Reassemble(benchmark::State& state) {
  const std::vector<std::string> parts = Parts(state.range(0), state.range(1) != 0);
  size_t size = 0;
  for (auto _ : state) {
    TIncomingBufferManager manager;
    std::string whole;
    for (const std::string& p : parts) {
      std::string r = manager.TraitePartiel(p);
      if (!r.empty()) whole = std::move(r);
    }
    size = whole.size();
    benchmark::DoNotOptimize(whole.data());
  }
  if (size != static_cast<size_t>(state.range(0) * CONST_MESSAGE_MAX_SIZE + 11))
    state.SkipWithError("message not rebuilt");
  // Items are parts: the report's items/s is the inverse of the cost per part.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0) * CONST_MESSAGE_MAX_SIZE);
}
BENCHMARK(BM_Reassemble)
    ->ArgNames({"parts", "shuffled"})
    ->Args({50, 0})
    ->Args({500, 0})
    ->Args({50, 1})
    ->Args({500, 1})
    ->Unit(benchmark::kMillisecond);

// A registry of state.range(0) buffers, and their identifiers in order of creation.
std::vector<std::string> Fill(TIncomingBufferManager& AManager, int64_t ACount) {
  std::vector<std::string> ids;
  for (int64_t i = 0; i < ACount; ++i) {
    std::string id = NewWireReqID();
    AManager.FindOrCreateBuffer(id);
    ids.push_back(std::move(id));
  }
  return ids;
}

// An identifier as it lies in a received datagram: its 10 bytes, not a string object of its
// own. 100,000 string objects would take three times the memory and push the index out of the
// caches, which the look-up itself does not do.
struct TReceivedId {
  std::array<char, CONST_REQID_LENGTH> Bytes;
  std::string_view View() const { return {Bytes.data(), Bytes.size()}; }
};

std::vector<TReceivedId> Received(const std::vector<std::string>& AIds) {
  std::vector<TReceivedId> ids(AIds.size());
  for (size_t i = 0; i < AIds.size(); ++i)
    std::memcpy(ids[i].Bytes.data(), AIds[i].data(), ids[i].Bytes.size());
  return ids;
}

// The timed loop: each identifier's buffer looked up in turn, over and over.
void LookUpInTurn(benchmark::State& state, const TIncomingBufferManager& AManager,
                  const std::vector<TReceivedId>& AIds) {
  size_t i = 0;
  bool missed = false;
  for (auto _ : state) {
    TIncomingBuffer* buffer = AManager.FindBuffer(AIds[i].View());
    missed |= buffer == nullptr;
    benchmark::DoNotOptimize(buffer);
    if (++i == AIds.size()) i = 0;
  }
  if (missed) state.SkipWithError("a buffer was not found");
}

// Finding the buffer of a part among state.range(0) buffers, the parts being those of the ten
// messages in progress (the newest buffers) while the others lie there (a flood, old
// messages): the cost should not depend on how many there are. What is timed is the look-up
// that yields the buffer, from the identifier as received.
void BM_FindBuffer(benchmark::State& state) {
  TIncomingBufferManager manager;
  const std::vector<std::string> all = Fill(manager, state.range(0));
  const std::vector<TReceivedId> live = Received({all.end() - 10, all.end()});
  LookUpInTurn(state, manager, live);
}
BENCHMARK(BM_FindBuffer)->ArgName("buffers")->Arg(10)->Arg(100000);

// The same with every buffer asked for in random order: at 100,000 buffers each look-up
// also pays the cache and TLB misses of a table that no longer fits the caches.
void BM_FindBufferRandomOrder(benchmark::State& state) {
  TIncomingBufferManager manager;
  std::vector<std::string> all = Fill(manager, state.range(0));
  std::shuffle(all.begin(), all.end(), std::mt19937(7));
  const std::vector<TReceivedId> ids = Received(all);
  all = {};
  LookUpInTurn(state, manager, ids);
}
BENCHMARK(BM_FindBufferRandomOrder)->ArgName("buffers")->Arg(10)->Arg(100000);

// The trace as the program keeps it: every line in memory, saved to trace.txt at every
// warning by appending the lines that came since the last save, as the trace window does.
class TSavedTrace : public TTraceCapture {
 public:
  int64_t Generation() const override { return 0; }  // lines are only ever appended
  int64_t LineCount() const override { return static_cast<int64_t>(FLines.size()); }
  std::vector<std::string> LinesFrom(int64_t AFirst) const override {
    return {FLines.begin() + std::min(AFirst, static_cast<int64_t>(FLines.size())), FLines.end()};
  }
};

// Parts that each start a message under a new identifier, among state.range(0) buffers: below
// the cap, or past it, where the oldest buffer goes to make room for each (a flood, or a load
// right after one). The cost per part should depend neither on the number of buffers nor, once
// the trace is on (state.range(1)), on being past the cap: the warnings, each of which saves
// the trace, come at most once a second there.
void BM_Part(benchmark::State& state, bool APastTheCap) {
  const auto count = static_cast<size_t>(state.range(0));
  std::vector<std::string> parts;
  // More identifiers than buffers: past the cap, one comes back only long after its buffer went.
  for (size_t i = 0; i < 2 * count + 1024; ++i)
    parts.push_back("partiel;1;2;" + NewWireReqID() + ";x");
  std::optional<TTempWorkDir> dir;
  std::optional<TSavedTrace> trace;
  if (state.range(1) != 0) {
    dir.emplace();
    trace.emplace();
  }
  std::unique_ptr<TIncomingBufferManager> manager;
  size_t next = 0;
  // A manager holding the first count buffers, filled with the trace off.
  auto fill = [&] {
    TTraceView* view = GetTraceView();
    SetTraceView(nullptr);
    manager = std::make_unique<TIncomingBufferManager>();
    for (next = 0; next < count; ++next) manager->TraitePartiel(parts[next]);
    manager->FMaxBytes = APastTheCap ? manager->KeptBytes() : std::numeric_limits<int64_t>::max();
    SetTraceView(view);
  };
  fill();
  for (auto _ : state) {
    if (next == parts.size()) {
      if (APastTheCap) {
        next = 0;
      } else {
        // Below the cap the buffers pile up: start again from count of them.
        state.PauseTiming();
        fill();
        state.ResumeTiming();
      }
    }
    benchmark::DoNotOptimize(manager->TraitePartiel(parts[next++]));
  }
  if ((manager->BufferCount() == state.range(0)) != APastTheCap)
    state.SkipWithError(APastTheCap ? "not one eviction per part" : "a buffer was evicted");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_Part, below_cap, false)
    ->ArgNames({"buffers", "traced"})
    ->ArgsProduct({{1000, 100000}, {0, 1}});
BENCHMARK_CAPTURE(BM_Part, past_cap, true)
    ->ArgNames({"buffers", "traced"})
    ->ArgsProduct({{1000, 100000}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
