// Gives a global back its value when the scope ends, so that a failed assertion that leaves a
// test early cannot hand a changed global (DecimalSeparator, ...) to the next test.
#pragma once

#include <utility>

template <class T>
class TRestoreOnExit {
 public:
  explicit TRestoreOnExit(T& AGlobal) : FGlobal(AGlobal), FSaved(AGlobal) {}
  // Sets the global to AValue for the scope.
  TRestoreOnExit(T& AGlobal, T AValue) : FGlobal(AGlobal), FSaved(AGlobal) {
    FGlobal = std::move(AValue);
  }
  ~TRestoreOnExit() { FGlobal = std::move(FSaved); }
  TRestoreOnExit(const TRestoreOnExit&) = delete;
  TRestoreOnExit& operator=(const TRestoreOnExit&) = delete;

 private:
  T& FGlobal;
  T FSaved;
};
