// Reassembly of part datagrams into whole messages, one buffer per request identifier.
#pragma once

#include <chrono>
#include <cstdint>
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
inline constexpr int64_t CONST_PART_OVERHEAD = 96;

// Bits of a buffer's place number in the pool; the highest number means "no place".
inline constexpr uint32_t CONST_PLACE_BITS = 17;
inline constexpr uint32_t CONST_NO_PLACE = (uint32_t{1} << CONST_PLACE_BITS) - 1;
inline constexpr uint32_t CONST_MAX_PLACES = CONST_NO_PLACE;

class TIncomingBuffer : public TObject {
 public:
  explicit TIncomingBuffer(const std::string& ARequeteSerial, int64_t* ATotalBytes = nullptr);
  ~TIncomingBuffer() override = default;

  // Buffers live in numbered places of one pool, so that the index keeps a buffer as its
  // number beside its key and reaches it without loading a pointer. Past CONST_MAX_PLACES
  // living buffers, a new one comes from the heap and has no number. A buffer is made with
  // new (std::make_unique): its number is kept just in front of it.
  static void* operator new(size_t ASize);
  static void operator delete(void* APointer) noexcept;
  // The place number of a living buffer, or CONST_NO_PLACE.
  static uint32_t PlaceOf(const TIncomingBuffer* ABuffer);
  // The living buffer at that place.
  static TIncomingBuffer* AtPlace(uint32_t APlace);

  // Stores the chunk of one part datagram. False when the part was refused before any slot
  // existed (a part count above CONST_MAX_NB_PARTS).
  bool AddData(const std::string& AMsg);
  bool IsComplete();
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
  // Kept by the manager: the buffer's position in its list, and its neighbours by age.
  size_t FListIndex = 0;
  TIncomingBuffer* FOlder = nullptr;
  TIncomingBuffer* FNewer = nullptr;

 private:
  void Account(int64_t ADelta);

  int64_t FBytes = 0;
  int64_t* FTotalBytes;
};

// Linear probing over a power-of-two table kept between 1/8 and 1/2 full; removal shifts the
// rest of the run back (no tombstones). TTraits gives a slot's key, the empty slot and the
// test for it. The position of a slot comes from a seeded mix of its key, so a peer cannot
// pick identifiers that pile up in one run of slots.
template <class TSlot, class TTraits>
class TProbeTable {
 public:
  explicit TProbeTable(uint64_t ASeed);

  size_t Home(uint64_t AKey) const;
  // The slot's key must not be in the table yet.
  void Insert(const TSlot& ASlot);
  // Removes the slot equal to ASlot (same key, same buffer); false when there is none.
  bool Erase(const TSlot& ASlot);

  const TSlot* Data() const { return FSlots.data(); }
  size_t Mask() const { return FMask; }
  size_t Size() const { return FCount; }
  size_t Capacity() const { return FSlots.size(); }

 private:
  static constexpr size_t kMinCapacity = 16;
  void Rehash(size_t ACapacity);

  std::vector<TSlot> FSlots;
  size_t FMask = 0;
  int FShift = 0;
  size_t FCount = 0;
  uint64_t FSeed;
};

// Finds a buffer by its identifier in a constant number of probes, whatever the number of
// buffers. An identifier of 10 letters 'A'..'Y' (all this program sends) is its own key, below
// 25^10 < 2^47; that key and the buffer's place number (TIncomingBuffer::PlaceOf) share one
// 8-byte slot, so a look-up reads one run of a compact table and no pointer. Any other string
// from the wire, or a buffer without a place, goes to a second table of key and pointer, where
// the key is a seeded hash and the identifier is compared in full. The tables shrink as buffers
// go, so a flood of evictions never makes them grow.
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

  size_t Size() const { return FPlaced.Size() + FOthers.Size(); }
  // Number of slots (for tests: it follows Size, never the number of insertions).
  size_t Capacity() const { return FPlaced.Capacity() + FOthers.Capacity(); }

 private:
  // Key << CONST_PLACE_BITS | place number; all ones when empty (no key reaches 2^47 - 1).
  struct TPlacedTraits {
    static uint64_t Key(uint64_t ASlot);
    static bool Empty(uint64_t ASlot) { return ASlot == ~uint64_t{0}; }
    static uint64_t EmptySlot() { return ~uint64_t{0}; }
  };
  struct TOtherSlot {
    uint64_t Key = 0;
    TIncomingBuffer* Buffer = nullptr;  // nullptr: empty slot
    bool operator==(const TOtherSlot&) const = default;
  };
  struct TOtherTraits {
    static uint64_t Key(const TOtherSlot& ASlot) { return ASlot.Key; }
    static bool Empty(const TOtherSlot& ASlot) { return ASlot.Buffer == nullptr; }
    static TOtherSlot EmptySlot() { return {}; }
  };
  static constexpr size_t kWindow = 4;

  uint64_t KeyOf(std::string_view AId) const;
  uint64_t HashedKey(std::string_view AId) const;
  TIncomingBuffer* FindPlaced(uint64_t AKey) const;
  TIncomingBuffer* FindOther(uint64_t AKey, std::string_view AId) const;
  // The slot a buffer of that key has in FPlaced, or nullopt when it belongs in FOthers.
  static std::optional<uint64_t> PlacedSlot(uint64_t AKey, const TIncomingBuffer* ABuffer);

  uint64_t FSeed;
  TProbeTable<uint64_t, TPlacedTraits> FPlaced;
  TProbeTable<TOtherSlot, TOtherTraits> FOthers;
};

class TIncomingBufferManager : public TManager {
 public:
  using TClock = std::chrono::steady_clock;
  // Past the cap, a flood drops buffers by the thousand; each warning saves the trace, so
  // there is at most one this often, counting what went since the previous one.
  static constexpr TClock::duration kWarningInterval = std::chrono::seconds(1);

  TIncomingBufferManager();

  // The rebuilt whole message when AMsg completed it, else "".
  std::string TraitePartiel(const std::string& AMsg);
  TIncomingBuffer* FindOrCreateBuffer(const std::string& AReqSerial);
  // nullptr when no buffer collects that identifier.
  TIncomingBuffer* FindBuffer(std::string_view AReqSerial) const;

  int32_t BufferCount() const;
  int64_t KeptBytes() const { return FTotalBytes; }

  // Warns about the buffers dropped and not yet reported, unless the last warning is less
  // than kWarningInterval old. How long until that warning can come; zero when nothing waits.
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
  TClock::duration Report(const std::optional<TDropped>& AFirst);
  // Takes a buffer out of the list, the age chain and the index, and deletes it.
  void Drop(TIncomingBuffer* ABuffer);

  // FList owns the buffers, in no set order; FOldest..FNewest chain them by creation and
  // FIndex finds them by identifier. A buffer goes in constant time, however many there are.
  TBufferIndex FIndex;
  TIncomingBuffer* FOldest = nullptr;
  TIncomingBuffer* FNewest = nullptr;
  int64_t FTotalBytes = 0;
  // Dropped since the last warning.
  int32_t FUnreportedBuffers = 0;
  int64_t FUnreportedBytes = 0;
  std::optional<TClock::time_point> FLastWarning;
};
