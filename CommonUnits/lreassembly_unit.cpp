#include "lreassembly_unit.h"

#include <array>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <utility>

#include "lasan_unit.h"
#include "lstring_manager_unit.h"
#include "ltrace_unit.h"
#include "ltypes_unit.h"
#include "lwire_unit.h"

namespace {

// Keys of identifiers that are not 10 letters 'A'..'Y'; those are below 25^10 < 2^47.
constexpr uint64_t kHashedKey = uint64_t{1} << 63;
constexpr uint64_t kPow25_8 = 152587890625ULL;
static_assert(kPow25_8 * 25 * 25 < (uint64_t{1} << (64 - CONST_PLACE_BITS)) - 1);

// Returned by PackedKey for an identifier that is not 10 letters 'A'..'Y'.
constexpr uint64_t kNotPacked = kHashedKey;

// An identifier of 10 letters 'A'..'Y' as a number in base 25, else kNotPacked.
uint64_t PackedKey(std::string_view AId) {
  if (AId.size() != static_cast<size_t>(CONST_REQID_LENGTH)) return kNotPacked;
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  uint64_t word = 0;
  std::memcpy(&word, AId.data(), 8);
  // A byte below 'A', above 'Y' or not ASCII leaves its mark in the high bit.
  const uint64_t fromA = (word | kHigh) - kOnes * 'A';
  const uint64_t pastY = (word | kHigh) - kOnes * ('Y' + 1);
  const auto d8 = static_cast<uint64_t>(static_cast<unsigned char>(AId[8])) - uint64_t{'A'};
  const auto d9 = static_cast<uint64_t>(static_cast<unsigned char>(AId[9])) - uint64_t{'A'};
  if (((~fromA | pastY | word) & kHigh) != 0 || d8 >= 25 || d9 >= 25) return kNotPacked;
  // The first eight digits two, four and eight at a time (no lane carries into the next).
  uint64_t key = word - kOnes * 'A';
  key = (key & 0x00FF00FF00FF00FFULL) + ((key >> 8) & 0x00FF00FF00FF00FFULL) * 25;
  key = (key & 0x0000FFFF0000FFFFULL) + ((key >> 16) & 0x0000FFFF0000FFFFULL) * 625;
  key = (key & 0xFFFFFFFFULL) + (key >> 32) * 390625;
  return key + d8 * kPow25_8 + d9 * kPow25_8 * 25;
}

// The pool of buffer places: chunks of kChunkPlaces places made as needed and kept, each
// place a header holding its number, then the buffer. A place number reaches its buffer
// through kChunks chunk addresses, a table that stays in the first-level cache.
constexpr uint32_t kChunkBits = 10;
constexpr uint32_t kChunkPlaces = uint32_t{1} << kChunkBits;
constexpr uint32_t kChunks = (CONST_MAX_PLACES + kChunkPlaces - 1) / kChunkPlaces;
constexpr size_t kHeader = alignof(std::max_align_t);
constexpr size_t kPlaceSize = (kHeader + sizeof(TIncomingBuffer) + alignof(std::max_align_t) - 1) /
                              alignof(std::max_align_t) * alignof(std::max_align_t);
constexpr size_t kChunkBytes = size_t{kChunkPlaces} * kPlaceSize;

// Written under the pool's lock before any place of the chunk is handed out, then only read.
constinit std::array<std::byte*, kChunks> GChunks{};

struct TPlacePool {
  std::mutex Lock;
  std::vector<uint32_t> Free;  // reserved for every place made: a release never allocates
  uint32_t Made = 0;
};

// Never destroyed: a buffer may outlive the other statics.
TPlacePool& PlacePool() {
  static auto* pool = new TPlacePool;
  return *pool;
}

std::byte* PlaceMemory(uint32_t APlace) {
  return GChunks[APlace >> kChunkBits] + size_t{APlace & (kChunkPlaces - 1)} * kPlaceSize;
}

// A free place, or CONST_NO_PLACE when all are in use.
uint32_t TakePlace() {
  TPlacePool& pool = PlacePool();
  const std::lock_guard lock(pool.Lock);
  if (!pool.Free.empty()) {
    const uint32_t place = pool.Free.back();
    pool.Free.pop_back();
    return place;
  }
  if (pool.Made == CONST_MAX_PLACES) return CONST_NO_PLACE;
  const uint32_t place = pool.Made;
  pool.Free.reserve(size_t{place} + 1);
  std::byte*& chunk = GChunks[place >> kChunkBits];
  if (chunk == nullptr) {
    const std::align_val_t alignment{alignof(std::max_align_t)};
    chunk = static_cast<std::byte*>(::operator new(kChunkBytes, alignment));
    ASAN_POISON_MEMORY_REGION(chunk, kChunkBytes);
  }
  ++pool.Made;
  return place;
}

// The 64-bit finalizer of MurmurHash3: every input bit reaches every output bit.
uint64_t Mix(uint64_t AValue) {
  AValue ^= AValue >> 33;
  AValue *= 0xff51afd7ed558ccdULL;
  AValue ^= AValue >> 33;
  AValue *= 0xc4ceb9fe1a85ec53ULL;
  AValue ^= AValue >> 33;
  return AValue;
}

// One per run, so that where an identifier lands cannot be worked out from outside.
uint64_t IndexSeed() {
  static const uint64_t seed = [] {
    auto value = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device device;
      value ^= (uint64_t{device()} << 32) ^ device();
    } catch (...) {
      // No entropy source: the clock alone.
    }
    return Mix(value);
  }();
  return seed;
}

