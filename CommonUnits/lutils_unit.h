// Root object, named managers and the small integer helpers shared by every unit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

class TMyList;

// Root of every class that goes into a TMyList: lists destroy their entries through it.
class TObject {
 public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
};

// Base of the named registries; owns the objects in FList.
class TManager : public TObject {
 public:
  explicit TManager(const std::string& AName);
  ~TManager() override;

  TMyList* FList;
  std::string FName;
};

// Program-wide list of the living managers.
class TManagerManager : public TObject {
 public:
  TManagerManager();
  ~TManagerManager() override;
  void Add(TManager* ATruc);
  void Remove(TManager* ATruc);

  TMyList* FList;
};

extern TManagerManager* ManagerManager;

bool ComprisEntre(int32_t Val, int32_t TheMin, int32_t TheMax);
int32_t Max(int32_t A, int32_t B);
int64_t Max(int64_t A, int64_t B);
int32_t Min(int32_t A, int32_t B);
int64_t Min(int64_t A, int64_t B);

// The platform's default decimal separator; the application sets it from the user's locale.
extern char DecimalSeparator;

// Shortest general text of a float: at most 15 significant digits, DecimalSeparator as the
// separator, exponent form ("1E20", "1,5E-7") outside the fixed-notation range.
std::string FloatToStr(double AValue);

// The program's random generator, seeded once per run from a varying source.
void Randomize();
// Uniform integer in [0, ARange); 0 when ARange <= 0.
int32_t Random(int32_t ARange);

// Sorts with a comparator that may not be a strict weak order (the type-aware text order is
// not transitive across kinds of text). std::sort may then read past the range; the merge
// sort of std::stable_sort only ever compares elements inside it.
template <class TIter, class TLess>
void SafeSort(TIter AFirst, TIter ALast, TLess ALess) {
  std::stable_sort(AFirst, ALast, ALess);
}
