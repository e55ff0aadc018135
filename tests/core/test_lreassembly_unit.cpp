#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <random>
#include <string>

#include "lreassembly_unit.h"
#include "ltypes_unit.h"
#include "lwire_unit.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

const Lines kTotalError = {"", "----------ERROR----------",
                           "TIncomingBuffer.AddData : Mauvais total de nb de parties"};
const Lines kIndexError = {"", "----------ERROR----------",
                           "TIncomingBuffer.AddData : Mauvais index de partie"};

Lines Concat(std::initializer_list<Lines> AParts) {
  Lines out;
  for (const Lines& p : AParts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class Reassembly : public testing::Test {
 protected:
  TTraceCapture Trace;
  TIncomingBufferManager Manager;

  TIncomingBuffer* Buffer(int32_t AIndex) {
    return static_cast<TIncomingBuffer*>(Manager.FList->GetItem(AIndex));
  }
};

TEST_F(Reassembly, PartsOutOfOrderWithTheirTrace) {
  EXPECT_EQ(Manager.TraitePartiel("partiel;3;3;ABCDEFGHIJ;ccc"), "");
  EXPECT_EQ(Trace.Take(), (Lines{"TIncomingBufferManager.TraitePartiel partiel;3;3;ABCDEFGHIJ",
                                 "-----------  Adding Data  partiel;3;3;ABCDEFGHIJ;ccc",
                                 "test isComplete :  False"}));
  EXPECT_EQ(Trace.FRepaints, 1);
  EXPECT_EQ(Manager.TraitePartiel("partiel;1;3;ABCDEFGHIJ;ID;INF"), "");
  Trace.Take();
  EXPECT_EQ(Manager.TraitePartiel("partiel;2;3;ABCDEFGHIJ;O;x;"), "ABCDEFGHIJ;ID;INFO;x;ccc");
  EXPECT_EQ(Trace.Take(),
            (Lines{"TIncomingBufferManager.TraitePartiel partiel;2;3;ABCDEFGHIJ",
                   "-----------  Adding Data  partiel;2;3;ABCDEFGHIJ;O;x;",
                   "test isComplete :  True", "TIncomingBuffer.ExtractFullMessage, nb parts :  3",
                   std::string("Fin TIncomingBuffer.ExtractFullMessage, result de taille 24  :  ") +
                       "ABCDEFGHIJ;ID;INFO;x;ccc",
                   "TraitePartiel renvoie un message de longueur  24"}));
  EXPECT_EQ(Manager.FList->GetCount(), 1);
  EXPECT_TRUE(Trace.FDialogs.empty());
}

TEST_F(Reassembly, TraceShowsOnlyTheFirstHundredBytes) {
  const std::string chunk(150, 'z');
  Manager.TraitePartiel("partiel;2;2;ABCDEFGHIJ;" + chunk);
  const std::string whole = Manager.TraitePartiel("partiel;1;2;ABCDEFGHIJ;" + chunk);
  EXPECT_EQ(whole, "ABCDEFGHIJ;" + chunk + chunk);
  const std::string datagram = "partiel;1;2;ABCDEFGHIJ;" + chunk;
  EXPECT_TRUE(Trace.Contains("-----------  Adding Data  " + datagram.substr(0, 100)));
  EXPECT_TRUE(Trace.Contains("Fin TIncomingBuffer.ExtractFullMessage, result de taille 311  :  " +
                             whole.substr(0, 100)));
}

TEST_F(Reassembly, DuplicatesReplaceAndCompletedMessagesComeBackAgain) {
  Manager.TraitePartiel("partiel;1;2;ABCDEFGHIJ;old");
  Trace.Take();
  EXPECT_EQ(Manager.TraitePartiel("partiel;1;2;ABCDEFGHIJ;new"), "");
  EXPECT_EQ(
      Trace.Take(),
      (Lines{"TIncomingBufferManager.TraitePartiel partiel;1;2;ABCDEFGHIJ",
             "-----------  Adding Data  partiel;1;2;ABCDEFGHIJ;new", "---Warning---",
             std::string(
                 "TIncomingBuffer.AddData : Duplication de paquet, partie 1 (-1 dans le buffer) ") +
                 "déja reçue",
             "test isComplete :  False"}));
  EXPECT_EQ(Manager.TraitePartiel("partiel;2;2;ABCDEFGHIJ;B"), "ABCDEFGHIJ;newB");
  // A late copy of a part: warned about, and the message is returned a second time.
  Trace.Take();
  EXPECT_EQ(Manager.TraitePartiel("partiel;2;2;ABCDEFGHIJ;B"), "ABCDEFGHIJ;newB");
  EXPECT_TRUE(Trace.Contains(
      "TIncomingBuffer.AddData : Duplication de paquet, partie 2 (-1 dans le buffer) déja reçue"));
  EXPECT_EQ(Manager.FList->GetCount(), 1);
}

// Delivered messages stay to be handed over again only while they are among the newest; a
// message still collecting its parts stays whatever its age.
TEST_F(Reassembly, OnlyTheNewestDeliveredMessagesStay) {
  Manager.TraitePartiel("partiel;1;2;HALFHALFHA;h");
  std::vector<std::string> ids;
  for (size_t i = 0; i < CONST_MAX_DELIVERED_BUFFERS + 10; ++i) {
    ids.push_back(NewWireReqID());
    Manager.TraitePartiel("partiel;1;2;" + ids.back() + ";a");
    ASSERT_EQ(Manager.TraitePartiel("partiel;2;2;" + ids.back() + ";b"), ids.back() + ";ab");
  }
  EXPECT_EQ(Manager.BufferCount(), static_cast<int32_t>(CONST_MAX_DELIVERED_BUFFERS) + 1);
  EXPECT_NE(Manager.FindBuffer("HALFHALFHA"), nullptr);
  for (size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(Manager.FindBuffer(ids[i]) != nullptr, i >= 10) << i;
  // A late copy of a recent message's part still brings it again, and counts once.
  EXPECT_EQ(Manager.TraitePartiel("partiel;2;2;" + ids.back() + ";b"), ids.back() + ";ab");
  EXPECT_NE(Manager.FindBuffer(ids[10]), nullptr);
  int64_t kept = 0;
  for (int32_t i = 0; i < Manager.BufferCount(); ++i) kept += Buffer(i)->KeptBytes();
  EXPECT_EQ(Manager.KeptBytes(), kept);
}

TEST_F(Reassembly, WrongTotalsAndIndexes) {
  Manager.TraitePartiel("partiel;1;3;ABCDEFGHIJ;a");
  Trace.Take();
  // Says 4 parts, index 4: both errors, and there is no slot for it.
  EXPECT_EQ(Manager.TraitePartiel("partiel;4;4;ABCDEFGHIJ;d"), "");
  EXPECT_EQ(Trace.Take(), Concat({{"TIncomingBufferManager.TraitePartiel partiel;4;4;ABCDEFGHIJ",
                                   "-----------  Adding Data  partiel;4;4;ABCDEFGHIJ;d"},
                                  kTotalError,
                                  kIndexError,
                                  {"test isComplete :  False"}}));
  EXPECT_EQ(Trace.FDialogs, (Lines{"TIncomingBuffer.AddData : Mauvais total de nb de parties",
                                   "TIncomingBuffer.AddData : Mauvais index de partie"}));
  // Says 4 parts, index 2: the total error only, and the part is kept.
  Manager.TraitePartiel("partiel;2;4;ABCDEFGHIJ;b");
  EXPECT_EQ(Trace.Take(), Concat({{"TIncomingBufferManager.TraitePartiel partiel;2;4;ABCDEFGHIJ",
                                   "-----------  Adding Data  partiel;2;4;ABCDEFGHIJ;b"},
                                  kTotalError,
                                  {"test isComplete :  False"}}));
  EXPECT_EQ(Buffer(0)->Slots(), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(Manager.TraitePartiel("partiel;3;3;ABCDEFGHIJ;c"), "ABCDEFGHIJ;abc");
  // Index 0 and a negative index: error, dropped.
  Trace.Take();
  Manager.TraitePartiel("partiel;0;3;ABCDEFGHIJ;x");
  Manager.TraitePartiel("partiel;-1;3;ABCDEFGHIJ;x");
  EXPECT_EQ(Buffer(0)->Slots(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(Reassembly, EmptyChunkLeavesTheSlotEmpty) {
  EXPECT_EQ(Manager.TraitePartiel("partiel;1;2;ABCDEFGHIJ;"), "");
  EXPECT_EQ(Manager.TraitePartiel("partiel;2;2;ABCDEFGHIJ;b"), "");
  EXPECT_EQ(Buffer(0)->Slots(), (std::vector<std::string>{"", "b"}));
}

TEST_F(Reassembly, CountZeroOrNotANumberMakesNoSlots) {
  EXPECT_EQ(Manager.TraitePartiel("partiel;1;0;ABCDEFGHIJ;a"), "ABCDEFGHIJ;");
  Trace.Take();
  EXPECT_EQ(Manager.TraitePartiel("partiel;1;abc;KLMNOPQRST;a"), "KLMNOPQRST;");
  EXPECT_EQ(Trace.Take(),
            (Lines{"TIncomingBufferManager.TraitePartiel partiel;1;abc;KLMNOPQRST",
                   "-----------  Adding Data  partiel;1;abc;KLMNOPQRST;a", "---Warning---",
                   "TStringManager.MyStrToInt : abc is not an integer", "test isComplete :  True",
                   "TIncomingBuffer.ExtractFullMessage, nb parts :  0",
                   std::string("Fin TIncomingBuffer.ExtractFullMessage, result de taille 11  :  ") +
                       "KLMNOPQRST;",
                   "TraitePartiel renvoie un message de longueur  11"}));
}

TEST_F(Reassembly, InterleavedMessagesHaveTheirOwnBuffers) {
  EXPECT_EQ(Manager.TraitePartiel("partiel;1;2;AAAAAAAAAA;a1"), "");
  EXPECT_EQ(Manager.TraitePartiel("partiel;2;2;BBBBBBBBBB;b2"), "");
  EXPECT_EQ(Manager.TraitePartiel("partiel;1;2;BBBBBBBBBB;b1"), "BBBBBBBBBB;b1b2");
  EXPECT_EQ(Manager.TraitePartiel("partiel;2;2;AAAAAAAAAA;a2"), "AAAAAAAAAA;a1a2");
  EXPECT_EQ(Manager.FList->GetCount(), 2);
  EXPECT_TRUE(Trace.FDialogs.empty());
}

// A forged count must not make us allocate its slots; counts that are no 32-bit integer
// must not crash.
TEST_F(Reassembly, AbsurdCountsAreWrongTotalsAndDropThePart) {
  // Beyond 32 bits the count is no integer, so 0: no slots, as for any count that is no number.
  struct TCase {
    const char* Count;
    const char* Result;
  };
  for (const TCase c : {TCase{"2000000000", ""}, TCase{"65537", ""},
                        TCase{"99999999999", "ABCDEFGHIJ;"}, TCase{"2147483648", "ABCDEFGHIJ;"}}) {
    SCOPED_TRACE(c.Count);
    TIncomingBufferManager manager;
    EXPECT_EQ(manager.TraitePartiel(std::string("partiel;1;") + c.Count + ";ABCDEFGHIJ;a"),
              c.Result);
    auto* buffer = static_cast<TIncomingBuffer*>(manager.FList->GetItem(0));
    EXPECT_TRUE(buffer->Buffer.empty());
    EXPECT_LE(buffer->TotalNbParts, CONST_MAX_NB_PARTS);
    // The same identifier can still be rebuilt from sound parts.
    EXPECT_EQ(manager.TraitePartiel("partiel;1;2;ABCDEFGHIJ;a"), "");
    EXPECT_EQ(manager.TraitePartiel("partiel;2;2;ABCDEFGHIJ;b"), "ABCDEFGHIJ;ab");
  }
  Trace.Take();
  Trace.FDialogs.clear();
  EXPECT_EQ(Manager.TraitePartiel("partiel;1;2000000000;ABCDEFGHIJ;a"), "");
  EXPECT_EQ(Trace.Take(),
            Concat({{"TIncomingBufferManager.TraitePartiel partiel;1;2000000000;ABCDEFGHIJ",
                     "-----------  Adding Data  partiel;1;2000000000;ABCDEFGHIJ;a"},
                    kTotalError}));
  // The largest accepted count is accepted, and costs only the part that came.
  EXPECT_EQ(Manager.TraitePartiel("partiel;1;65536;KLMNOPQRST;a"), "");
  EXPECT_EQ(Buffer(1)->SlotCount(), 65536);
  EXPECT_EQ(Buffer(1)->Buffer.size(), 1u);
  EXPECT_LT(Buffer(1)->KeptBytes(), 1024);
  // Index that overflows: not an integer, so 0, out of range.
  Trace.Take();
  EXPECT_EQ(Manager.TraitePartiel("partiel;99999999999;65536;KLMNOPQRST;a"), "");
  EXPECT_TRUE(Trace.Contains("TIncomingBuffer.AddData : Mauvais index de partie"));
}

TEST_F(Reassembly, ShortDatagramsNeverCrash) {
  EXPECT_EQ(Manager.TraitePartiel("partiel;1;1;ABCDEFGHIJ"), "");
  EXPECT_TRUE(Trace.Contains("TStringManager.ExtractFields : Bad indexes"));
  EXPECT_EQ(Buffer(0)->Slots(), (std::vector<std::string>{""}));
  // Fewer than four fields: no identifier, and "partiel" alone gives a count of 0.
  for (const char* d : {"partiel", "partiel;", "partiel;1", "partiel;1;2"})
    Manager.TraitePartiel(d);
  EXPECT_EQ(Buffer(1)->RequeteSerial, "");
  EXPECT_EQ(Manager.FList->GetCount(), 2);
}

// Memory follows what arrived, whatever the datagrams announce; past the cap the oldest
// buffers go, and the rest still rebuild.
TEST_F(Reassembly, KeptBytesFollowArrivalsAndTheCapDropsTheOldest) {
  for (const char* id : {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC"})
    Manager.TraitePartiel(std::string("partiel;1;65536;") + id + ";x");
  const int64_t perBuffer = Manager.KeptBytes() / 3;
  EXPECT_LT(perBuffer, 1024);
  EXPECT_EQ(Manager.KeptBytes(), Buffer(0)->KeptBytes() * 3);

  TIncomingBufferManager capped;
  const std::string chunk(1000, 'c');
  capped.TraitePartiel("partiel;1;2;OLDOLDOLD1;" + chunk);
  const int64_t one = capped.KeptBytes();
  capped.FMaxBytes = one * 7 / 2;
  capped.TraitePartiel("partiel;1;2;OLDOLDOLD2;" + chunk);
  capped.TraitePartiel("partiel;1;2;MIDMIDMID1;" + chunk);
  EXPECT_EQ(capped.BufferCount(), 3);
  Trace.Take();
  // One moment throughout: the first eviction is warned about at once, the next ones only a
  // second later (see EvictionWarnings).
  capped.FNow = [] { return TIncomingBufferManager::TClock::time_point{}; };
  // A fourth buffer of the same size passes the cap: the oldest goes.
  capped.TraitePartiel("partiel;1;2;NEWNEWNEW1;" + chunk);
  EXPECT_EQ(Trace.Take(),
            (Lines{"TIncomingBufferManager.TraitePartiel partiel;1;2;NEWNEWNEW1",
                   "-----------  Adding Data  partiel;1;2;NEWNEWNEW1;" + chunk.substr(0, 77),
                   "test isComplete :  False", "---Warning---",
                   "TIncomingBufferManager : limite mémoire des parties atteinte, 1 message "
                   "abandonné (" +
                       std::to_string(one) +
                       " octets) depuis le dernier avertissement, dont OLDOLDOLD1 (1 partie)"}));
  EXPECT_EQ(capped.BufferCount(), 3);
  EXPECT_EQ(capped.FindBuffer("OLDOLDOLD1"), nullptr);
  // A bigger one needs two to go, oldest first.
  capped.TraitePartiel("partiel;1;2;BIGBIGBIG1;" + std::string(2000, 'b'));
  EXPECT_EQ(capped.FindBuffer("OLDOLDOLD2"), nullptr);
  EXPECT_EQ(capped.FindBuffer("MIDMIDMID1"), nullptr);
  EXPECT_NE(capped.FindBuffer("NEWNEWNEW1"), nullptr);
  EXPECT_NE(capped.FindBuffer("BIGBIGBIG1"), nullptr);
  EXPECT_EQ(capped.BufferCount(), 2);
  EXPECT_LE(capped.KeptBytes(), capped.FMaxBytes);
  EXPECT_EQ(capped.TraitePartiel("partiel;2;2;NEWNEWNEW1;x"), "NEWNEWNEW1;" + chunk + "x");
  // A dropped identifier starts again from nothing.
  EXPECT_EQ(capped.TraitePartiel("partiel;2;2;OLDOLDOLD1;b"), "");
  EXPECT_EQ(capped.FindBuffer("OLDOLDOLD1")->Slots(), (Lines{"", "b"}));
  // What is kept is exactly the sum over the buffers left.
  int64_t sum = 0;
  for (int32_t i = 0; i < capped.BufferCount(); ++i)
    sum += static_cast<TIncomingBuffer*>(capped.FList->GetItem(i))->KeptBytes();
  EXPECT_EQ(capped.KeptBytes(), sum);
}

// An error dialog runs the event loop, and parts handled there may pass the cap: the buffer
// whose part opened the dialog stays until its own call is over.
TEST_F(Reassembly, ABufferInUseIsNeverDropped) {
  Manager.TraitePartiel("partiel;1;2;INUSEINUSE;a");
  Manager.FMaxBytes = Manager.KeptBytes() + 10;
  bool seenDuringDialog = false;
  SetErrorDialog([&](const std::string&) {
    Manager.TraitePartiel("partiel;1;2;NESTEDNEST;" + std::string(5000, 'n'));
    seenDuringDialog = Manager.FindBuffer("INUSEINUSE") != nullptr;
  });
  // Count 3 against 2: the wrong-total error opens the dialog; the part is still stored.
  EXPECT_EQ(Manager.TraitePartiel("partiel;2;3;INUSEINUSE;b"), "INUSEINUSE;ab");
  SetErrorDialog(nullptr);
  EXPECT_TRUE(seenDuringDialog);
  EXPECT_LE(Manager.KeptBytes(), Manager.FMaxBytes);
}

TEST_F(Reassembly, ReplacedAndEmptiedPartsGiveTheirBytesBack) {
  Manager.TraitePartiel("partiel;1;2;ABCDEFGHIJ;" + std::string(5000, 'a'));
  const int64_t withBig = Manager.KeptBytes();
  Manager.TraitePartiel("partiel;1;2;ABCDEFGHIJ;a");
  EXPECT_LE(Manager.KeptBytes(), withBig - 4900);
  // A repeated part with an empty chunk empties its slot, as a replaced chunk would.
  Manager.TraitePartiel("partiel;1;2;ABCDEFGHIJ;");
  EXPECT_EQ(Buffer(0)->Slots(), (Lines{"", ""}));
  EXPECT_EQ(Manager.KeptBytes(), Buffer(0)->KeptBytes());
  EXPECT_EQ(Manager.TraitePartiel("partiel;2;2;ABCDEFGHIJ;b"), "");
  EXPECT_EQ(Manager.TraitePartiel("partiel;1;2;ABCDEFGHIJ;a"), "ABCDEFGHIJ;ab");
}

// Past the cap a flood drops a buffer with every part, and each warning saves the trace: there
// is at most one warning a second, each counting the buffers and bytes dropped since the last.
class EvictionWarnings : public testing::Test {
 protected:
  using TClock = TIncomingBufferManager::TClock;
  static constexpr std::chrono::milliseconds kStart{3600000};

  TTempWorkDir Dir;  // the warnings save the trace
  TTraceCapture Trace;
  TIncomingBufferManager Manager;
  TClock::time_point Now = TClock::time_point{} + kStart;
  std::vector<std::string> Sent;
  int64_t Each = 0;

  void SetUp() override {
    Manager.FNow = [this] { return Now; };
    for (int i = 0; i < 3; ++i) Part();
    Each = Manager.KeptBytes() / 3;
    Manager.FMaxBytes = Manager.KeptBytes();
    Trace.Take();
  }
  void At(int64_t AMs) { Now = TClock::time_point{} + kStart + std::chrono::milliseconds(AMs); }
  // A message's first part under a new identifier: the oldest buffer makes room for it.
  void Part() {
    Sent.push_back(NewWireReqID());
    Manager.TraitePartiel("partiel;1;2;" + Sent.back() + ";" + std::string(1000, 'f'));
  }
  std::string Oldest() const { return Sent[Sent.size() - 3]; }
  // The eviction warnings written since the last call, without their common start.
  Lines Warnings() {
    const std::string start = "TIncomingBufferManager : limite mémoire des parties atteinte, ";
    Lines out;
    for (const std::string& line : Trace.Take())
      if (line.starts_with(start)) out.push_back(line.substr(start.size()));
    return out;
  }
  std::string Dropped(int64_t ACount) const {
    return std::to_string(ACount) +
           (ACount == 1 ? " message abandonné (" : " messages abandonnés (") +
           std::to_string(ACount * Each) + " octets) depuis le dernier avertissement";
  }
};

TEST_F(EvictionWarnings, TheFirstAtOnceThenOneASecondWithTheCounts) {
  const std::string first = Oldest();
  Part();
  EXPECT_EQ(Warnings(), (Lines{Dropped(1) + ", dont " + first + " (1 partie)"}));
  for (const int64_t ms : {0, 1, 400, 999}) {
    At(ms);
    Part();
    EXPECT_EQ(Warnings(), Lines{}) << ms;
  }
  At(1000);
  Part();
  EXPECT_EQ(Warnings(), (Lines{Dropped(5)}));
  // The next second runs from that warning.
  At(1999);
  Part();
  EXPECT_EQ(Warnings(), Lines{});
  At(2500);
  Part();
  EXPECT_EQ(Warnings(), (Lines{Dropped(2)}));
  EXPECT_EQ(Manager.BufferCount(), 3);
  EXPECT_LE(Manager.KeptBytes(), Manager.FMaxBytes);
}

// No more parts after the flood: what its last second dropped is reported when asked (the
// communicator asks again after the time it is told), and only once.
TEST_F(EvictionWarnings, AFloodThatStopsIsStillReportedOnce) {
  Part();
  Warnings();
  At(300);
  Part();
  Part();
  At(600);
  EXPECT_EQ(Manager.ReportEvictions(), std::chrono::milliseconds(400));
  EXPECT_EQ(Warnings(), Lines{});
  At(1000);
  EXPECT_EQ(Manager.ReportEvictions(), TClock::duration::zero());
  EXPECT_EQ(Warnings(), (Lines{Dropped(2)}));
  At(5000);
  EXPECT_EQ(Manager.ReportEvictions(), TClock::duration::zero());
  EXPECT_EQ(Warnings(), Lines{});
  // After a quiet spell the next eviction is warned about at once, and named.
  const std::string oldest = Oldest();
  Part();
  EXPECT_EQ(Warnings(), (Lines{Dropped(1) + ", dont " + oldest + " (1 partie)"}));
}

// Messages long delivered make room past the cap without any warning: only messages cut short
// are abandoned.
TEST(EvictionOfDeliveredMessages, GoesQuietly) {
  TTempWorkDir dir;
  TTraceCapture trace;
  TIncomingBufferManager manager;
  manager.FNow = [] { return TIncomingBufferManager::TClock::time_point{}; };
  std::vector<std::string> ids;
  auto send = [&](bool AWhole) {
    ids.push_back(NewWireReqID());
    for (const char* part : {"partiel;1;2;", "partiel;2;2;"}) {
      manager.TraitePartiel(part + ids.back() + ";" + std::string(500, 'd'));
      if (!AWhole) break;
    }
  };
  auto warnings = [&] {
    Lines out;
    for (const std::string& line : trace.Take())
      if (line.starts_with("TIncomingBufferManager : limite")) out.push_back(line);
    return out;
  };
  for (int i = 0; i < 3; ++i) send(true);
  manager.FMaxBytes = manager.KeptBytes();
  trace.Take();
  send(false);  // a half message in place of a whole one delivered
  EXPECT_EQ(warnings(), Lines{});
  EXPECT_EQ(manager.FindBuffer(ids[0]), nullptr);
  ASSERT_NE(manager.FindBuffer(ids[3]), nullptr);
  const int64_t half = manager.FindBuffer(ids[3])->KeptBytes();
  for (int i = 0; i < 5; ++i) send(false);  // the other two delivered, then a half one
  const Lines warned = warnings();
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_TRUE(warned[0].ends_with("1 message abandonné (" + std::to_string(half) +
                                  " octets) depuis le dernier avertissement, dont " + ids[3] +
                                  " (1 partie)"))
      << warned[0];
  EXPECT_LE(manager.KeptBytes(), manager.FMaxBytes);
}

// The index alone, over buffers it does not own.
class BufferIndex : public testing::Test {
 protected:
  TBufferIndex Index;
  std::deque<std::unique_ptr<TIncomingBuffer>> Buffers;

  TIncomingBuffer* Add(const std::string& AId) {
    Buffers.push_back(std::make_unique<TIncomingBuffer>(AId));
    Index.Insert(Buffers.back().get());
    return Buffers.back().get();
  }
};

// Identifiers as the program makes them, ids of any other shape off the wire, and ids that a
// careless letter key would take for another (a lower-case letter is 'A' + 32, 'Z' is one
// past 'Y', '@' one before 'A', a byte past ASCII, a zero byte) or that differ by length.
TEST_F(BufferIndex, FindsEachIdentifierWhateverItsShape) {
  const std::string longId(20000, 'Q');
  const Lines ids = {"ABCDEFGHIJ",
                     "AAAAAAAAAA",
                     "YYYYYYYYYY",
                     "aAAAAAAAAA",
                     "AAAAAAAAAZ",
                     "AAAAAAAAA@",
                     "AAZAAAAAAA",
                     "AAA@AAAAAA",
                     "AAAaAAAAAA",
                     "AAAABAAAAA",
                     "AAAAAAA\xC1\x41\x41",
                     "ABCDEFGHI",
                     "ABCDEFGHIJK",
                     "",
                     std::string("AAAA\0AAAAA", 10),
                     "ABCDEFGHI\xC9",
                     "OLDOLDOLD1",
                     longId,
                     longId + "R",
                     longId.substr(1) + "R"};
  std::vector<TIncomingBuffer*> added;
  for (const std::string& id : ids) added.push_back(Add(id));
  EXPECT_EQ(Index.Size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(Index.Find(ids[i]), added[i]) << i;
  EXPECT_EQ(Index.Find(std::string_view()), added[13]);
  for (const char* absent : {"BBBBBBBBBB", "ABCDEFGHIJ ", "AAAAAAAAAa", "ABCDEFGHIK", "Q"})
    EXPECT_EQ(Index.Find(absent), nullptr) << absent;
  EXPECT_EQ(Index.Find(longId + "S"), nullptr);

  // Every other one goes; the rest stay found, and a second removal finds nothing.
  for (size_t i = 0; i < ids.size(); i += 2) EXPECT_TRUE(Index.Erase(added[i]));
  for (size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(Index.Find(ids[i]), i % 2 == 0 ? nullptr : added[i]) << i;
  EXPECT_FALSE(Index.Erase(added[0]));
  EXPECT_EQ(Index.Size(), ids.size() / 2);
  // An identifier that went can come back with a new buffer.
  TIncomingBuffer* again = Add(ids[0]);
  EXPECT_EQ(Index.Find(ids[0]), again);
}

// Many entries removed in random order: runs of slots are closed up after each removal, so
// nothing behind a removed entry is lost, and the table shrinks back.
TEST_F(BufferIndex, RemovalsInAnyOrderKeepTheOthersAndShrinkTheTable) {
  std::mt19937 random(3);
  Lines ids;
  for (int i = 0; i < 20000; ++i) {
    std::string id(10, 'A');
    for (char& c : id) c = static_cast<char>('A' + random() % 25);
    // One in eight off the usual alphabet.
    if (i % 8 == 0) id[static_cast<size_t>(i) % 10] = static_cast<char>('0' + i % 10);
    if (Index.Find(id) != nullptr) continue;
    Add(id);
    ids.push_back(id);
  }
  EXPECT_EQ(Index.Size(), ids.size());
  EXPECT_LE(Index.Capacity(), 4 * ids.size());
  std::vector<size_t> order(ids.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  std::vector<bool> gone(ids.size());
  for (size_t n = 0; n + 10 < order.size(); ++n) {
    ASSERT_TRUE(Index.Erase(Buffers[order[n]].get()));
    gone[order[n]] = true;
    if (n % 2000 == 0) {
      for (size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(Index.Find(ids[i]), gone[i] ? nullptr : Buffers[i].get()) << n << " " << i;
    }
  }
  EXPECT_EQ(Index.Size(), 10u);
  EXPECT_LE(Index.Capacity(), 128u);
  for (size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(Index.Find(ids[i]), gone[i] ? nullptr : Buffers[i].get()) << i;
}

// The oldest goes as each new one comes, as under a flood past the cap: the slots are reused,
// the table never grows with the number of identifiers seen.
TEST_F(BufferIndex, SlotsAreReusedAfterManyEvictions) {
  std::mt19937 random(5);
  size_t largest = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string id(10, 'A');
    for (char& c : id) c = static_cast<char>('A' + random() % 25);
    if (Index.Find(id) != nullptr) continue;
    Add(id);
    if (Buffers.size() > 100) {
      ASSERT_TRUE(Index.Erase(Buffers.front().get()));
      Buffers.pop_front();
    }
    largest = std::max(largest, Index.Capacity());
  }
  EXPECT_EQ(Index.Size(), 100u);
  // At most half full: 100 entries take 256 slots.
  EXPECT_LE(largest, 256u);
  for (const auto& buffer : Buffers) EXPECT_EQ(Index.Find(buffer->RequeteSerial), buffer.get());
}

// Through the manager: a small cap evicts hundreds of buffers, and the index follows the list.
TEST_F(Reassembly, TheIndexFollowsTheBuffersThroughManyEvictions) {
  Manager.FMaxBytes = int64_t{8} * 1024;
  std::mt19937 random(9);
  Lines sent;
  for (int i = 0; i < 400; ++i) {
    std::string id(10, 'A');
    for (char& c : id) c = static_cast<char>('A' + random() % 25);
    if (i % 5 == 0) id[0] = '#';
    Manager.TraitePartiel("partiel;1;2;" + id + ";" + std::string(100, 'p'));
    sent.push_back(id);
  }
  Trace.Take();
  EXPECT_LT(Manager.BufferCount(), 40);
  EXPECT_LE(Manager.KeptBytes(), Manager.FMaxBytes);
  // All buffers being the same size, those kept are exactly the newest.
  const size_t firstKept = sent.size() - static_cast<size_t>(Manager.BufferCount());
  for (size_t i = 0; i < sent.size(); ++i) {
    TIncomingBuffer* buffer = Manager.FindBuffer(sent[i]);
    ASSERT_EQ(buffer != nullptr, i >= firstKept) << i;
    if (buffer != nullptr) {
      EXPECT_EQ(buffer->RequeteSerial, sent[i]);
    }
  }
  for (int32_t i = 0; i < Manager.BufferCount(); ++i) {
    EXPECT_EQ(Manager.FindBuffer(Buffer(i)->RequeteSerial), Buffer(i));
    EXPECT_EQ(Buffer(i)->FListIndex, static_cast<size_t>(i));
  }
  // The newest is among those kept and still rebuilds.
  EXPECT_EQ(Manager.TraitePartiel("partiel;2;2;" + sent.back() + ";q"),
            sent.back() + ";" + std::string(100, 'p') + "q");
}

}  // namespace