// ExtractFields(AMsg, 5): everything after the fourth ";". The field-by-field rebuild costs a
// scan of the datagram per field, and a chunk may hold thousands of ";"; the bytes are the
// same, and a datagram with fewer than five fields still gets the rebuild and its warning.
std::string ChunkOf(const std::string& AMsg) {
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    pos = AMsg.find(';', pos);
    if (pos == std::string::npos) return SM->ExtractFields(AMsg, 5);
    ++pos;
  }
  return AMsg.substr(pos);
}

int64_t PartCost(const std::string& AChunk) {
  return CONST_PART_OVERHEAD + static_cast<int64_t>(AChunk.capacity());
}

// Keeps a buffer from being evicted while a call works on it.
class TInUse {
 public:
  explicit TInUse(TIncomingBuffer* ABuffer) : FBuffer(ABuffer) { ++FBuffer->FInUse; }
  ~TInUse() { --FBuffer->FInUse; }
  TInUse(const TInUse&) = delete;
  TInUse& operator=(const TInUse&) = delete;

 private:
  TIncomingBuffer* FBuffer;
};

}  // namespace

void* TIncomingBuffer::operator new(size_t ASize) {
  const uint32_t place = ASize <= kPlaceSize - kHeader ? TakePlace() : CONST_NO_PLACE;
  std::byte* memory = nullptr;
  if (place != CONST_NO_PLACE) {
    memory = PlaceMemory(place);
    ASAN_UNPOISON_MEMORY_REGION(memory, kHeader + ASize);
  } else {
    memory = static_cast<std::byte*>(::operator new(kHeader + ASize));
  }
  std::memcpy(memory, &place, sizeof place);
  return memory + kHeader;
}

void TIncomingBuffer::operator delete(void* APointer) noexcept {
  if (APointer == nullptr) return;
  std::byte* memory = static_cast<std::byte*>(APointer) - kHeader;
  uint32_t place = CONST_NO_PLACE;
  std::memcpy(&place, memory, sizeof place);
  if (place == CONST_NO_PLACE) {
    ::operator delete(memory);
    return;
  }
  // A freed place stays poisoned until reused, so a use after free is still caught.
  ASAN_POISON_MEMORY_REGION(memory, kPlaceSize);
  TPlacePool& pool = PlacePool();
  const std::lock_guard lock(pool.Lock);
  pool.Free.push_back(place);
}

uint32_t TIncomingBuffer::PlaceOf(const TIncomingBuffer* ABuffer) {
  uint32_t place = CONST_NO_PLACE;
  std::memcpy(&place, reinterpret_cast<const std::byte*>(ABuffer) - kHeader, sizeof place);
  return place;
}

