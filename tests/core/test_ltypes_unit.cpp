#include <gtest/gtest.h>

#include <map>
#include <random>

#include "ltypes_unit.h"
#include "trace_capture.h"

namespace {

// Counts live instances, so tests see exactly what a list destroys.
class TCounted : public TObject {
 public:
  explicit TCounted(int* ALive) : FLive(ALive) { ++*FLive; }
  ~TCounted() override { --*FLive; }
  int* FLive;
};

using Lines = std::vector<std::string>;

TEST(MyList, AddInsertDeleteErrors) {
  TTraceCapture trace;
  int live = 0;
  TMyList list("fSectionList");
  auto* a = new TCounted(&live);
  auto* b = new TCounted(&live);
  EXPECT_EQ(list.Add(a), 0);
  list.Insert(1, b);  // index equal to the count appends
  EXPECT_EQ(list.GetItem(1), b);
  EXPECT_TRUE(trace.Take().empty());

  list.Insert(3, b);
  EXPECT_EQ(trace.Take(),
            (Lines{"", "----------ERROR----------",
                   "llTypes_Unit:TMyList.Insert: index trop grand  3  dans  fSectionList"}));
  list.Insert(-1, b);
  EXPECT_EQ(trace.Take().back(),
            "llTypes_Unit:TMyList.Insert: index negatif  -1  dans  fSectionList");
  list.Insert(0, nullptr);
  EXPECT_EQ(trace.Take().back(), "llTypes_Unit:TMyList.Insert:Non Assigned Item  fSectionList");
  EXPECT_EQ(list.GetCount(), 2);

  EXPECT_EQ(list.Add(nullptr), 2);
  EXPECT_EQ(
      trace.Take(),
      (Lines{"---Warning---", "lTypes_Unit:TMyList.Add: Adding nil to list  dans  fSectionList"}));
  EXPECT_EQ(list.GetCount(), 3);

  list.Delete(-1);
  EXPECT_EQ(trace.Take().back(), "lTypes_Unit:TMyList.Delete : Bad index  -1  dans  fSectionList");
  list.Delete(3);
  EXPECT_EQ(trace.Take().back(), "lTypes_Unit:TMyList.Delete : Bad index  3  dans  fSectionList");
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(trace.FDialogs.size(), 5u);
}

TEST(MyList, RemoveIndexOfAndGetItemMessages) {
  TTraceCapture trace;
  int live = 0;
  TMyList list("L");
  auto* a = new TCounted(&live);
  TCounted outside(&live);
  list.Add(a);
  list.Add(nullptr);
  trace.Take();

  EXPECT_EQ(list.Remove(&outside), -1);
  EXPECT_EQ(trace.Take().back(),
            "lTypes_Unit:TMyList.Remove: Trying to remove an item not in the list  dans  L");
  EXPECT_EQ(live, 2);

  EXPECT_EQ(list.IndexOf(nullptr), 1);
  EXPECT_EQ(trace.Take().back(), "lTypes_Unit:TMyList.IndexOf: Non Assigned Item  L");

  EXPECT_EQ(list.GetItem(5), nullptr);
  EXPECT_EQ(trace.Take(),
            (Lines{"TMyList.GetItem[ 5 ] : index hors limites liste id :  L", "",
                   "----------ERROR----------", "TMyList.GetItem : Result est nil  L"}));
  EXPECT_EQ(list.GetItem(1), nullptr);
  EXPECT_EQ(trace.Take(),
            (Lines{"", "----------ERROR----------", "TMyList.GetItem : resultat nil  L", "",
                   "----------ERROR----------", "TMyList.GetItem : Result est nil  L"}));

  // A null item: error, then the first null entry goes all the same.
  EXPECT_EQ(list.Remove(nullptr), 1);
  EXPECT_EQ(trace.Take().back(), "lTypes_Unit:TMyList.Remove:Non Assigned pointer  dans  L");
  EXPECT_EQ(list.Remove(a), 0);
  EXPECT_EQ(live, 2) << "Remove never destroys";
  delete a;
}

TEST(MyList, OwnershipOnClearAndDestroy) {
  TTraceCapture trace;
  int live = 0;
  auto* kept = new TCounted(&live);
  {
    TMyList list("");
    list.Add(new TCounted(&live));
    list.Add(nullptr);
    list.Add(new TCounted(&live));
    list.ClearAndFreeEachObject();
    EXPECT_EQ(live, 1) << "only the kept object is left";
    EXPECT_EQ(list.GetCount(), 0);
    list.Add(new TCounted(&live));
    list.Add(kept);
    list.Remove(kept);
  }
  EXPECT_EQ(live, 1) << "the destroyed list frees what it holds, not what was removed";
  delete kept;
}

TEST(PairList, OrderFollowsAMapOnRandomInserts) {
  TTraceCapture trace;
  std::mt19937 rng(7);
  std::map<std::string, std::string> model;
  TListOfPairOfStrings list;
  const std::string alphabet = "aAbB0_\xC3\xA9z";
  for (int i = 0; i < 2000; ++i) {
    std::string key;
    const int len = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < len; ++k) key += alphabet[rng() % alphabet.size()];
    const std::string value = "v" + std::to_string(i);
    list.AddKeyValue(key, value);
    model[key] = value;
  }
  ASSERT_EQ(list.GetCount(), static_cast<int32_t>(model.size()));
  int32_t i = 0;
  for (const auto& [k, v] : model) {
    auto* p = static_cast<TPairOfStrings*>(list.GetItem(i++));
    EXPECT_EQ(p->Key, k);
    EXPECT_EQ(p->Value, v);
    EXPECT_EQ(list.GetValue(k), v);
  }
  // GetIndex of an absent key is its insertion point, as lower_bound gives it.
  for (const std::string probe : {"", "0", "zzzzz", "aa", "\xFF"}) {
    if (model.count(probe)) continue;
    EXPECT_EQ(list.GetIndex(probe),
              static_cast<int32_t>(std::distance(model.begin(), model.lower_bound(probe))))
        << probe;
  }
}

