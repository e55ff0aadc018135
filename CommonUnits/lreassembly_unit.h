// Reassembly of part datagrams into whole messages, one buffer per request identifier.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lutils_unit.h"

// Largest part count a buffer accepts (65536 chunks of 20000 bytes, about 1.3 GB): a count
// above it is a wrong total.
inline constexpr int32_t CONST_MAX_NB_PARTS = 65536;

// Bytes all buffers together may keep. A peer (or anyone forging its address) decides how
// many parts and identifiers arrive, so what they cost is bounded by what was received and
// by this cap; past it the oldest buffers are dropped.
inline constexpr int64_t CONST_MAX_BUFFERED_BYTES = int64_t{64} * 1024 * 1024;
// What a buffer and a stored part cost besides their bytes (objects, index and tree nodes),
// counted so that a flood of tiny parts is bounded as well as a flood of big ones.
inline constexpr int64_t CONST_BUFFER_OVERHEAD = 256;
// Buffers whose message was handed over stay only to hand it over again if one of its parts
// comes again; past this many, the oldest of them go, so that they do not pile up over the
// days a program stays open.
inline constexpr size_t CONST_MAX_DELIVERED_BUFFERS = 64;
inline constexpr int64_t CONST_PART_OVERHEAD = 96;

class TIncomingBuffer : public TObject {
 public:
  explicit TIncomingBuffer(const std::string& ARequeteSerial, int64_t* ATotalBytes = nullptr);
  ~TIncomingBuffer() override = default;

  // Stores the chunk of one part datagram. False when the part was refused before any slot
  // existed (a part count above CONST_MAX_NB_PARTS).
  bool AddData(const std::string& AMsg);
  bool IsComplete();
  // Every part is there: its message was handed over (no trace line, unlike IsComplete).
  bool Delivered() const { return static_cast<int64_t>(Buffer.size()) == SlotCount(); }
  std::string ExtractFullMessage();

  // Number of slots: TotalNbParts when positive, else 0.
  int32_t SlotCount() const { return TotalNbParts > 0 ? TotalNbParts : 0; }
  // Every slot in order, "" for a part not received (for tests and diagnostics).
  std::vector<std::string> Slots() const;
  // What this buffer keeps, overheads included.
  int64_t KeptBytes() const { return FBytes; }

  // The parts received, by index (1-based); a slot without entry is empty. Only parts that
  // arrived take memory, whatever count the datagrams announce.
  std::map<int32_t, std::string> Buffer;
  std::string RequeteSerial;
  int32_t TotalNbParts = 0;
  // Nested calls working on this buffer (an error dialog runs the event loop): never evicted
  // while positive.
  int32_t FInUse = 0;
  // Its message was handed over once: the manager follows it among the delivered buffers.
  bool FDeliveredOnce = false;
  // Kept by the manager: the buffer's position in its list, and its neighbours by age.
  size_t FListIndex = 0;
  TIncomingBuffer* FOlder = nullptr;
  TIncomingBuffer* FNewer = nullptr;

 private:
  void Account(int64_t ADelta);

  int64_t FBytes = 0;
  int64_t* FTotalBytes;
};

// Finds a buffer by its identifier in a constant number of probes, whatever the number of
// buffers: one table of key-and-pointer slots, linear probing, kept between 1/8 and 1/2 full
// (it shrinks as buffers go, so a flood of evictions never makes it grow); a removal shifts
// the rest of its run back, leaving no tombstones. An identifier of 10 letters 'A'..'Y' (all
// this program sends) is its own key, five bits a letter, so a matching key is the identifier
// and the buffer is not read; any other identifier's key is a seeded hash, confirmed by the
// identifier in full. Where a key lands comes from a mix of it with a seed drawn once per run,
// so that a peer cannot pick identifiers that pile up in one run of slots.
class TBufferIndex {
 public:
  TBufferIndex();
  TBufferIndex(const TBufferIndex&) = delete;
  TBufferIndex& operator=(const TBufferIndex&) = delete;

  // nullptr when no buffer has that identifier.
  TIncomingBuffer* Find(std::string_view AId) const;
  // The buffer's identifier must not be in the index yet.
  void Insert(TIncomingBuffer* ABuffer);
  // False when that buffer was not in the index.
  bool Erase(const TIncomingBuffer* ABuffer);

  size_t Size() const { return FCount; }
  // Number of slots (for tests: it follows Size, never the number of insertions).
  size_t Capacity() const { return FSlots.size(); }

 private:
  struct TSlot {
    uint64_t Key = 0;
    TIncomingBuffer* Buffer = nullptr;  // nullptr: empty slot
  };
  static constexpr size_t CONST_MIN_CAPACITY = 16;

  uint64_t KeyOf(std::string_view AId) const;
  size_t Home(uint64_t AKey) const;
  void Rehash(size_t ACapacity);

  uint64_t FSeed;
  std::vector<TSlot> FSlots;
  size_t FMask = 0;
  int FShift = 0;
  size_t FCount = 0;
};

class TIncomingBufferManager : public TManager {
 public:
  using TClock = std::chrono::steady_clock;
  // Past the cap, a flood drops buffers by the thousand; each warning saves the trace, so
  // there is at most one this often, counting what went since the previous one.
  static constexpr TClock::duration CONST_WARNING_INTERVAL = std::chrono::seconds(1);

  TIncomingBufferManager();

  // The rebuilt whole message when AMsg completed it, else "".
  std::string TraitePartiel(const std::string& AMsg);
  TIncomingBuffer* FindOrCreateBuffer(const std::string& AReqSerial);
  // nullptr when no buffer collects that identifier.
  TIncomingBuffer* FindBuffer(std::string_view AReqSerial) const;

  int32_t BufferCount() const;
  int64_t KeptBytes() const { return FTotalBytes; }

  // Warns about the buffers dropped and not yet reported, unless the last warning is less
  // than CONST_WARNING_INTERVAL old. How long until that warning can come; zero when nothing waits.
  // Parts report on their own; the communicator calls this too, for a flood that stops.
  TClock::duration ReportEvictions();

  // The cap on KeptBytes; tests lower it.
  int64_t FMaxBytes = CONST_MAX_BUFFERED_BYTES;
  // The clock of the eviction warnings; tests set their own.
  std::function<TClock::time_point()> FNow = [] { return TClock::now(); };

 private:
  // The first buffer dropped after a quiet spell, named by the warning written at once.
  struct TDropped {
    std::string Id;
    int32_t Parts = 0;
  };

  // Drops the oldest buffers not in use until the kept bytes are within the cap.
  void EnforceCap();
  // Drops the oldest delivered buffers past CONST_MAX_DELIVERED_BUFFERS.
  void ForgetOldDelivered();
  TClock::duration Report(const std::optional<TDropped>& AFirst);
  // Takes a buffer out of the list, the age chain and the index, and deletes it.
  void Drop(TIncomingBuffer* ABuffer);

  // FList owns the buffers, in no set order; FOldest..FNewest chain them by creation and
  // FIndex finds them by identifier. A buffer goes in constant time, however many there are.
  TBufferIndex FIndex;
  TIncomingBuffer* FOldest = nullptr;
  TIncomingBuffer* FNewest = nullptr;
  int64_t FTotalBytes = 0;
  // Identifiers of the buffers delivered, oldest first (some may have gone since).
  std::deque<std::string> FDelivered;
  // Dropped since the last warning.
  int32_t FUnreportedBuffers = 0;
  int64_t FUnreportedBytes = 0;
  std::optional<TClock::time_point> FLastWarning;
};