TIncomingBuffer* TIncomingBuffer::AtPlace(uint32_t APlace) {
  return std::launder(reinterpret_cast<TIncomingBuffer*>(PlaceMemory(APlace) + kHeader));
}

TIncomingBuffer::TIncomingBuffer(const std::string& ARequeteSerial, int64_t* ATotalBytes)
    : RequeteSerial(ARequeteSerial), FTotalBytes(ATotalBytes) {
  Account(CONST_BUFFER_OVERHEAD + static_cast<int64_t>(RequeteSerial.capacity()));
}

void TIncomingBuffer::Account(int64_t ADelta) {
  FBytes += ADelta;
  if (FTotalBytes != nullptr) *FTotalBytes += ADelta;
}

bool TIncomingBuffer::AddData(const std::string& AMsg) {
  M->Mess("-----------  Adding Data ", SM->MyStrCopy(AMsg, 1, 100));
  M->Refresh();
  const int32_t count = SM->MyStrToInt(SM->GetField(AMsg, 3, ';'));
  if (TotalNbParts == 0) {
    if (count > CONST_MAX_NB_PARTS) {
      M->Error("TIncomingBuffer.AddData : Mauvais total de nb de parties");
      return false;
    }
    // The slots are only counted here; a part takes memory when it arrives.
    TotalNbParts = count;
  }
  if (count != TotalNbParts) M->Error("TIncomingBuffer.AddData : Mauvais total de nb de parties");
  const int32_t index = SM->MyStrToInt(SM->GetField(AMsg, 2, ';'));
  if (!ComprisEntre(index, 1, TotalNbParts))
    M->Error("TIncomingBuffer.AddData : Mauvais index de partie");
  // An error dialog runs a nested event loop in which other parts of this buffer may be stored
  // (and may even size it): look at the slots only now.
  if (index < 1 || index > SlotCount()) return true;
  auto slot = Buffer.find(index);
  if (slot != Buffer.end())
    M->Warning("TIncomingBuffer.AddData : Duplication de paquet, partie", index,
               "(-1 dans le buffer) déja reçue");
  std::string chunk = ChunkOf(AMsg);
  // The warning above may have run the event loop: find the slot again.
  slot = Buffer.find(index);
  if (slot != Buffer.end()) {
    Account(-PartCost(slot->second));
    Buffer.erase(slot);
  }
  // An empty chunk leaves the slot empty.
  if (!chunk.empty()) {
    Account(PartCost(chunk));
    Buffer.emplace(index, std::move(chunk));
  }
  return true;
}

bool TIncomingBuffer::IsComplete() {
  // Only non-empty chunks of indexes 1..TotalNbParts are stored.
  const bool complete = static_cast<int64_t>(Buffer.size()) == SlotCount();
  M->Mess("test isComplete : ", complete);
  return complete;
}

std::vector<std::string> TIncomingBuffer::Slots() const {
  std::vector<std::string> slots(static_cast<size_t>(SlotCount()));
  for (const auto& [index, chunk] : Buffer)
    if (index >= 1 && index <= SlotCount()) slots[static_cast<size_t>(index) - 1] = chunk;
  return slots;
}

std::string TIncomingBuffer::ExtractFullMessage() {
  M->Mess("TIncomingBuffer.ExtractFullMessage, nb parts : ", SlotCount());
  size_t size = RequeteSerial.size() + 1;
  for (const auto& [index, chunk] : Buffer) size += chunk.size();
  std::string result;
  result.reserve(size);
  result += RequeteSerial;
  result += ';';
  // The map is in index order; a slot without entry adds nothing.
  for (const auto& [index, chunk] : Buffer) result += chunk;
  M->Mess("Fin TIncomingBuffer.ExtractFullMessage, result de taille",
          static_cast<int64_t>(result.size()), " : ", SM->MyStrCopy(result, 1, 100));
  return result;
}

