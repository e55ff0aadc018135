/*
 * Builds and takes apart the semicolon-separated datagrams of the dialogue. A whole datagram reads
 * identifier, type, payload; a part reads marker, index, count, identifier, chunk. The readers
 * count semicolons from the left and stop at the last header field, so a payload may hold
 * semicolons itself.
 */
#include "lwire_unit.h"

#include "lutils_unit.h"

std::string NewWireReqID() {
  std::string id;
  id.reserve(CONST_REQID_LENGTH);
  for (int32_t i = 0; i < CONST_REQID_LENGTH; ++i) id += static_cast<char>('A' + Random(25));
  return id;
}

std::string MakeMessageText(const std::string& ARequestType, const std::string& APayload) {
  std::string text;
  text.reserve(ARequestType.size() + 1 + APayload.size());
  text += ARequestType;
  text += ';';
  text += APayload;
  return text;
}

std::vector<std::string> WrapMessage(const std::string& AMsg, const std::string& AReqID) {
  std::vector<std::string> out;
  const size_t max = CONST_MESSAGE_MAX_SIZE;
  if (AMsg.size() <= max) {
    out.push_back(AReqID + ";" + AMsg);
    return out;
  }
  // Rounds up: 45000 bytes at 20000 per part give 3 parts, the last holding 5000.
  const size_t count = (AMsg.size() + max - 1) / max;
  out.reserve(count);
  const std::string tail = ";" + std::to_string(count) + ";" + AReqID + ";";
  for (size_t i = 1; i <= count; ++i) {
    std::string d = std::string(CONST_PARTIEL) + ";" + std::to_string(i) + tail;
    // append stops at the end of AMsg, which makes the last chunk short. Joined in index order,
    // the chunks give back AMsg without its identifier.
    d.append(AMsg, (i - 1) * max, max);
    out.push_back(std::move(d));
  }
  return out;
}

bool IsProbe(const std::string& ADatagram) {
  return ADatagram == CONST_PROBE;
}

bool IsPartDatagram(const std::string& ADatagram) {
  // The whole first field must match, so "partiel2;..." is not a part.
  return ADatagram.compare(0, ADatagram.find(';'), CONST_PARTIEL) == 0;
}

std::string MessageReqID(const std::string& AWhole) {
  return AWhole.substr(0, AWhole.find(';'));
}

size_t FieldStart(const std::string& AText, int32_t AField) {
  size_t start = 0;
  for (int32_t field = 1; field < AField; ++field) {
    // For field 3 of "a;bc;d", start goes from 0 to 2 to 5.
    start = AText.find(';', start);
    if (start == std::string::npos) return start;
    ++start;
  }
  return start;
}

std::string DatagramReqID(const std::string& ADatagram) {
  if (!IsPartDatagram(ADatagram)) return MessageReqID(ADatagram);
  const size_t start = FieldStart(ADatagram, 4);
  if (start == std::string::npos) return "";
  // Without a fourth semicolon the length exceeds the text and substr takes the rest.
  return ADatagram.substr(start, ADatagram.find(';', start) - start);
}

std::string MessageRequestType(const std::string& AWhole) {
  const size_t first = AWhole.find(';');
  if (first == std::string::npos) return "";
  const size_t second = AWhole.find(';', first + 1);
  return AWhole.substr(first + 1,
                       second == std::string::npos ? std::string::npos : second - first - 1);
}

std::string MessagePayload(const std::string& AWhole) {
  const size_t first = AWhole.find(';');
  const size_t second = first == std::string::npos ? first : AWhole.find(';', first + 1);
  if (second == std::string::npos) return AWhole;
  return AWhole.substr(second + 1);
}
