#include <gtest/gtest.h>

#include <cstdint>

#include "ltypes_unit.h"
#include "lutils_unit.h"
#include "trace_capture.h"

namespace {

TEST(NumericHelpers, RangeMinMax) {
  struct C {
    int32_t v, lo, hi;
    bool in;
  };
  for (const C& c : {C{5, 10, 1, true}, C{5, 1, 10, true}, C{10, 1, 10, true}, C{1, 1, 10, true},
                     C{0, 1, 10, false}, C{11, 10, 1, false}, C{3, 3, 3, true},
                     C{INT32_MIN, INT32_MIN, INT32_MAX, true}})
    EXPECT_EQ(ComprisEntre(c.v, c.lo, c.hi), c.in) << c.v << " " << c.lo << " " << c.hi;
  EXPECT_EQ(Max(-1, -1), -1);
  EXPECT_EQ(Min(-5, 2), -5);
  EXPECT_EQ(Max(int64_t{5000000000}, int64_t{-5000000000}), int64_t{5000000000});
  EXPECT_EQ(Min(int64_t{5000000000}, int64_t{-5000000000}), int64_t{-5000000000});
}

class TCounted : public TObject {
 public:
  explicit TCounted(int* ALive) : FLive(ALive) { ++*FLive; }
  ~TCounted() override { --*FLive; }
  int* FLive;
};

TEST(Managers, RegistryFollowsLifetimesAndOwnsItems) {
  TTraceCapture trace;
  auto* first = new TManager("first");
  auto* second = new TManager("second");
  ASSERT_NE(ManagerManager, nullptr);
  const int32_t before = ManagerManager->FList->GetCount();
  int live = 0;
  auto* survivor = new TCounted(&live);
  first->FList->Add(new TCounted(&live));
  first->FList->Add(survivor);
  first->FList->Remove(survivor);
  const auto firstAddress = reinterpret_cast<uintptr_t>(first);
  delete first;
  EXPECT_EQ(live, 1);
  EXPECT_EQ(ManagerManager->FList->GetCount(), before - 1);
  EXPECT_EQ(ManagerManager->FList->IndexOf(second), before - 2);
  for (int32_t i = 0; i < ManagerManager->FList->GetCount(); ++i)
    EXPECT_NE(reinterpret_cast<uintptr_t>(ManagerManager->FList->GetItem(i)), firstAddress);
  delete survivor;

  {
    TManager stranger("stranger");
    ManagerManager->FList->Remove(&stranger);
    trace.Take();
    ManagerManager->Remove(&stranger);
    EXPECT_EQ(trace.Take().back(),
              "lUtils_Unit : TManagerManager.Remove : trying to remove a truc that is not in the "
              "list");
    EXPECT_EQ(ManagerManager->FList->GetCount(), before - 1);
  }
  // Its destruction reports the same error and still completes.
  EXPECT_EQ(
      trace.Take().back(),
      "lUtils_Unit : TManagerManager.Remove : trying to remove a truc that is not in the list");
  delete second;
}

TEST(RandomGenerator, StaysInRange) {
  bool seen[25] = {};
  for (int i = 0; i < 5000; ++i) {
    const int32_t r = Random(25);
    ASSERT_TRUE(r >= 0 && r < 25);
    seen[r] = true;
  }
  for (bool s : seen) EXPECT_TRUE(s);
  EXPECT_EQ(Random(0), 0);
}

}  // namespace
