// The bytes of the datagram dialogue: request identifiers, whole and part datagrams, and the
// split of a received message into request type and payload. No socket here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Largest message text that travels as one whole datagram, and the chunk size of parts.
inline constexpr int32_t CONST_MESSAGE_MAX_SIZE = 20000;
inline constexpr int32_t CONST_REQID_LENGTH = 10;
inline constexpr const char* CONST_PARTIEL = "partiel";
inline constexpr const char* CONST_PROBE = "test";
inline constexpr const char* CONST_PROBE_ANSWER = "ok";

// The request types of the dialogue with the Gestion; a reply carries its request's type.
inline constexpr const char* CONST_REQ_LISTE = "LISTEPIECESATELETRANSMETTRE";
inline constexpr const char* CONST_REQ_FACTURE = "INFOFACTURE";
inline constexpr const char* CONST_REQ_DEVIS = "INFODEVIS";
inline constexpr const char* CONST_REQ_VIDER = "VIDERLISTEPIECESATELETRANSMETTRE";

// Ten letters drawn uniformly from A to Y with the program's random generator.
std::string NewWireReqID();

// The message text of a request: the type, ";", then the payload.
std::string MakeMessageText(const std::string& ARequestType, const std::string& APayload);

// The datagrams that carry AMsg under the identifier AReqID, in sending order: one whole
// datagram up to CONST_MESSAGE_MAX_SIZE bytes, numbered part datagrams beyond.
std::vector<std::string> WrapMessage(const std::string& AMsg, const std::string& AReqID);

// Exactly the probe "test".
bool IsProbe(const std::string& ADatagram);
// First field (all of it when there is no ";") is "partiel".
bool IsPartDatagram(const std::string& ADatagram);

// Where field AField (from 1) of a ";"-separated text starts; npos when it has fewer fields.
size_t FieldStart(const std::string& AText, int32_t AField);
// Field 1 of a whole message: its request identifier.
std::string MessageReqID(const std::string& AWhole);
// The request identifier a datagram carries: field 4 of a part, field 1 of a whole datagram.
std::string DatagramReqID(const std::string& ADatagram);
// Field 2 of a whole message: the bytes between its first and second ";" ("" when there is
// no ";"; up to the end when there is only one).
std::string MessageRequestType(const std::string& AWhole);
// The bytes after the second ";", or the whole message when it has no second ";".
std::string MessagePayload(const std::string& AWhole);
