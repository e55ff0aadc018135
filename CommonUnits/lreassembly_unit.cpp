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

}  // namespace

TIncomingBuffer::TIncomingBuffer(const std::string& ARequeteSerial)
    : RequeteSerial(ARequeteSerial) {}

bool TIncomingBuffer::AddData(const std::string& AMsg) {
  M->Mess("-----------  Adding Data ", SM->MyStrCopy(AMsg, 1, 100));
  M->Refresh();
  const int32_t count = SM->MyStrToInt(SM->GetField(AMsg, 3, ';'));
  if (TotalNbParts == 0) {
    if (count > CONST_MAX_NB_PARTS) {
      M->Error("TIncomingBuffer.AddData : Mauvais total de nb de parties");
      return false;
    }
    TotalNbParts = count;
    if (count > 0) Buffer.resize(static_cast<size_t>(count));
  }
  if (count != TotalNbParts) M->Error("TIncomingBuffer.AddData : Mauvais total de nb de parties");
  const int32_t index = SM->MyStrToInt(SM->GetField(AMsg, 2, ';'));
  if (!ComprisEntre(index, 1, TotalNbParts))
    M->Error("TIncomingBuffer.AddData : Mauvais index de partie");
  // An error dialog runs a nested event loop in which other parts of this buffer may be stored
  // (and may even size it): look at the slots only now.
  if (index < 1 || static_cast<size_t>(index) > Buffer.size()) return true;
  if (!Buffer[static_cast<size_t>(index) - 1].empty())
    M->Warning("TIncomingBuffer.AddData : Duplication de paquet, partie", index,
               "(-1 dans le buffer) déja reçue");
  std::string chunk = ChunkOf(AMsg);
  if (static_cast<size_t>(index) <= Buffer.size())
    Buffer[static_cast<size_t>(index) - 1] = std::move(chunk);
  return true;
}

bool TIncomingBuffer::IsComplete() {
  bool complete = true;
  for (const std::string& slot : Buffer) {
    if (slot.empty()) {
      complete = false;
      break;
    }
  }
  M->Mess("test isComplete : ", complete);
  return complete;
}

std::string TIncomingBuffer::ExtractFullMessage() {
  M->Mess("TIncomingBuffer.ExtractFullMessage, nb parts : ", static_cast<int32_t>(Buffer.size()));
  size_t size = RequeteSerial.size() + 1;
  for (const std::string& slot : Buffer) size += slot.size();
  std::string result;
  result.reserve(size);
  result += RequeteSerial;
  result += ';';
  for (const std::string& slot : Buffer) result += slot;
  M->Mess("Fin TIncomingBuffer.ExtractFullMessage, result de taille",
          static_cast<int64_t>(result.size()), " : ", SM->MyStrCopy(result, 1, 100));
  return result;
}

TIncomingBufferManager::TIncomingBufferManager() : TManager("IncomingBufferManager") {}

std::string TIncomingBufferManager::TraitePartiel(const std::string& AMsg) {
  M->Mess("TIncomingBufferManager.TraitePartiel", SM->ExtractFields(AMsg, 1, 4, ';'));
  std::string result;
  TIncomingBuffer* buffer = FindOrCreateBuffer(SM->GetField(AMsg, 4, ';'));
  if (buffer->AddData(AMsg) && buffer->IsComplete()) result = buffer->ExtractFullMessage();
  if (!result.empty())
    M->Mess("TraitePartiel renvoie un message de longueur ", static_cast<int64_t>(result.size()));
  return result;
}

TIncomingBuffer* TIncomingBufferManager::FindOrCreateBuffer(const std::string& AReqSerial) {
  for (int32_t i = 0; i < FList->GetCount(); ++i) {
    auto* buffer = static_cast<TIncomingBuffer*>(FList->GetItem(i));
    if (buffer->RequeteSerial == AReqSerial) return buffer;
  }
  auto* buffer = new TIncomingBuffer(AReqSerial);
  FList->Add(buffer);
  return buffer;
}
