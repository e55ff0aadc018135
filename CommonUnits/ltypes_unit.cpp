/*
 * Implements an owning list of object pointers and, on top of it, a string map kept sorted by key.
 * Misuse is reported through M and then answered with a neutral result (-1, nullptr, an empty
 * string or no change) instead of an exception. The map's range search yields either a key's index
 * or the place where it belongs; adding and reading both start from that index and compare the key
 * there to tell the two cases apart.
 */
#include "ltypes_unit.h"

#include <algorithm>

#include "ltrace_unit.h"

TMyList::TMyList(const std::string& ID)
    : FList(std::make_unique<std::vector<TObject*>>()), FId(ID) {}

TMyList::~TMyList() {
  ClearAndFreeEachObject();
}

int32_t TMyList::Add(TObject* Item) {
  if (!FList) {
    M->Error("lTypes_Unit:fList not assigned");
    return -1;
  }
  // A null item is reported but still stored, whereas Insert refuses it.
  if (Item == nullptr) M->Warning("lTypes_Unit:TMyList.Add: Adding nil to list", " dans ", FId);
  FList->push_back(Item);
  return static_cast<int32_t>(FList->size()) - 1;
}

void TMyList::Insert(int32_t Index, TObject* Item) {
  if (!FList) {
    M->Error("lTypes_Unit:fList not assigned");
    return;
  }
  if (Item == nullptr) {
    M->Error("llTypes_Unit:TMyList.Insert:Non Assigned Item ", FId);
    return;
  }
  if (Index < 0) {
    M->Error("llTypes_Unit:TMyList.Insert: index negatif ", Index, " dans ", FId);
    return;
  }
  // Index equal to the count is accepted and appends; AddKeyValue relies on this for a key that
  // sorts last.
  if (Index > GetCount()) {
    M->Error("llTypes_Unit:TMyList.Insert: index trop grand ", Index, " dans ", FId);
    return;
  }
  FList->insert(FList->begin() + Index, Item);
}

void TMyList::Delete(int32_t Index) {
  if (!FList || Index < 0 || Index >= GetCount()) {
    M->Error("lTypes_Unit:TMyList.Delete : Bad index ", Index, " dans ", FId);
    return;
  }
  FList->erase(FList->begin() + Index);
}

int32_t TMyList::Remove(TObject* Item) {
  if (!FList) {
    M->Error("lTypes_Unit:fList not assigned");
    return -1;
  }
  // The search goes on after the report, so a null slot left by Add can still be removed.
  if (Item == nullptr) M->Error("lTypes_Unit:TMyList.Remove:Non Assigned pointer", " dans ", FId);
  auto it = std::find(FList->begin(), FList->end(), Item);
  if (it == FList->end()) {
    M->Error("lTypes_Unit:TMyList.Remove: Trying to remove an item not in the list", " dans ", FId);
    return -1;
  }
  // Computed before the erase, which invalidates the iterator.
  auto index = static_cast<int32_t>(it - FList->begin());
  FList->erase(it);
  return index;
}

int32_t TMyList::IndexOf(TObject* Item) const {
  if (Item == nullptr) M->Error("lTypes_Unit:TMyList.IndexOf: Non Assigned Item ", FId);
  if (!FList) return -1;
  auto it = std::find(FList->begin(), FList->end(), Item);
  return it == FList->end() ? -1 : static_cast<int32_t>(it - FList->begin());
}

TObject* TMyList::GetItem(int32_t Index) const {
  TObject* result = nullptr;
  if (Index < 0 || Index >= GetCount()) {
    M->Mess("TMyList.GetItem[", Index, "] : index hors limites liste id : ", FId);
  } else if (!FList || (*FList)[Index] == nullptr) {
    M->Error("TMyList.GetItem : resultat nil ", FId);
  } else {
    result = (*FList)[Index];
  }
  if (result == nullptr) M->Error("TMyList.GetItem : Result est nil ", FId);
  return result;
}

int32_t TMyList::GetCount() const {
  if (!FList) {
    M->Mess("TMyList.getCount : fList non assignee :");
    return 0;
  }
  return static_cast<int32_t>(FList->size());
}

void TMyList::ClearAndFreeEachObject() {
  if (!FList) return;
  const size_t count = FList->size();
  // The size is checked again on each pass because a destructor may shrink the list. The slot is
  // emptied before the delete so that code run by the destructor finds no dangling pointer there.
  for (size_t i = 0; i < count && i < FList->size(); ++i) {
    TObject* item = (*FList)[i];
    if (item != nullptr) {
      (*FList)[i] = nullptr;
      delete item;
    }
  }
  FList->clear();
}

// ------------------------------------------------------------------ TListOfPairOfStrings

const std::string& TListOfPairOfStrings::KeyAt(int32_t Index) const {
  // No check here: Index must be in range and the element a TPairOfStrings.
  return static_cast<const TPairOfStrings*>((*FList)[Index])->Key;
}

int32_t TListOfPairOfStrings::GetIndex(const std::string& TheKey) const {
  // An empty list gives Fin = -1, hence index 0.
  return GetIndex(TheKey, 0, GetCount() - 1);
}

// std::string's operator< compares as unsigned bytes (char_traits<char>::lt), the key order.
int32_t TListOfPairOfStrings::GetIndex(const std::string& TheKey, int32_t Deb, int32_t Fin) const {
  // Both ends are compared first, so either branch below can drop one end and the range shrinks on
  // each pass. With keys a, c, e, g and "d" sought, the range goes 0..3, 1..2, 1..1; "d" is then
  // above "c", giving insertion index 2.
  while (true) {
    if (Deb > Fin) return Deb;
    if (KeyAt(Deb) == TheKey) return Deb;
    if (KeyAt(Fin) == TheKey) return Fin;
    if (TheKey < KeyAt(Deb)) return Deb;
    if (TheKey > KeyAt(Fin)) return Fin + 1;
    const int32_t Milieu = Deb + (Fin - Deb) / 2;
    if (TheKey < KeyAt(Milieu)) {
      Deb = Deb + 1;
      Fin = Milieu;
    } else {
      Deb = Milieu;
      Fin = Fin - 1;
    }
  }
}

void TListOfPairOfStrings::AddKeyValue(const std::string& TheKey, const std::string& TheValue) {
  if (TheKey.empty()) {
    M->Error("LTypes_Unit:TListOfPairOfStrings.add: cle vide");
    return;
  }
  if (TheValue.empty()) M->Warning("LTypes_Unit:TListOfPairOfStrings.add: data vide");
  const int32_t i = GetIndex(TheKey);
  // The index equals the count when the key sorts after the last one, so the bound is tested
  // before KeyAt.
  if (i < GetCount() && KeyAt(i) == TheKey) {
    static_cast<TPairOfStrings*>((*FList)[i])->Value = TheValue;
    return;
  }
  auto* pair = new TPairOfStrings(TheKey, TheValue);
  const int32_t before = GetCount();
  Insert(i, pair);
  if (GetCount() == before) delete pair;  // refused (reported): the list did not take it
}

std::string TListOfPairOfStrings::GetValue(const std::string& TheKey) const {
  const int32_t i = GetIndex(TheKey);
  if (i >= 0 && i < GetCount() && KeyAt(i) == TheKey) {
    return static_cast<const TPairOfStrings*>((*FList)[i])->Value;
  }
  // The result is the same as for a stored empty value; only the warning tells them apart.
  M->Warning("TListOfPairOfStrings.getValue: parametre n'existe pas : " + TheKey);
  return "";
}
