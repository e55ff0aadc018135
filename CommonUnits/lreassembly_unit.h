// Reassembly of part datagrams into whole messages, one buffer per request identifier.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lutils_unit.h"

// Largest part count a buffer accepts (65536 chunks of 20000 bytes, about 1.3 GB): a count
// above it is a wrong total, so a forged header cannot make us allocate its slots.
inline constexpr int32_t CONST_MAX_NB_PARTS = 65536;

class TIncomingBuffer : public TObject {
 public:
  explicit TIncomingBuffer(const std::string& ARequeteSerial);
  ~TIncomingBuffer() override = default;

  // Stores the chunk of one part datagram. False when the part was refused before any slot
  // existed (a part count above CONST_MAX_NB_PARTS).
  bool AddData(const std::string& AMsg);
  bool IsComplete();
  std::string ExtractFullMessage();

  // Slot k holds the chunk of part k+1; "" while that part is missing.
  std::vector<std::string> Buffer;
  std::string RequeteSerial;
  int32_t TotalNbParts = 0;
};

class TIncomingBufferManager : public TManager {
 public:
  TIncomingBufferManager();

  // The rebuilt whole message when AMsg completed it, else "".
  std::string TraitePartiel(const std::string& AMsg);
  TIncomingBuffer* FindOrCreateBuffer(const std::string& AReqSerial);
};