template <class TSlot, class TTraits>
TProbeTable<TSlot, TTraits>::TProbeTable(uint64_t ASeed) : FSeed(ASeed) {
  Rehash(kMinCapacity);
}

template <class TSlot, class TTraits>
size_t TProbeTable<TSlot, TTraits>::Home(uint64_t AKey) const {
  return static_cast<size_t>(Mix(AKey ^ FSeed) >> FShift);
}

template <class TSlot, class TTraits>
void TProbeTable<TSlot, TTraits>::Insert(const TSlot& ASlot) {
  if ((FCount + 1) * 2 > FSlots.size()) Rehash(FSlots.size() * 2);
  size_t i = Home(TTraits::Key(ASlot));
  while (!TTraits::Empty(FSlots[i])) i = (i + 1) & FMask;
  FSlots[i] = ASlot;
  ++FCount;
}

template <class TSlot, class TTraits>
bool TProbeTable<TSlot, TTraits>::Erase(const TSlot& ASlot) {
  size_t hole = Home(TTraits::Key(ASlot));
  while (!(FSlots[hole] == ASlot)) {
    if (TTraits::Empty(FSlots[hole])) return false;
    hole = (hole + 1) & FMask;
  }
  // Backward shift: each later entry of the run moves into the hole unless that would put it
  // before its home slot.
  for (size_t j = (hole + 1) & FMask; !TTraits::Empty(FSlots[j]); j = (j + 1) & FMask) {
    if (((j - Home(TTraits::Key(FSlots[j]))) & FMask) >= ((j - hole) & FMask)) {
      FSlots[hole] = FSlots[j];
      hole = j;
    }
  }
  FSlots[hole] = TTraits::EmptySlot();
  --FCount;
  // At least 1/8 full, unless minimal. Eviction must not fail: without memory, stay as is.
  if (FSlots.size() > kMinCapacity && FCount * 8 < FSlots.size()) {
    try {
      Rehash(FSlots.size() / 2);
    } catch (const std::bad_alloc&) {
    }
  }
  return true;
}

template <class TSlot, class TTraits>
void TProbeTable<TSlot, TTraits>::Rehash(size_t ACapacity) {
  // Allocated before anything changes: a failure leaves the table as it was.
  std::vector<TSlot> previous(ACapacity, TTraits::EmptySlot());
  previous.swap(FSlots);
  FMask = ACapacity - 1;
  FShift = 64 - std::countr_zero(ACapacity);
  for (const TSlot& slot : previous) {
    if (TTraits::Empty(slot)) continue;
    size_t i = Home(TTraits::Key(slot));
    while (!TTraits::Empty(FSlots[i])) i = (i + 1) & FMask;
    FSlots[i] = slot;
  }
}

uint64_t TBufferIndex::TPlacedTraits::Key(uint64_t ASlot) {
  return ASlot >> CONST_PLACE_BITS;
}

TBufferIndex::TBufferIndex() : FSeed(IndexSeed()), FPlaced(FSeed), FOthers(FSeed) {}

uint64_t TBufferIndex::KeyOf(std::string_view AId) const {
  const uint64_t packed = PackedKey(AId);
  return packed != kNotPacked ? packed : HashedKey(AId);
}

uint64_t TBufferIndex::HashedKey(std::string_view AId) const {
  uint64_t hash = FSeed ^ Mix(AId.size());
  size_t i = 0;
  for (; i + 8 <= AId.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, AId.data() + i, 8);
    hash = Mix(hash ^ word);
  }
  uint64_t tail = 0;
  if (i < AId.size()) std::memcpy(&tail, AId.data() + i, AId.size() - i);
  hash = Mix(hash ^ tail ^ FSeed);
  return kHashedKey | (hash >> 1);
}

TIncomingBuffer* TBufferIndex::Find(std::string_view AId) const {
  const uint64_t packed = PackedKey(AId);
  if (packed == kNotPacked) return FindOther(HashedKey(AId), AId);
  if (TIncomingBuffer* buffer = FindPlaced(packed)) return buffer;
  // Only buffers made past the pool's places are there: nearly always empty.
  return FOthers.Size() == 0 ? nullptr : FindOther(packed, AId);
}

