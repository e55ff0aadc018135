/*
 * Loads settings from a text file of sections and key/value lines and keeps them in memory,
 * ordered by section name. The constructor loads at once: LoadFromFile reads the lines,
 * AnalyseStrings turns them into TIniSection objects and AddSection puts each at its sorted place.
 * Get uses the same index search, so the list must stay in that order. The manager owns its
 * sections, and each section owns its list of pairs.
 */
#include "lini_manager_unit.h"

#include <filesystem>

#include "lstring_manager_unit.h"
#include "ltextfile_unit.h"
#include "ltrace_unit.h"

namespace {
// Lower-cases A..Z only and strips control characters and spaces at both ends.
std::string SectionKey(const std::string& S) {
  size_t b = 0;
  size_t e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= 32) --e;
  // A text made only of blanks gives an empty key, since e stops at b.
  std::string r = S.substr(b, e - b);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}
}  // namespace

TIniSection::TIniSection(const std::string& ASection)
    : FSection(ASection), FKeyList(new TListOfPairOfStrings("")) {}

TIniSection::~TIniSection() {
  delete FKeyList;
}

TIniManager::TIniManager(const std::string& FileName) : FSectionList(new TMyList("fSectionList")) {
  LoadFromFile(FileName);
}

TIniManager::~TIniManager() {
  while (FSectionList->GetCount() > 0) {
    // The pointer is fetched before its entry is taken out, because the section still has to be
    // freed.
    TObject* section = FSectionList->GetItem(0);
    FSectionList->Delete(0);
    delete section;
  }
  delete FSectionList;
}

void TIniManager::LoadFromFile(const std::string& FileName) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FileName, ec)) {
    M->Error("Ini_Manager_Unit:LoadFromFile:Bad filename : " + FileName);
    return;
  }
  const std::vector<std::string> lines = ReadTextFileLines(FileName);
  if (lines.empty()) {
    M->Error("Ini_Manager_Unit:LoadFromFile:Fichier ini vide");
    return;
  }
  AnalyseStrings(&lines);
}

void TIniManager::AnalyseStrings(const std::vector<std::string>* TheLines) {
  if (TheLines == nullptr) {
    M->Error("TIniManager.AnalyseStrings: parametre Lignes vide");
    return;
  }
  TIniSection* current = nullptr;
  // Runs at each new section line and once after the loop, as the last section has no successor to
  // close it.
  auto closeCurrent = [&]() {
    if (current == nullptr) return;
    // A section with an empty name is dropped with its pairs.
    if (!current->FSection.empty())
      AddSection(current);
    else
      delete current;
    current = nullptr;
  };
  for (const std::string& line : *TheLines) {
    const std::string kind = SM->IniLineGetType(line);
    if (kind == "section") {
      closeCurrent();
      current = new TIniSection(SM->MonTrim(SM->IniLineGetSection(line), ' '));
    } else if (kind == "keyvalue" && current != nullptr) {
      const std::string key = SM->MonTrim(SM->IniLineGetKey(line), ' ');
      const std::string value = SM->MonTrim(SM->IniLineGetValue(line), ' ');
      // A pair lacking its key or its value is not stored.
      if (!key.empty() && !value.empty()) current->FKeyList->AddKeyValue(key, value);
    }
  }
  closeCurrent();
}

// The list takes ownership of TheSection.
void TIniManager::AddSection(TIniSection* TheSection) {
  if (TheSection == nullptr) return;
  FSectionList->Insert(FindSectionNormalIndex(TheSection->FSection), TheSection);
}

// Gives the first index whose name is not smaller: with audio and video stored, network gives 1
// and zoom gives 2, the count. A repeated name goes in front of the earlier one.
int32_t TIniManager::FindSectionNormalIndex(const std::string& TheSection) {
  const int32_t count = FSectionList->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const auto* section = static_cast<const TIniSection*>(FSectionList->GetItem(i));
    if (section->FSection.compare(TheSection) >= 0) return i;
  }
  return count;
}

std::string TIniManager::Get(const std::string& TheSection, const std::string& TheKey) {
  if (FSectionList == nullptr) {
    M->Error("Ini_Manager_Unit:TIniManager.Get:Pas de sections");
    return "";
  }
  const int32_t i = FindSectionNormalIndex(TheSection);
  if (i < FSectionList->GetCount()) {
    const auto* section = static_cast<const TIniSection*>(FSectionList->GetItem(i));
    // The index may only be the place where a missing name would go, so the name is checked.
    if (SectionKey(section->FSection) == SectionKey(TheSection))
      return section->FKeyList->GetValue(TheKey);
  }
  return "";
}
