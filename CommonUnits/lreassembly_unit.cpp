#include "lreassembly_unit.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <new>
#include <random>

#include "lstring_manager_unit.h"
#include "ltrace_unit.h"
#include "ltypes_unit.h"
#include "lwire_unit.h"

namespace {

// Keys of identifiers that are not 10 letters 'A'..'Y'; a packed identifier is below 2^50.
constexpr uint64_t kHashedKey = uint64_t{1} << 63;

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

TBufferIndex::TBufferIndex() : FSeed(IndexSeed()) {
  Rehash(kMinCapacity);
}

uint64_t TBufferIndex::KeyOf(std::string_view AId) const {
  if (AId.size() == static_cast<size_t>(CONST_REQID_LENGTH)) {
    // Five bits a letter, all eight first letters at once (one bit of guard per byte).
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    uint64_t word = 0;
    std::memcpy(&word, AId.data(), 8);
    // A byte below 'A', above 'Y' or not ASCII leaves its mark in the high bit.
    const uint64_t fromA = (word | kHigh) - kOnes * 'A';
    const uint64_t pastY = (word | kHigh) - kOnes * ('Y' + 1);
    const auto d8 = static_cast<unsigned>(static_cast<unsigned char>(AId[8])) - unsigned{'A'};
    const auto d9 = static_cast<unsigned>(static_cast<unsigned char>(AId[9])) - unsigned{'A'};
    if (((~fromA | pastY | word) & kHigh) == 0 && d8 < 25 && d9 < 25) {
      uint64_t key = word - kOnes * 'A';
      key = (key & 0x00FF00FF00FF00FFULL) | ((key & 0xFF00FF00FF00FF00ULL) >> 3);
      key = (key & 0x0000FFFF0000FFFFULL) | ((key & 0xFFFF0000FFFF0000ULL) >> 6);
      key = (key & 0xFFFFFFFFULL) | ((key >> 32) << 20);
      return key | (uint64_t{d8} << 40) | (uint64_t{d9} << 45);
    }
  }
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

size_t TBufferIndex::Home(uint64_t AKey) const {
  return static_cast<size_t>(Mix(AKey ^ FSeed) >> FShift);
}

TIncomingBuffer* TBufferIndex::Find(std::string_view AId) const {
  const uint64_t key = KeyOf(AId);
  const bool packed = (key & kHashedKey) == 0;
  const TSlot* slots = FSlots.data();
  size_t i = Home(key);
  if (packed) {
    // The first slots from home are compared without a branch: a mispredicted branch on a
    // slot not in cache would wait for it, where independent look-ups otherwise overlap.
    // An entry lies after its home with no empty slot between, so a match is the entry, and
    // an empty slot without a match means there is none.
    TIncomingBuffer* found = nullptr;
    bool empty = false;
    for (size_t j = 0; j < kWindow; ++j) {
      const TSlot& slot = slots[(i + j) & FMask];
      found = slot.Key == key ? slot.Buffer : found;
      empty |= slot.Buffer == nullptr;
    }
    if (found != nullptr || empty) return found;
    i = (i + kWindow) & FMask;
  }
  // The table always keeps empty slots, so every run ends.
  for (;; i = (i + 1) & FMask) {
    const TSlot& slot = slots[i];
    if (slot.Buffer == nullptr) return nullptr;
    if (slot.Key == key && (packed || slot.Buffer->RequeteSerial == AId)) return slot.Buffer;
  }
}

void TBufferIndex::Insert(TIncomingBuffer* ABuffer) {
  // At most half full.
  if ((FCount + 1) * 2 > FSlots.size()) Rehash(FSlots.size() * 2);
  const uint64_t key = KeyOf(ABuffer->RequeteSerial);
  size_t i = Home(key);
  while (FSlots[i].Buffer != nullptr) i = (i + 1) & FMask;
  FSlots[i] = TSlot{key, ABuffer};
  ++FCount;
}

bool TBufferIndex::Erase(const TIncomingBuffer* ABuffer) {
  size_t hole = Home(KeyOf(ABuffer->RequeteSerial));
  while (FSlots[hole].Buffer != ABuffer) {
    if (FSlots[hole].Buffer == nullptr) return false;
    hole = (hole + 1) & FMask;
  }
  // Backward shift: each later entry of the run moves into the hole unless that would put it
  // before its home slot.
  for (size_t j = (hole + 1) & FMask; FSlots[j].Buffer != nullptr; j = (j + 1) & FMask) {
    if (((j - Home(FSlots[j].Key)) & FMask) >= ((j - hole) & FMask)) {
      FSlots[hole] = FSlots[j];
      hole = j;
    }
  }
  FSlots[hole] = TSlot{};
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

void TBufferIndex::Rehash(size_t ACapacity) {
  // Allocated before anything changes: a failure leaves the table as it was.
  std::vector<TSlot> previous(ACapacity);
  previous.swap(FSlots);
  FMask = ACapacity - 1;
  FShift = 64 - std::countr_zero(ACapacity);
  for (const TSlot& slot : previous) {
    if (slot.Buffer == nullptr) continue;
    size_t i = Home(slot.Key);
    while (FSlots[i].Buffer != nullptr) i = (i + 1) & FMask;
    FSlots[i] = slot;
  }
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

TIncomingBuffer* TIncomingBufferManager::FindBuffer(const std::string& AReqSerial) const {
  return FIndex.Find(AReqSerial);
}

TIncomingBuffer* TIncomingBufferManager::FindOrCreateBuffer(const std::string& AReqSerial) {
  if (TIncomingBuffer* buffer = FindBuffer(AReqSerial)) return buffer;
  auto* buffer = new TIncomingBuffer(AReqSerial, &FTotalBytes);
  FList->Add(buffer);
  FIndex.Insert(buffer);
  return buffer;
}

void TIncomingBufferManager::EnforceCap() {
  if (FTotalBytes <= FMaxBytes) return;
  std::vector<TObject*>& list = *FList->FList;
  std::vector<TIncomingBuffer*> evicted;
  // Oldest first, in one pass over the list: a flood costs one compaction per call.
  size_t kept = 0;
  for (TObject* item : list) {
    auto* buffer = static_cast<TIncomingBuffer*>(item);
    if (FTotalBytes > FMaxBytes && buffer->FInUse == 0) {
      FTotalBytes -= buffer->KeptBytes();
      evicted.push_back(buffer);
    } else {
      list[kept++] = item;
    }
  }
  list.resize(kept);
  for (TIncomingBuffer* buffer : evicted) {
    FIndex.Erase(buffer);
    const std::string id = buffer->RequeteSerial;
    const int32_t parts = static_cast<int32_t>(buffer->Buffer.size());
    delete buffer;
    M->Warning("TIncomingBufferManager : limite mémoire des parties atteinte, message abandonné",
               id, parts);
  }
}

int32_t TIncomingBufferManager::BufferCount() const {
  return FList->GetCount();
}