TIncomingBuffer* TBufferIndex::FindPlaced(uint64_t AKey) const {
  const uint64_t* slots = FPlaced.Data();
  const size_t mask = FPlaced.Mask();
  size_t i = FPlaced.Home(AKey);
  // The first slots from home are compared without a branch: a mispredicted branch on a slot
  // not in cache would wait for it, where independent look-ups otherwise overlap. An entry
  // lies after its home with no empty slot between, so a match is the entry, and an empty
  // slot without a match means there is none.
  uint32_t found = CONST_NO_PLACE;
  bool empty = false;
  for (size_t j = 0; j < kWindow; ++j) {
    const uint64_t slot = slots[(i + j) & mask];
    found = TPlacedTraits::Key(slot) == AKey ? static_cast<uint32_t>(slot & CONST_NO_PLACE) : found;
    empty |= TPlacedTraits::Empty(slot);
  }
  if (found == CONST_NO_PLACE && !empty) {
    // The table always keeps empty slots, so every run ends.
    for (i = (i + kWindow) & mask; !TPlacedTraits::Empty(slots[i]); i = (i + 1) & mask) {
      if (TPlacedTraits::Key(slots[i]) == AKey) {
        found = static_cast<uint32_t>(slots[i] & CONST_NO_PLACE);
        break;
      }
    }
  }
  return found == CONST_NO_PLACE ? nullptr : TIncomingBuffer::AtPlace(found);
}

TIncomingBuffer* TBufferIndex::FindOther(uint64_t AKey, std::string_view AId) const {
  const bool packed = (AKey & kHashedKey) == 0;
  const TOtherSlot* slots = FOthers.Data();
  const size_t mask = FOthers.Mask();
  // The table always keeps empty slots, so every run ends.
  for (size_t i = FOthers.Home(AKey);; i = (i + 1) & mask) {
    const TOtherSlot& slot = slots[i];
    if (slot.Buffer == nullptr) return nullptr;
    if (slot.Key == AKey && (packed || slot.Buffer->RequeteSerial == AId)) return slot.Buffer;
  }
}

std::optional<uint64_t> TBufferIndex::PlacedSlot(uint64_t AKey, const TIncomingBuffer* ABuffer) {
  const uint32_t place = TIncomingBuffer::PlaceOf(ABuffer);
  if ((AKey & kHashedKey) != 0 || place == CONST_NO_PLACE) return std::nullopt;
  return AKey << CONST_PLACE_BITS | place;
}

void TBufferIndex::Insert(TIncomingBuffer* ABuffer) {
  const uint64_t key = KeyOf(ABuffer->RequeteSerial);
  if (const std::optional<uint64_t> slot = PlacedSlot(key, ABuffer))
    FPlaced.Insert(*slot);
  else
    FOthers.Insert(TOtherSlot{key, ABuffer});
}

bool TBufferIndex::Erase(const TIncomingBuffer* ABuffer) {
  const uint64_t key = KeyOf(ABuffer->RequeteSerial);
  if (const std::optional<uint64_t> slot = PlacedSlot(key, ABuffer)) return FPlaced.Erase(*slot);
  return FOthers.Erase(TOtherSlot{key, const_cast<TIncomingBuffer*>(ABuffer)});
}

TIncomingBufferManager::TIncomingBufferManager() : TManager("IncomingBufferManager") {}

std::string TIncomingBufferManager::TraitePartiel(const std::string& AMsg) {
  M->Mess("TIncomingBufferManager.TraitePartiel", SM->ExtractFields(AMsg, 1, 4, ';'));
  std::string result;
  TIncomingBuffer* buffer = FindOrCreateBuffer(SM->GetField(AMsg, 4, ';'));
  {
    const TInUse inUse(buffer);
    if (buffer->AddData(AMsg) && buffer->IsComplete()) result = buffer->ExtractFullMessage();
  }
  if (!result.empty())
    M->Mess("TraitePartiel renvoie un message de longueur ", static_cast<int64_t>(result.size()));
  EnforceCap();
  return result;
}

