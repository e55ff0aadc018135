// Reassembly of part datagrams into whole messages, one buffer per request identifier.
#pragma once

#include <cstdint>
#include <map>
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

class TIncomingBuffer : public TObject {
 public:
  explicit TIncomingBuffer(const std::string& ARequeteSerial, int64_t* ATotalBytes = nullptr);
  ~TIncomingBuffer() override = default;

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

 private:
  void Account(int64_t ADelta);

  int64_t FBytes = 0;
  int64_t* FTotalBytes;
};

// Finds a buffer by its identifier in one probe of a flat table, whatever the number of
// buffers. An identifier of 10 letters 'A'..'Y' (all this program sends) is its own 64-bit
// key; any other string from the wire gets a seeded hash as key and is compared in full. The
// position of a slot comes from a seeded mix of the key, so a peer cannot pick identifiers
// that pile up in one run of slots. Removal shifts the run back (no tombstones) and the table
// shrinks as buffers go, so a flood of evictions never makes it grow.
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
    uint64_t Key = ~uint64_t{0};        // no packed key: an empty slot never matches one
    TIncomingBuffer* Buffer = nullptr;  // nullptr: empty slot
  };
  static constexpr size_t kMinCapacity = 16;
  static constexpr size_t kWindow = 4;

  uint64_t KeyOf(std::string_view AId) const;
  size_t Home(uint64_t AKey) const;
  void Rehash(size_t ACapacity);

  std::vector<TSlot> FSlots;
  size_t FMask = 0;
  int FShift = 0;
  size_t FCount = 0;
  uint64_t FSeed;
};

class TIncomingBufferManager : public TManager {
 public:
  TIncomingBufferManager();

  // The rebuilt whole message when AMsg completed it, else "".
  std::string TraitePartiel(const std::string& AMsg);
  TIncomingBuffer* FindOrCreateBuffer(const std::string& AReqSerial);
  // nullptr when no buffer collects that identifier.
  TIncomingBuffer* FindBuffer(const std::string& AReqSerial) const;

  int32_t BufferCount() const;
  int64_t KeptBytes() const { return FTotalBytes; }

  // The cap on KeptBytes; tests lower it.
  int64_t FMaxBytes = CONST_MAX_BUFFERED_BYTES;

 private:
  // Drops the oldest buffers not in use until the kept bytes are within the cap.
  void EnforceCap();

  // FList keeps the buffers in order of creation and owns them; this finds them by identifier.
  TBufferIndex FIndex;
  int64_t FTotalBytes = 0;
};
