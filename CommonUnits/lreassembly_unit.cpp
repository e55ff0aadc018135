#include "lreassembly_unit.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <utility>

#include "lstring_manager_unit.h"
#include "ltrace_unit.h"
#include "ltypes_unit.h"
#include "lwire_unit.h"

namespace {

// Set in the key of an identifier that is not 10 letters 'A'..'Y'; those keys are below 2^50.
constexpr uint64_t CONST_HASHED_KEY = uint64_t{1} << 63;

// The identifiers this program sends, 10 letters 'A'..'Y', at five bits a letter: such a key
// is the identifier itself, so a key that matches needs no look at the buffer.
std::optional<uint64_t> LetterKey(std::string_view AId) {
  if (AId.size() != static_cast<size_t>(CONST_REQID_LENGTH)) return std::nullopt;
  uint64_t key = 0;
  for (size_t i = 0; i < AId.size(); ++i) {
    const char letter = AId[i];
    if (letter < 'A' || letter > 'Y') return std::nullopt;
    key |= static_cast<uint64_t>(letter - 'A') << (5 * i);
  }
  return key;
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
  const size_t pos = FieldStart(AMsg, 5);
  if (pos == std::string::npos) return SM->ExtractFields(AMsg, 5);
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
  const bool complete = Delivered();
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
  Rehash(CONST_MIN_CAPACITY);
}

uint64_t TBufferIndex::KeyOf(std::string_view AId) const {
  if (std::optional<uint64_t> key = LetterKey(AId)) return *key;
  uint64_t hash = FSeed ^ Mix(AId.size());
  size_t i = 0;
  for (; i + 8 <= AId.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, AId.data() + i, 8);
    hash = Mix(hash ^ word);
  }
  uint64_t tail = 0;
  if (i < AId.size()) std::memcpy(&tail, AId.data() + i, AId.size() - i);
  return CONST_HASHED_KEY | Mix(hash ^ tail ^ FSeed);
}

size_t TBufferIndex::Home(uint64_t AKey) const {
  return static_cast<size_t>(Mix(AKey ^ FSeed) >> FShift);
}

TIncomingBuffer* TBufferIndex::Find(std::string_view AId) const {
  const uint64_t key = KeyOf(AId);
  const bool hashed = (key & CONST_HASHED_KEY) != 0;
  // The table always keeps empty slots, so every run ends.
  for (size_t i = Home(key);; i = (i + 1) & FMask) {
    const TSlot& slot = FSlots[i];
    if (slot.Buffer == nullptr) return nullptr;
    if (slot.Key == key && (!hashed || slot.Buffer->RequeteSerial == AId)) return slot.Buffer;
  }
}

void TBufferIndex::Insert(TIncomingBuffer* ABuffer) {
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
  if (FSlots.size() > CONST_MIN_CAPACITY && FCount * 8 < FSlots.size()) {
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
  if (!result.empty()) {
    M->Mess("TraitePartiel renvoie un message de longueur ", static_cast<int64_t>(result.size()));
    if (!std::exchange(buffer->FDeliveredOnce, true)) {
      FDelivered.push_back(buffer->RequeteSerial);
      ForgetOldDelivered();
    }
  }
  EnforceCap();
  return result;
}

void TIncomingBufferManager::ForgetOldDelivered() {
  while (FDelivered.size() > CONST_MAX_DELIVERED_BUFFERS) {
    TIncomingBuffer* buffer = FindBuffer(FDelivered.front());
    FDelivered.pop_front();
    // Gone already (the cap), or a newer buffer of the same identifier still collecting.
    if (buffer != nullptr && buffer->FDeliveredOnce && buffer->FInUse == 0) Drop(buffer);
  }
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
    // A complete buffer only stays to recognise its parts if they come again: its message
    // reached the application, so nothing was lost and nothing is warned about.
    if (!buffer->Delivered()) {
      if (quiet && !first)
        first = TDropped{buffer->RequeteSerial, static_cast<int32_t>(buffer->Buffer.size())};
      ++FUnreportedBuffers;
      FUnreportedBytes += buffer->KeptBytes();
    }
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
  if (FLastWarning && now - *FLastWarning < CONST_WARNING_INTERVAL)
    return *FLastWarning + CONST_WARNING_INTERVAL - now;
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