TIncomingBuffer* TIncomingBufferManager::FindBuffer(std::string_view AReqSerial) const {
  return FIndex.Find(AReqSerial);
}

TIncomingBuffer* TIncomingBufferManager::FindOrCreateBuffer(const std::string& AReqSerial) {
  if (TIncomingBuffer* buffer = FindBuffer(AReqSerial)) return buffer;
  auto buffer = std::make_unique<TIncomingBuffer>(AReqSerial, &FTotalBytes);
  // What can fail (memory) comes first and changes nothing: the list's room, then the index.
  std::vector<TObject*>& list = *FList->FList;
  if (list.size() == list.capacity()) list.reserve(list.size() * 2 + 16);
  FIndex.Insert(buffer.get());
  buffer->FListIndex = list.size();
  list.push_back(buffer.get());
  buffer->FOlder = FNewest;
  (FNewest != nullptr ? FNewest->FNewer : FOldest) = buffer.get();
  FNewest = buffer.get();
  return buffer.release();
}

void TIncomingBufferManager::Drop(TIncomingBuffer* ABuffer) {
  FIndex.Erase(ABuffer);
  // The last entry of the list takes its place.
  std::vector<TObject*>& list = *FList->FList;
  auto* last = static_cast<TIncomingBuffer*>(list.back());
  list[ABuffer->FListIndex] = last;
  last->FListIndex = ABuffer->FListIndex;
  list.pop_back();
  (ABuffer->FOlder != nullptr ? ABuffer->FOlder->FNewer : FOldest) = ABuffer->FNewer;
  (ABuffer->FNewer != nullptr ? ABuffer->FNewer->FOlder : FNewest) = ABuffer->FOlder;
  FTotalBytes -= ABuffer->KeptBytes();
  delete ABuffer;
}

void TIncomingBufferManager::EnforceCap() {
  // Oldest first, past those in use; the warning comes once the list is settled.
  std::optional<TDropped> first;
  const bool quiet = FUnreportedBuffers == 0;
  TIncomingBuffer* next = nullptr;
  for (TIncomingBuffer* buffer = FOldest; buffer != nullptr && FTotalBytes > FMaxBytes;
       buffer = next) {
    next = buffer->FNewer;
    if (buffer->FInUse != 0) continue;
    if (quiet && !first)
      first = TDropped{buffer->RequeteSerial, static_cast<int32_t>(buffer->Buffer.size())};
    ++FUnreportedBuffers;
    FUnreportedBytes += buffer->KeptBytes();
    Drop(buffer);
  }
  Report(first);
}

TIncomingBufferManager::TClock::duration TIncomingBufferManager::ReportEvictions() {
  return Report(std::nullopt);
}

TIncomingBufferManager::TClock::duration TIncomingBufferManager::Report(
    const std::optional<TDropped>& AFirst) {
  if (FUnreportedBuffers == 0) return TClock::duration::zero();
  const TClock::time_point now = FNow();
  if (FLastWarning && now - *FLastWarning < kWarningInterval)
    return *FLastWarning + kWarningInterval - now;
  FLastWarning = now;
  const int32_t buffers = std::exchange(FUnreportedBuffers, 0);
  const int64_t bytes = std::exchange(FUnreportedBytes, 0);
  auto count = [](int64_t ANumber, const char* AOne, const char* AMany) {
    return std::to_string(ANumber) + ' ' + (ANumber == 1 ? AOne : AMany);
  };
  std::string line = "TIncomingBufferManager : limite mémoire des parties atteinte, " +
                     count(buffers, "message abandonné", "messages abandonnés") + " (" +
                     std::to_string(bytes) + " octets) depuis le dernier avertissement";
  // Written with the eviction that opened a flood: that message is named, as it may be a
  // real one cut short rather than part of the flood.
  if (AFirst)
    line += ", dont " + AFirst->Id + " (" + count(AFirst->Parts, "partie", "parties") + ")";
  M->Warning(line);
  return TClock::duration::zero();
}

int32_t TIncomingBufferManager::BufferCount() const {
  return FList->GetCount();
}
