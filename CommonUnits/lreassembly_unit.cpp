#include "lreassembly_unit.h"

#include "lstring_manager_unit.h"
#include "ltrace_unit.h"
#include "ltypes_unit.h"

namespace {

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
  const auto it = FIndex.find(AReqSerial);
  return it != FIndex.end() ? it->second : nullptr;
}

TIncomingBuffer* TIncomingBufferManager::FindOrCreateBuffer(const std::string& AReqSerial) {
  if (TIncomingBuffer* buffer = FindBuffer(AReqSerial)) return buffer;
  auto* buffer = new TIncomingBuffer(AReqSerial, &FTotalBytes);
  FList->Add(buffer);
  FIndex.emplace(AReqSerial, buffer);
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
    FIndex.erase(buffer->RequeteSerial);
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
