/*
 * Checks how INI text becomes sections and key lists, from the type of a single line up to the
 * lookup of a value. The line tests call SM directly. The fixture tests write exact bytes to a
 * file, build a TIniManager on it, then query it with Get or walk FSectionList. Take returns the
 * trace lines gathered so far and empties the capture, so each call also sets where the next
 * expected messages begin.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lini_manager_unit.h"
#include "lstring_manager_unit.h"
#include "ltextfile_unit.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

TEST(IniLines, TypeAndParts) {
  struct C {
    const char *line, *type;
  };
  // Spaces around a header are ignored but a tab is not, and nothing may follow the closing
  // bracket. Blank lines count as comments, so they raise no error, while '#' starts an ordinary
  // key.
  for (const C& c : {C{"[General]", "section"}, C{"  [General]  ", "section"}, C{"[]", "section"},
                     C{"[", "error"}, C{"[General] ; note", "error"}, C{"\t[General]", "error"},
                     C{"; c=1", "comment"}, C{"'c", "comment"}, C{"", "comment"},
                     C{"   ", "comment"}, C{"#a=b", "keyvalue"}, C{"=v", "keyvalue"},
                     C{"k = v", "keyvalue"}, C{"text", "error"}, C{"\t", "error"}})
    EXPECT_EQ(SM->IniLineGetType(c.line), c.type) << "'" << c.line << "'";
  EXPECT_EQ(SM->IniLineGetSection("[General]"), "General");
  // The extractors don't check the line type: this line would be an error, yet its bracketed text
  // comes back with inner spaces kept.
  EXPECT_EQ(SM->IniLineGetSection(" [ a b ] x"), " a b ");
  EXPECT_EQ(SM->IniLineGetSection("][x]"), "");
  EXPECT_EQ(SM->IniLineGetSection("[]"), "");
  EXPECT_EQ(SM->IniLineGetSection("abc"), "");
  EXPECT_EQ(SM->IniLineGetKey("k = v"), "k ");
  EXPECT_EQ(SM->IniLineGetKey("=v"), "");
  EXPECT_EQ(SM->IniLineGetKey("novalue"), "");
  // The value stops at the second '='.
  EXPECT_EQ(SM->IniLineGetValue("k=a=b"), "a");
  EXPECT_EQ(SM->IniLineGetValue("k= v "), " v ");
  EXPECT_EQ(SM->IniLineGetValue("k="), "");
}

class IniFile : public ::testing::Test {
 protected:
  TTempWorkDir dir;
  TTraceCapture trace;
};

TEST_F(IniFile, ReadsSectionsKeysAndLineEnds) {
  // Mixes CRLF, lone CR and lone LF after a byte order mark. The key k comes twice, first as "a",
  // then with spaces around it as "v"; the later one wins.
  WriteFileBytes("Data/Parametres.ini",
                 "\xEF\xBB\xBF[General]\r\nGestionServerIP = 127.0.0.1\r\n; comment\r\n"
                 "GestionServerPort=4000\rk=a=b\nkey=\n=value\r\n k = v \r\n"
                 "dup=1\ndup=2\n\t tab=x\n");
  TIniManager ini("./Data/Parametres.ini");
  EXPECT_TRUE(trace.Take().empty());
  EXPECT_EQ(ini.FSectionList->FId, "fSectionList");
  EXPECT_EQ(ini.FSectionList->GetCount(), 1);
  EXPECT_EQ(ini.Get("General", "GestionServerIP"), "127.0.0.1");
  EXPECT_EQ(ini.Get("General", "GestionServerPort"), "4000");
  EXPECT_EQ(ini.Get("General", "k"), "v");
  EXPECT_EQ(ini.Get("General", "dup"), "2");
  // Only spaces are trimmed from keys, so the tab stays part of the name and plain "tab" is not
  // found below.
  EXPECT_EQ(ini.Get("General", "\t tab"), "x");
  EXPECT_TRUE(trace.Take().empty());
  EXPECT_EQ(ini.Get("General", "tab"), "");
  // A key with an empty value is reported just like an absent one.
  EXPECT_EQ(ini.Get("General", "key"), "");
  EXPECT_EQ(
      trace.Take(),
      (Lines{"---Warning---", "TListOfPairOfStrings.getValue: parametre n'existe pas : tab",
             "---Warning---", "TListOfPairOfStrings.getValue: parametre n'existe pas : key"}));
  // Found in byte order first, then compared without letter case.
  EXPECT_EQ(ini.Get("GENERAL", "k"), "v");
  EXPECT_EQ(ini.Get(" General ", "k"), "v");
  // 'g' sorts after 'G', so the search lands at index 1, past the only section, and nothing is
  // compared. "GENERAL" sorts before "General", lands on index 0 and matches there. An unknown
  // section gives an empty string without a warning.
  EXPECT_EQ(ini.Get("general", "k"), "");
  EXPECT_EQ(ini.Get("Other", "k"), "");
  EXPECT_TRUE(trace.Take().empty());
}

TEST_F(IniFile, SectionRules) {
  WriteFileBytes("s.ini",
                 "orphan=1\n[B]\nb=1\n[]\nlost=1\n[A]\na=old\n[General] ; note\nafter=1\n"
                 "[A]\na=new\n[ C ]\nc=3\n");
  TIniManager ini("s.ini");
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(ini.FSectionList->GetCount()));
  for (int32_t i = 0; i < ini.FSectionList->GetCount(); ++i)
    names.push_back(static_cast<TIniSection*>(ini.FSectionList->GetItem(i))->Section());
  EXPECT_EQ(names, (Lines{"A", "A", "B", "C"}));
  // The later 'A' stands first, and holds the key line after the unrecognised header too.
  auto* first = static_cast<TIniSection*>(ini.FSectionList->GetItem(0));
  // Sections of the same name are not merged: this one holds only a=new and hides the older one
  // from Get.
  EXPECT_EQ(first->KeyList()->GetCount(), 1);
  EXPECT_EQ(ini.Get("A", "a"), "new");
  auto* second = static_cast<TIniSection*>(ini.FSectionList->GetItem(1));
  EXPECT_EQ(second->KeyList()->GetValue("after"), "1");
  EXPECT_EQ(ini.Get("B", "b"), "1");
  EXPECT_EQ(ini.Get("C", "c"), "3");
  // The result is an insertion position: "AA" goes after both 'A' entries and before "B", and "Z"
  // gives the count, 4.
  EXPECT_EQ(ini.FindSectionNormalIndex("AA"), 2);
  EXPECT_EQ(ini.FindSectionNormalIndex("Z"), 4);
  EXPECT_EQ(ini.FindSectionNormalIndex(""), 0);
  trace.Take();
  EXPECT_EQ(ini.Get("", "orphan"), "");
  EXPECT_TRUE(trace.Take().empty());
}

TEST_F(IniFile, MissingEmptyAndBlankFiles) {
  std::filesystem::create_directory("adir");
  {
    TIniManager ini("adir");
    EXPECT_EQ(ini.FSectionList->GetCount(), 0);
    TIniManager missing("none.ini");
    EXPECT_EQ(missing.Get("General", "k"), "");
  }
  WriteFileBytes("empty.ini", "");
  WriteFileBytes("bom.ini", "\xEF\xBB\xBF");
  // Blank lines are still lines, so this file yields no sections but no error either: five
  // managers, four dialogs.
  WriteFileBytes("blank.ini", "\r\n\r\n   \n");
  {
    TIniManager empty("empty.ini");
    TIniManager bom("bom.ini");
    TIniManager blank("blank.ini");
    EXPECT_EQ(blank.FSectionList->GetCount(), 0);
  }
  EXPECT_EQ(
      trace.Take(),
      (Lines{"", "----------ERROR----------", "Ini_Manager_Unit:LoadFromFile:Bad filename : adir",
             "", "----------ERROR----------",
             "Ini_Manager_Unit:LoadFromFile:Bad filename : none.ini", "",
             "----------ERROR----------", "Ini_Manager_Unit:LoadFromFile:Fichier ini vide", "",
             "----------ERROR----------", "Ini_Manager_Unit:LoadFromFile:Fichier ini vide"}));
  EXPECT_EQ(trace.FDialogs.size(), 4u);
}

TEST_F(IniFile, AnalyseStringsWithoutLines) {
  TIniManager ini("none.ini");
  trace.Take();
  ini.AnalyseStrings(nullptr);
  EXPECT_EQ(trace.Take(), (Lines{"", "----------ERROR----------",
                                 "TIniManager.AnalyseStrings: parametre Lignes vide"}));
  // A manager whose file failed to load can still be filled from lines in memory.
  const Lines lines = {"[X]", "a=1"};
  ini.AnalyseStrings(&lines);
  EXPECT_EQ(ini.Get("X", "a"), "1");
}

TEST(TextLines, SplitRules) {
  EXPECT_EQ(SplitTextLines(""), Lines{});
  EXPECT_EQ(SplitTextLines("a"), Lines{"a"});
  EXPECT_EQ(SplitTextLines("a\r\n"), Lines{"a"});
  EXPECT_EQ(SplitTextLines("a\r\n\r\n"), (Lines{"a", ""}));
  EXPECT_EQ(SplitTextLines("a\rb\nc\r\nd"), (Lines{"a", "b", "c", "d"}));
  // Only CR followed by LF is a single line end; in this order they end two empty lines.
  EXPECT_EQ(SplitTextLines("\n\r"), (Lines{"", ""}));
  // The mark is dropped at the start of the text only.
  EXPECT_EQ(SplitTextLines("\xEF\xBB\xBFx\xEF\xBB\xBF"), Lines{"x\xEF\xBB\xBF"});
}

}  // namespace
