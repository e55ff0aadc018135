// The start-up question about a journal left by an earlier session must never open a real box
// in a test: a test that expects it installs its own answer; any other is a failure.
#include <gtest/gtest.h>

#include "Orvado_journal.h"
#include "Orvado_unit.h"

namespace {

class TNoRecoveryQuestion : public ::testing::Environment {
 public:
  void SetUp() override {
    SetRecoveryQuestion([](QWidget*, const TJournalContent& AWork) {
      ADD_FAILURE() << "unexpected question about a journal of " << AWork.RowsWithText()
                    << " line(s) left in the test's folder";
      return false;
    });
  }
  void TearDown() override { SetRecoveryQuestion(nullptr); }
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new TNoRecoveryQuestion);

}  // namespace
