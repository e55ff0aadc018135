/*
 * Loads semicolon-separated lines, the first of which names the fields, stores them by column and
 * answers searches with record numbers counted from 0. Loading ends by building two structures per
 * field: a list sorted in type-aware order and a hash map from each text to its records. SetData
 * marks a field's index stale; Query rebuilds the stale ones, runs one search into
 * FCurrentQueryResult and copies it to FQueryResults. Records flagged as deleted keep their place
 * in the columns but are left out of the indexes, so searches do not return them.
 */
#include "ldatabase_unit.h"

#include <algorithm>
#include <filesystem>

#include "lstring_manager_unit.h"
#include "ltextfile_unit.h"
#include "ltrace_unit.h"

namespace {

bool FileExists(const std::string& AFileName) {
  std::error_code ec;
  // The error_code overload does not throw on a file system error: an unreadable path, like a
  // directory, simply gives false.
  return std::filesystem::is_regular_file(AFileName, ec);
}

// Strict check, used to keep the byte-equality shortcut of LiteralAnchoredPattern to well-formed
// text; other patterns go to the regular expression engine.
bool IsValidUtf8(const std::string& S) {
  size_t i = 0;
  const size_t n = S.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(S[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0;
    // C0 and C1 are left out because they could only start an overlong form of an ASCII character.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(S[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82, then to 0x20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the Unicode range: E0 80 80 decodes to 0,
    // below 0x800, and ED A0 80 to 0xD800.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// Walks the pattern once and gives up at the first thing that is not literal. ^a\.b$ gives "a.b",
// ^a.b$ is refused, and ^$ is accepted with an empty literal. After false, ALiteral may hold the
// part read so far and must not be used.
bool LiteralAnchoredPattern(const std::string& APattern, std::string& ALiteral) {
  ALiteral.clear();
  if (APattern.size() < 2 || APattern[0] != '^') return false;
  size_t i = 1;
  while (i < APattern.size()) {
    const char c = APattern[i];
    if (c == '\\') {
      // Only a backslash before ASCII punctuation is a plain literal; before a letter or a digit
      // it is an escape sequence with a meaning of its own.
      if (i + 1 >= APattern.size()) return false;
      const char e = APattern[i + 1];
      if (static_cast<unsigned char>(e) >= 0x80 || IsAsciiAlnum(e) ||
          static_cast<unsigned char>(e) < 0x21)
        return false;
      ALiteral += e;
      i += 2;
    } else if (c == '$') {
      // A dollar counts as the anchor only in last place; anywhere else the pattern is refused.
      return i + 1 == APattern.size() && IsValidUtf8(ALiteral);
    } else if (IsPatternMetaChar(c)) {
      return false;
    } else {
      ALiteral += c;
      ++i;
    }
  }
  return false;
}

int32_t ComparePairsStringInt(const TPairOfStringInt& A, const TPairOfStringInt& B) {
  return SM->CompareStringsWithTypeDetection(A.Val1, B.Val1);
}

// A missing file is reported and leaves an empty but usable table, whereas LoadFromFile called
// directly returns without a message and keeps the data it had.
TMyDatabase::TMyDatabase(const std::string& AFileName) {
  if (FileExists(AFileName))
    LoadFromFile(AFileName);
  else
    M->Error("LDatabase_Unit:TMyDatabase.Create : bad filename", AFileName);
}

TMyDatabase::~TMyDatabase() {
  IndexEmptyAll();
}

void TMyDatabase::LoadFromFile(const std::string& AFileName) {
  if (!FileExists(AFileName)) return;
  LoadFromStringList(ReadTextFileLines(AFileName));
}

// The field count of the first line fixes the number of columns: surplus fields on a record line
// are dropped and missing ones become empty. An empty list leaves the current table untouched.
void TMyDatabase::LoadFromStringList(const std::vector<std::string>& TheStringList) {
  if (TheStringList.empty()) return;
  const int32_t n = SM->FieldCount(TheStringList[0], ';');
  FFieldNames.clear();
  FillFieldsNames(TheStringList[0]);
  const size_t r = TheStringList.size() - 1;
  FDeletedFlag.assign(r, false);
  // Columns get their full size before the loop because SetData refuses positions outside them.
  FDatas.assign(static_cast<size_t>(n), std::vector<std::string>(r));
  FIndexIsUpdated.assign(static_cast<size_t>(n), false);
  for (size_t i = 1; i <= r; ++i) {
    const std::string& line = TheStringList[i];
    // One pass per line: the same fields as GetField(line, j, ";") for j = 1..n.
    size_t start = 0;
    for (int32_t j = 0; j < n; ++j) {
      std::string value;
      // After the last field, start is one past the end of the line. For "a;b" and three columns
      // it goes 0, 2, 4, and 4 is beyond the length 3, so the third value stays empty. In "a;"
      // start reaches 2, equal to the length, which is a real empty field.
      if (start <= line.size()) {
        size_t e = line.find(';', start);
        if (e == std::string::npos) e = line.size();
        value.assign(line, start, e - start);
        start = e + 1;
      }
      // Converted after the split, so what the conversion produces is not searched for separators.
      SetData(j, static_cast<int32_t>(i - 1), SM->SlashNToCR(value));
    }
  }
  IndexesCreate();
}

void TMyDatabase::FillFieldsNames(const std::string& TheNamesChain) {
  const int32_t n = SM->FieldCount(TheNamesChain, ';');
  FFieldNames.resize(static_cast<size_t>(std::max<int32_t>(n, 0)));
  for (int32_t i = 1; i <= n; ++i)
    FFieldNames[static_cast<size_t>(i - 1)] = SM->GetField(TheNamesChain, i, ';');
}

int32_t TMyDatabase::DataFieldCount() const {
  return static_cast<int32_t>(FFieldNames.size());
}

int32_t TMyDatabase::DataCountWithDeleted() const {
  // The first column speaks for all of them, since loading gives every column the same length.
  return FDatas.empty() ? 0 : static_cast<int32_t>(FDatas[0].size());
}

// Exact comparison of names in column order, so the first of two equal names wins. Callers must
// test for -1 before using the result as an index.
int32_t TMyDatabase::GetFieldPos(const std::string& TheField) {
  for (size_t i = 0; i < FFieldNames.size(); ++i)
    if (FFieldNames[i] == TheField) return static_cast<int32_t>(i);
  M->Error("TMyDatabase.GetFieldPos:impossible de trouver le champ " + TheField);
  return -1;
}

// Replaces a value in an existing record and never adds one. It also clears the record's deleted
// flag, and the index of this field stays stale until QueryInit or _Query rebuilds it.
void TMyDatabase::SetData(int32_t Field, int32_t Pos, const std::string& Val) {
  if (Field >= 0 && Field < DataFieldCount() && Field < static_cast<int32_t>(FDatas.size()) &&
      Pos >= 0 && Pos < DataCountWithDeleted()) {
    FDatas[static_cast<size_t>(Field)][static_cast<size_t>(Pos)] = Val;
    if (static_cast<size_t>(Pos) < FDeletedFlag.size())
      FDeletedFlag[static_cast<size_t>(Pos)] = false;
    if (static_cast<size_t>(Field) < FIndexIsUpdated.size())
      FIndexIsUpdated[static_cast<size_t>(Field)] = false;
    return;
  }
  M->Error("TMyDatabase.SetData: Bad Field / pos : ", Field, Pos);
}

// The deleted flag is tested before the field number, so a deleted record is reported as such even
// with a bad field. Each failure returns "", which looks the same as an empty value.
std::string TMyDatabase::DBGetString(int32_t Fld, int32_t Idx) {
  const int32_t records = DataCountWithDeleted();
  if (records > 0 && Idx >= 0 && Idx < records && static_cast<size_t>(Idx) < FDeletedFlag.size() &&
      FDeletedFlag[static_cast<size_t>(Idx)]) {
    M->Error("TMyDatabase.DBGetString:Trying to Get deleted Data at pos " + std::to_string(Idx));
    return "";
  }
  if (FDatas.empty()) {
    M->Error("TMyDatabase.DBGetString: fDatas not assigned");
  } else if (Fld < 0 || Fld >= static_cast<int32_t>(FDatas.size())) {
    M->Error("TMyDatabase.DBGetString: champ hors limites", Fld);
  } else if (records == 0) {
    M->Error("TMyDatabase.DBGetString: fDatas[" + std::to_string(Fld) + "] not assigned");
  } else if (Idx < 0 || Idx >= records) {
    M->Error("TMyDatabase.DBGetString: index hors limites ", Idx);
  } else {
    return FDatas[static_cast<size_t>(Fld)][static_cast<size_t>(Idx)];
  }
  return "";
}

// False is also the answer for an index out of range, along with an error, so it does not prove
// that the record exists.
bool TMyDatabase::IsDeleted(int32_t Idx) {
  const int32_t records = DataCountWithDeleted();
  if (records == 0) {
    M->Error("TMyDatabase.IsDeleted:trying to acces a non assigned dynamic array");
    return false;
  }
  if (Idx < 0 || Idx >= records) {
    M->Error("TMyDatabase.IsDeleted:Index " + std::to_string(Idx) +
             " en dehors des limites du dynamic array");
    return false;
  }
  return static_cast<size_t>(Idx) < FDeletedFlag.size() && FDeletedFlag[static_cast<size_t>(Idx)];
}

void TMyDatabase::IndexesCreate() {
  M->Refresh();
  IndexEmptyAll();
  const size_t n = FFieldNames.size();
  FIndexes.resize(n);
  FExactTexts.resize(n);
  FIndexIsUpdated.assign(n, false);
  for (size_t f = 0; f < n; ++f) IndexCreateField(static_cast<int32_t>(f));
}

// Builds the sorted list and the exact-text map of one field together, from the records not
// deleted, and marks the field up to date only at the end.
void TMyDatabase::IndexCreateField(int32_t TheField) {
  if (TheField < 0 || TheField >= DataFieldCount()) return;
  const size_t f = static_cast<size_t>(TheField);
  if (FIndexes.size() < FFieldNames.size()) FIndexes.resize(FFieldNames.size());
  if (FExactTexts.size() < FFieldNames.size()) FExactTexts.resize(FFieldNames.size());
  if (FIndexIsUpdated.size() < FFieldNames.size()) FIndexIsUpdated.resize(FFieldNames.size());
  auto index = std::make_unique<TIndexList>();
  const int32_t records = DataCountWithDeleted();
  index->reserve(static_cast<size_t>(records));
  for (int32_t r = 0; r < records; ++r)
    if (!IsDeleted(r))
      index->push_back(std::make_unique<TPairOfStringInt>(DBGetString(TheField, r), r));
  // The type-aware order is not transitive across kinds of text: only a sort that stays inside
  // the range under any comparator is safe here.
  // Same order as ComparePairsStringInt, with the kinds of each text worked out once.
  std::vector<std::pair<TTypedSortKey, std::unique_ptr<TPairOfStringInt>>> keyed;
  keyed.reserve(index->size());
  for (auto& e : *index) {
    // The key is made before the entry is moved, because e is null afterwards.
    TTypedSortKey key(e->Val1);
    keyed.emplace_back(key, std::move(e));
  }
  SafeSort(keyed.begin(), keyed.end(),
           [](const auto& A, const auto& B) { return CompareTypedSortKeys(A.first, B.first) < 0; });
  for (size_t i = 0; i < keyed.size(); ++i) (*index)[i] = std::move(keyed[i].second);
  auto& exact = FExactTexts[f];
  exact.clear();
  exact.reserve(index->size());
  // Filled in sorted order, so that a lookup gives record numbers in the same order as a scan of
  // the index.
  for (const auto& e : *index) exact[e->Val1].push_back(e->Val2);
  FIndexes[f] = std::move(index);
  FIndexIsUpdated[f] = true;
}

// Leaves FIndexIsUpdated as it is, which is why _Query also checks that the index itself exists.
void TMyDatabase::IndexEmptyAll() {
  FIndexes.clear();
  FExactTexts.clear();
}

// Gives the inclusive range of entries for which the comparison returns 0, or -1, -1. The list
// must be sorted in the order the comparison follows. An empty index has no valid bounds: _Query
// then passes 0 and -1, which is reported and finds nothing.
TPairInteger TMyDatabase::DichotomicFind(const TIndexList* TheList, const std::string& TheVal,
                                         int32_t Start, int32_t Finish) {
  TPairInteger result{-1, -1};
  int32_t found = -1;
  if (TheList == nullptr) {
    M->Error("TMyDatabase.DichotomicFindFirst:liste index non assignée");
    return result;
  }
  const int32_t count = static_cast<int32_t>(TheList->size());
  if (Start < 0 || Start >= count || Finish < 0 || Finish >= count || Finish < Start) {
    M->Error("TMyDatabase.DichotomicFindFirst:Paire Start / Finish non valide : " +
             std::to_string(Start) + "," + std::to_string(Finish));
    return result;
  }
  auto C = [&](int32_t i) {
    return SM->CompareStrWithBeginsBy(TheVal, (*TheList)[static_cast<size_t>(i)]->Val1);
  };
  // Halving loop; the bounds are inclusive and the middle belongs to both halves.
  while (true) {
    const int32_t cs = C(Start);
    const int32_t cf = C(Finish);
    // The value lies before the first entry or after the last one, so no entry between them can
    // match.
    if (cs < 0 || cf > 0) return result;
    if (cs == 0) found = Start;
    if (cf == 0) found = Finish;
    // Added in 64 bits so that two large bounds cannot overflow.
    const int32_t middle = static_cast<int32_t>((static_cast<int64_t>(Start) + Finish) / 2);
    const int32_t cm = C(middle);
    if (cm == 0) found = middle;
    if (found != -1) break;
    // With a gap above 1 the middle lies strictly between the bounds, so each turn shrinks the
    // range. At a gap of 1 or 0 the middle is Start, already tested, and the search ends without a
    // match.
    if (Finish - Start > 1) {
      if (cm < 0)
        Finish = middle;
      else
        Start = middle;
      continue;
    }
    return result;
  }
  // The hit may be anywhere in a run of matches, so both ends are walked outwards. With matches at
  // 4 to 6 and a hit at 5, first stops at 3 and is put back to 4, last stops at 7 and is put back
  // to 6.
  int32_t first = found;
  while (first >= 0 && C(first) == 0) --first;
  ++first;
  int32_t last = found;
  while (last < count && C(last) == 0) ++last;
  --last;
  result.Val1 = first;
  result.Val2 = last;
  return result;
}

// Brings all stale indexes up to date, not only that of the field about to be searched, and drops
// the previous results.
void TMyDatabase::QueryInit() {
  for (size_t f = 0; f < FFieldNames.size(); ++f)
    if (f >= FIndexIsUpdated.size() || !FIndexIsUpdated[f])
      IndexCreateField(static_cast<int32_t>(f));
  FQueryResults.clear();
  FCurrentQueryResult.clear();
}

// Compiles once for the whole scan. A pattern that does not compile gives a warning and no result,
// and empty texts are skipped even if the pattern would match them.
void TMyDatabase::QueryPattern(const TIndexList& AIndex, const std::string& APattern) {
  TRegExpr pattern(APattern);
  if (!pattern.Compiled()) {
    M->Warning("TMyDatabase._Query: bad regular expression : " + APattern + " : " +
               pattern.ErrorText());
    return;
  }
  for (const auto& e : AIndex)
    if (!e->Val1.empty() && pattern.Exec(e->Val1)) FCurrentQueryResult.push_back(e->Val2);
}

// Leaves its hits in FCurrentQueryResult only; Query is what publishes them. An unknown field
// gives an empty result, after the error from GetFieldPos.
void TMyDatabase::_Query(const std::string& TheField, const std::string& TheVal, TQueryMode Mode) {
  FCurrentQueryResult.clear();
  const int32_t f = GetFieldPos(TheField);
  if (f == -1) return;
  const size_t fi = static_cast<size_t>(f);
  // Needed even after QueryInit, since this can be called directly or after IndexEmptyAll, and the
  // index is dereferenced just below.
  if (fi >= FIndexIsUpdated.size() || !FIndexIsUpdated[fi] || fi >= FIndexes.size() ||
      !FIndexes[fi])
    IndexCreateField(f);
  const TIndexList& index = *FIndexes[fi];
  const int32_t count = static_cast<int32_t>(index.size());
  switch (Mode) {
    case qmBeginsBy: {
      const TPairInteger r = DichotomicFind(&index, TheVal, 0, count - 1);
      if (r.Val1 != -1)
        for (int32_t i = r.Val1; i <= r.Val2; ++i)
          FCurrentQueryResult.push_back(index[static_cast<size_t>(i)]->Val2);
      break;
    }
    case qmExact: {
      // Texts equal by kind ('1,5' and '1.5') may lie anywhere inside the range found, not
      // only at its ends: keep exactly the entries whose bytes equal the value.
      const TPairInteger r = DichotomicFind(&index, TheVal, 0, count - 1);
      if (r.Val1 != -1)
        for (int32_t i = r.Val1; i <= r.Val2; ++i)
          if (index[static_cast<size_t>(i)]->Val1 == TheVal)
            FCurrentQueryResult.push_back(index[static_cast<size_t>(i)]->Val2);
      break;
    }
    case qmRegExp: {
      std::string literal;
      if (LiteralAnchoredPattern(TheVal, literal)) {
        // Same answer as the scan: an anchored literal matches exactly the entries equal to it
        // (never an empty one), in index order.
        if (literal.empty() || fi >= FExactTexts.size()) break;
        const auto it = FExactTexts[fi].find(literal);
        if (it != FExactTexts[fi].end()) FCurrentQueryResult = it->second;
        break;
      }
      QueryPattern(index, TheVal);
      break;
    }
    case qmContains:
      // The value is placed in the pattern as it stands, so its metacharacters keep their meaning:
      // a.c also finds abc.
      QueryPattern(index, "^.*" + TheVal + ".*$");
      break;
    // The roles are reversed: each entry becomes a pattern tried on the value, so there is one
    // compilation per entry. Entries that do not compile are skipped, and only the first is
    // reported.
    case qmIsContained: {
      if (TheVal.empty()) break;
      bool reported = false;
      for (const auto& e : index) {
        TRegExpr pattern("^.*" + e->Val1 + ".*$");
        if (!pattern.Compiled()) {
          if (!reported)
            M->Warning("TMyDatabase._Query: bad regular expression : ^.*" + e->Val1 +
                       ".*$ : " + pattern.ErrorText());
          reported = true;
          continue;
        }
        if (pattern.Exec(TheVal)) FCurrentQueryResult.push_back(e->Val2);
      }
      break;
    }
    // Ranks every indexed record without a threshold. Scores 0.5, 0.9, 0.5 for records 7, 3, 8 in
    // index order are read backwards as 8, 3, 7 and come out as 3, 8, 7.
    case qmSimilarity: {
      // Inserted before the first ranked entry whose score is lower or equal: equal scores end
      // in reverse index order. A stable sort on descending score of the reversed index gives
      // the same ranking without the quadratic insertions.
      std::vector<std::pair<double, int32_t>> ranking;
      ranking.reserve(index.size());
      for (auto it = index.rbegin(); it != index.rend(); ++it)
        ranking.emplace_back(SM->Distance(TheVal, (*it)->Val1), (*it)->Val2);
      std::stable_sort(ranking.begin(), ranking.end(),
                       [](const auto& A, const auto& B) { return A.first > B.first; });
      for (const auto& p : ranking) FCurrentQueryResult.push_back(p.second);
      break;
    }
  }
}

void TMyDatabase::Query(const std::string& TheField, const std::string& TheVal, TQueryMode Mode) {
  QueryInit();
  _Query(TheField, TheVal, Mode);
  // A copy, so a later direct call to _Query does not disturb the published results.
  FQueryResults = FCurrentQueryResult;
}

int32_t TMyDatabase::QueryGetResultCount() const {
  return static_cast<int32_t>(FQueryResults.size());
}