TEST(PairList, KeysValuesAndMessages) {
  TTraceCapture trace;
  TListOfPairOfStrings list;
  EXPECT_EQ(list.GetIndex("x"), 0);
  list.AddKeyValue("b", "2");
  list.AddKeyValue("a", "1");
  list.AddKeyValue("c", "3");
  list.AddKeyValue("B", "upper");
  list.AddKeyValue("ab", "4");
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(list.GetCount()));
  for (int32_t i = 0; i < list.GetCount(); ++i)
    keys.push_back(static_cast<TPairOfStrings*>(list.GetItem(i))->Key);
  EXPECT_EQ(keys, (Lines{"B", "a", "ab", "b", "c"}));
  list.AddKeyValue("a", "one");
  EXPECT_EQ(list.GetCount(), 5);
  EXPECT_EQ(list.GetValue("a"), "one");
  EXPECT_TRUE(trace.Take().empty());

  EXPECT_EQ(list.GetValue("A"), "");
  EXPECT_EQ(trace.Take(),
            (Lines{"---Warning---", "TListOfPairOfStrings.getValue: parametre n'existe pas : A"}));
  list.AddKeyValue("", "x");
  EXPECT_EQ(trace.Take().back(), "LTypes_Unit:TListOfPairOfStrings.add: cle vide");
  EXPECT_EQ(list.GetCount(), 5);
  list.AddKeyValue("d", "");
  EXPECT_EQ(trace.Take(),
            (Lines{"---Warning---", "LTypes_Unit:TListOfPairOfStrings.add: data vide"}));
  EXPECT_EQ(list.GetCount(), 6);

  TListOfPairOfStrings ac;
  ac.AddKeyValue("a", "1");
  ac.AddKeyValue("c", "3");
  EXPECT_EQ(ac.GetIndex("b"), 1);
  EXPECT_EQ(ac.GetIndex("d"), 2);
  EXPECT_EQ(ac.GetIndex("0"), 0);
}

}  // namespace
