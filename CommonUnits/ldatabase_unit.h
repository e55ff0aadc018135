// Read-only table from a text file: named fields, records of texts, a type-aware sorted index
// per field, and queries that give the numbers of the matching records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ltypes_unit.h"
#include "lutils_unit.h"

enum TQueryMode : int32_t {
  qmExact,
  qmBeginsBy,
  qmRegExp,
  qmSimilarity,
  qmContains,
  qmIsContained
};

// The sorted index of one field: (text, record number) in type-aware order.
using TIndexList = std::vector<std::unique_ptr<TPairOfStringInt>>;

// Orders two index entries by CompareStringsWithTypeDetection of their texts.
int32_t ComparePairsStringInt(const TPairOfStringInt& A, const TPairOfStringInt& B);

class TMyDatabase : public TObject {
 public:
  // An empty table, to be filled with LoadFromStringList.
  TMyDatabase() = default;
  explicit TMyDatabase(const std::string& AFileName);
  ~TMyDatabase() override;

  void LoadFromFile(const std::string& AFileName);
  void LoadFromStringList(const std::vector<std::string>& TheStringList);
  void FillFieldsNames(const std::string& TheNamesChain);

  int32_t DataFieldCount() const;
  int32_t DataCountWithDeleted() const;
  int32_t GetFieldPos(const std::string& TheField);
  void SetData(int32_t Field, int32_t Pos, const std::string& Val);
  std::string DBGetString(int32_t Fld, int32_t Idx);
  bool IsDeleted(int32_t Idx);

  void IndexesCreate();
  void IndexCreateField(int32_t TheField);
  void IndexEmptyAll();
  TPairInteger DichotomicFind(const TIndexList* TheList, const std::string& TheVal, int32_t Start,
                              int32_t Finish);

  void QueryInit();
  // The name the rest of the program knows it by; nothing in the standard library uses it.
  // NOLINTNEXTLINE(bugprone-reserved-identifier)
  void _Query(const std::string& TheField, const std::string& TheVal, TQueryMode Mode);
  void Query(const std::string& TheField, const std::string& TheVal, TQueryMode Mode);
  int32_t QueryGetResultCount() const;

  std::vector<std::vector<std::string>> FDatas;
  std::vector<std::string> FFieldNames;
  std::vector<bool> FDeletedFlag;
  std::vector<std::unique_ptr<TIndexList>> FIndexes;
  std::vector<int32_t> FQueryResults;
  std::vector<int32_t> FCurrentQueryResult;
  std::vector<bool> FIndexIsUpdated;

 private:
  // Per field, built with its index: each text to the record numbers of its entries, in index
  // order. Answers fully literal anchored patterns without a scan.
  std::vector<std::unordered_map<std::string, std::vector<int32_t>>> FExactTexts;

  void QueryPattern(const TIndexList& AIndex, const std::string& APattern);
};

// When APattern is "^" + literal text + "$" (metacharacters escaped with a backslash, nothing
// else special) gives that text and true; the match of such a pattern is byte equality.
bool LiteralAnchoredPattern(const std::string& APattern, std::string& ALiteral);
