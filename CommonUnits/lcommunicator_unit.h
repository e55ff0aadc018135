// One end of the datagram dialogue: request identifiers, whole and part datagrams, an outgoing
// queue pumped by a timer, the probe answer, reassembly and the application's receive handler.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lreassembly_unit.h"
#include "lutils_unit.h"
#include "lwire_unit.h"

class QTimer;
class TUDPComponent;
class TUDPSocket;

// Source of a received datagram.
struct TIPPort {
  std::string IP;
  uint16_t Port = 0;
};

// The application's receive handler: request type, payload, source; returns the reply
// payload, "" for no reply.
using TReceiveCallback = std::function<std::string(
    const std::string& TheID, const std::string& TheMsg, const TIPPort& TheSrcIPPort)>;

// The outgoing queue, oldest first, without size limit.
class TSendBufferManager : public TObject {
 public:
  TSendBufferManager() = default;
  void AddToSendBuffer(const std::string& AMsg);
  void AddToSendBuffer(std::string&& AMsg);
  // Removes and returns the head, "" when the queue is empty.
  std::string GetNewChunk();

  size_t Count() const { return FSendBuffer.size(); }

  std::deque<std::string> FSendBuffer;
};

// Why the application dropped a datagram it was handed.
enum TIgnoredKind : uint8_t {
  ikForeignType,   // a request type it does not handle
  ikNoIdentifier,  // no identifier nor request type
  ikUnrequested,   // an answer to nothing asked
  ikDuplicate,     // a copy of an answer already taken
  ikMalformed,     // one whose handling raised an error (a bad part, a bad record)
  ikCount
};

// How the endpoint was opened: a client never becomes a server, nor the reverse.
enum TCommMode : uint8_t { cmNone = 0, cmClient = 1, cmServer = 2 };

class TCommunicator : public TObject {
 public:
  TCommunicator(TUDPComponent* AComponent, const std::string& APeerIP, uint16_t APeerPort,
                uint16_t AListeningPort, TReceiveCallback OnReceiveCallback);
  ~TCommunicator() override;

  void ConnectClientMode();
  void ListenServerMode();
  void SendWithLengthManagement(const std::string& AMsg, const std::string& ARequestType);
  bool IsConnected() const;

  void PrivateSend(const std::string& AMsg);
  std::string NewReqID();
  void OnRe(TUDPSocket* ASocket);
  void OnCanS(TUDPSocket* ASocket);
  void CheckConnexion();
  void SendTimer();
  // Writes the eviction warning held back while the last one is under a second old, or waits
  // for it, so that the count of a flood that stopped still reaches the trace.
  void ReportEvictions();

  // Past this many datagrams from the peer in a second the endpoint is flooded: the send pump
  // asks at most ten times a second and each question gets one answer, of a few parts when
  // long, which the peer's own pump paces the same way. While flooded, the trace lines of each
  // datagram the application then drops (see Ignored) make way for one summary line a second.
  static constexpr int32_t CONST_FLOOD_DATAGRAMS_PER_SECOND = 50;
  using TClock = std::chrono::steady_clock;
  // Called by the receive handler for the datagram it is handling.
  void Ignored(TIgnoredKind AKind);
  // True while the datagram being handled came in a flood: a drop the handler reports through
  // Ignored is then counted in the summary, and needs no line of its own.
  bool Flooding() const { return FHolding; }
  // Writes the summary held back while the last one is under a second old, or waits for it.
  void ReportIgnored();
  // Clock of the flood measure; tests move it.
  std::function<TClock::time_point()> FNow = [] { return TClock::now(); };
  // The summary line for the given counts, indexed by TIgnoredKind.
  static std::string IgnoredSummary(const int64_t (&ACounts)[ikCount]);

  // The dispatch of one datagram read from ASrc, after the read itself.
  void HandleDatagram(const std::string& AData, const TIPPort& ASrc);
  // The identifier of the message last handed to the receive handler. Replies do not repeat
  // their request's identifier, but a datagram that arrives twice carries the same one.
  const std::string& HandledReqID() const { return FHandledReqID; }
  // The identifier given to the last message queued, and whether a datagram of a message is
  // still waiting in the queue (it has not left yet).
  const std::string& LastQueuedReqID() const { return FLastQueuedReqID; }
  bool IsQueued(const std::string& AReqID) const;

  TReceiveCallback FOnReceiveCallback;
  // Called for every datagram accepted from the peer, before it is handled (status display).
  std::function<void()> OnPeerDatagram;
  TUDPComponent* FComponent;
  uint16_t FListeningPort;
  std::unique_ptr<TIncomingBufferManager> FIncomingBufferManager;
  TCommMode FClientOrServerMode = cmNone;
  std::unique_ptr<TSendBufferManager> SendBufferManager;
  std::string PeerIP;
  uint16_t PeerPort;
  std::string FHandledReqID;
  std::string FLastQueuedReqID;
  // The flood measure: datagrams in the current second and in the one before.
  TClock::time_point FRateStart{};
  int32_t FRateCount = 0;
  int32_t FRatePrevious = 0;
  // Set by Ignored while a datagram is handled under a flood.
  bool FHolding = false;
  int FIgnoredKind = -1;
  int64_t FIgnored[ikCount] = {};
  std::optional<TClock::time_point> FLastSummary;
  // Declared last, so destroyed first: no timeout reaches members already gone.
  std::unique_ptr<QTimer> FConnexionTimer;
  std::unique_ptr<QTimer> FSendTimer;
  std::unique_ptr<QTimer> FEvictionTimer;
  std::unique_ptr<QTimer> FIgnoredTimer;

 private:
  bool Flooded();
  void HandleDatagramLines(const std::string& AData, const TIPPort& ASrc);
};
