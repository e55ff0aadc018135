// Guarded object list and the sorted string pair list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lutils_unit.h"

// Named list of object references that checks every call and reports misuse through M.
// Destroying the list (or ClearAndFreeEachObject) destroys the objects still in it;
// Delete and Remove never do.
class TMyList : public TObject {
 public:
  explicit TMyList(const std::string& ID);
  ~TMyList() override;

  int32_t Add(TObject* Item);
  void Insert(int32_t Index, TObject* Item);
  void Delete(int32_t Index);
  int32_t Remove(TObject* Item);
  int32_t IndexOf(TObject* Item) const;
  TObject* GetItem(int32_t Index) const;
  int32_t GetCount() const;
  void ClearAndFreeEachObject();

  std::unique_ptr<std::vector<TObject*>> FList;
  std::string FId;
};

class TPairOfStrings : public TObject {
 public:
  TPairOfStrings(const std::string& AKey, const std::string& AValue) : Key(AKey), Value(AValue) {}
  std::string Key;
  std::string Value;
};

// TMyList of TPairOfStrings kept in strictly ascending byte order of keys.
class TListOfPairOfStrings : public TMyList {
 public:
  explicit TListOfPairOfStrings(const std::string& ID = "") : TMyList(ID) {}

  void AddKeyValue(const std::string& TheKey, const std::string& TheValue);
  std::string GetValue(const std::string& TheKey) const;
  int32_t GetIndex(const std::string& TheKey) const;
  int32_t GetIndex(const std::string& TheKey, int32_t Deb, int32_t Fin) const;

 private:
  const std::string& KeyAt(int32_t Index) const;
};

// Small pair types shared by the table database and the grid.
struct TPairInteger {
  int32_t Val1 = 0;
  int32_t Val2 = 0;
};

class TPairOfStringInt : public TObject {
 public:
  TPairOfStringInt(const std::string& AVal1, int32_t AVal2) : Val1(AVal1), Val2(AVal2) {}
  std::string Val1;
  int32_t Val2;
};

class TPairOfRealInt : public TObject {
 public:
  TPairOfRealInt(double AVal1, int32_t AVal2) : Val1(AVal1), Val2(AVal2) {}
  double Val1;
  int32_t Val2;
};
