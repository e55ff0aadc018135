// Settings file reader of the INI kind: read once when created, then looked up by section and
// key. Never writes the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ltypes_unit.h"
#include "lutils_unit.h"

class TIniSection : public TObject {
 public:
  explicit TIniSection(const std::string& ASection);
  ~TIniSection() override;

  const std::string& Section() const { return FSection; }
  TListOfPairOfStrings* KeyList() const { return FKeyList; }

  std::string FSection;
  TListOfPairOfStrings* FKeyList;
};

class TIniManager : public TObject {
 public:
  explicit TIniManager(const std::string& FileName);
  ~TIniManager() override;

  void LoadFromFile(const std::string& FileName);
  void AnalyseStrings(const std::vector<std::string>* TheLines);
  void AddSection(TIniSection* TheSection);
  int32_t FindSectionNormalIndex(const std::string& TheSection);
  std::string Get(const std::string& TheSection, const std::string& TheKey);

  TMyList* FSectionList;
};
