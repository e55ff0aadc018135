#include <gtest/gtest.h>

#include <set>

#include "lreassembly_unit.h"
#include "lwire_unit.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

TEST(Wire, RequestIdentifiersAreTenLettersFromAToY) {
  std::set<char> seen;
  std::set<std::string> ids;
  for (int i = 0; i < 3000; ++i) {
    const std::string id = NewWireReqID();
    ASSERT_EQ(id.size(), 10u);
    for (char c : id) {
      ASSERT_GE(c, 'A');
      ASSERT_LE(c, 'Y');
      seen.insert(c);
    }
    ids.insert(id);
  }
  EXPECT_EQ(seen.size(), 25u);
  EXPECT_EQ(ids.size(), 3000u);
}

TEST(Wire, MessageTextKeepsTheSeparatorAfterTheType) {
  EXPECT_EQ(MakeMessageText("INFOFACTURE", "FA12345"), "INFOFACTURE;FA12345");
  EXPECT_EQ(MakeMessageText("LISTEPIECESATELETRANSMETTRE", ""), "LISTEPIECESATELETRANSMETTRE;");
}

// A text of ALength bytes whose every byte says where it comes from, with ";" in it.
std::string Text(size_t ALength) {
  std::string t;
  for (size_t i = 0; i < ALength; ++i) t += (i % 7 == 3) ? ';' : static_cast<char>('a' + i % 26);
  return t;
}

TEST(Wire, WholeOrPartsByLength) {
  struct TCase {
    size_t Length;
    std::vector<size_t> Chunks;  // empty: one whole datagram
  };
  const TCase cases[] = {
      {1, {}},
      {20000, {}},
      {20001, {20000, 1}},
      {40000, {20000, 20000}},
      {40001, {20000, 20000, 1}},
      {45000, {20000, 20000, 5000}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Length);
    const std::string text = Text(c.Length);
    const std::vector<std::string> d = WrapMessage(text, "KDHWMAQPLE");
    if (c.Chunks.empty()) {
      ASSERT_EQ(d.size(), 1u);
      EXPECT_EQ(d[0], "KDHWMAQPLE;" + text);
      continue;
    }
    ASSERT_EQ(d.size(), c.Chunks.size());
    size_t from = 0;
    for (size_t i = 0; i < d.size(); ++i) {
      const std::string header =
          "partiel;" + std::to_string(i + 1) + ";" + std::to_string(d.size()) + ";KDHWMAQPLE;";
      EXPECT_EQ(d[i], header + text.substr(from, c.Chunks[i]));
      from += c.Chunks[i];
    }
  }
  EXPECT_EQ(WrapMessage(Text(20000), "KDHWMAQPLE")[0].size(), 20011u);
}

TEST(Wire, ProbeAndPartRecognition) {
  struct TCase {
    const char* Datagram;
    bool Probe;
    bool Part;
  };
  const TCase cases[] = {
      {"test", true, false},
      {"test;", false, false},
      {"tes", false, false},
      {"partiel", false, true},
      {"partiel;1;2;X;y", false, true},
      {"partiels;1", false, false},
      {"Xpartiel;1", false, false},
      {"", false, false},
      {"ok", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Datagram);
    EXPECT_EQ(IsProbe(c.Datagram), c.Probe);
    EXPECT_EQ(IsPartDatagram(c.Datagram), c.Part);
  }
}

TEST(Wire, RequestTypeAndPayload) {
  struct TCase {
    const char* Whole;
    const char* Type;
    const char* Payload;
  };
  const TCase cases[] = {
      {"KDHWMAQPLE;INFOFACTURE;FA12345", "INFOFACTURE", "FA12345"},
      {"ID;INFO;a;b;;c", "INFO", "a;b;;c"},
      {"ID;LISTE;", "LISTE", ""},
      {"ID;INFO", "INFO", "ID;INFO"},  // no second ";": the whole message is the payload
      {"ok", "", "ok"},
      {";;", "", ""},
      {"ID;;x", "", "x"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Whole);
    EXPECT_EQ(MessageRequestType(c.Whole), c.Type);
    EXPECT_EQ(MessagePayload(c.Whole), c.Payload);
  }
}

TEST(Wire, FieldStartAndRequestIdentifiers) {
  const std::string part = "partiel;2;3;KDHWMAQPLE;a;b";
  EXPECT_EQ(FieldStart(part, 1), 0u);
  EXPECT_EQ(part.substr(FieldStart(part, 5)), "a;b");  // a chunk keeps its own ";"
  EXPECT_EQ(FieldStart("a;b", 3), std::string::npos);
  EXPECT_EQ(FieldStart("a;b;", 3), 4u);  // an empty last field still starts

  struct TCase {
    const char* Datagram;
    const char* ReqID;
  };
  const TCase cases[] = {
      {"partiel;2;3;KDHWMAQPLE;a;b", "KDHWMAQPLE"},
      {"partiel;2;3;KDHWMAQPLE", "KDHWMAQPLE"},
      {"partiel;2;3", ""},  // too short to name one
      {"KDHWMAQPLE;INFOFACTURE;FA12345", "KDHWMAQPLE"},
      {"ok", "ok"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Datagram);
    EXPECT_EQ(DatagramReqID(c.Datagram), c.ReqID);
  }
}

// Any long message, ";" included, comes back as the whole datagram a short one would be.
TEST(Wire, PartsReassembleToTheWholeDatagram) {
  TTraceCapture trace;
  TIncomingBufferManager manager;
  const std::string text = MakeMessageText("INFOFACTURE", Text(45000));
  std::vector<std::string> parts = WrapMessage(text, "ABCDEFGHIJ");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(manager.TraitePartiel(parts[2]), "");
  EXPECT_EQ(manager.TraitePartiel(parts[0]), "");
  const std::string whole = manager.TraitePartiel(parts[1]);
  EXPECT_EQ(whole, "ABCDEFGHIJ;" + text);
  EXPECT_EQ(MessageRequestType(whole), "INFOFACTURE");
  EXPECT_EQ(MessagePayload(whole), Text(45000));
  EXPECT_TRUE(trace.FDialogs.empty());
}

}  // namespace
