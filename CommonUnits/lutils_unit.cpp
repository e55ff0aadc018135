/*
 * Keeps a registry of named managers, turns floats into text and draws the program's random
 * integers. A manager enters itself in the registry when built and takes itself out when
 * destroyed, after freeing the objects in its own list. The random functions share one generator,
 * reseeded as the unit initialises.
 */
#include "lutils_unit.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

#include "ltrace_unit.h"
#include "ltypes_unit.h"

TManagerManager* ManagerManager = nullptr;
char DecimalSeparator = '.';

TManager::TManager(const std::string& AName) : FList(new TMyList("")), FName(AName) {
  // The first manager built creates the registry, so no setup call has to come before it.
  if (ManagerManager == nullptr) ManagerManager = new TManagerManager();
  ManagerManager->Add(this);
}

TManager::~TManager() {
  FList->ClearAndFreeEachObject();
  delete FList;
  FList = nullptr;
  if (ManagerManager != nullptr) ManagerManager->Remove(this);
}

TManagerManager::TManagerManager() : FList(new TMyList("")) {}

TManagerManager::~TManagerManager() {
  // The registry references managers, it does not own them.
  while (FList->GetCount() > 0) FList->Delete(FList->GetCount() - 1);
  delete FList;
}

void TManagerManager::Add(TManager* ATruc) {
  if (FList == nullptr) {
    M->Error("TManagerManager.Add: fList is nil");
    return;
  }
  FList->Add(ATruc);
}

void TManagerManager::Remove(TManager* ATruc) {
  if (FList == nullptr || FList->IndexOf(ATruc) == -1) {
    M->Error(
        "lUtils_Unit : TManagerManager.Remove : trying to remove a truc that is not in the list");
    return;
  }
  FList->Remove(ATruc);
}

// The bounds may come in either order and both count as inside: 5 lies between 9 and 1.
bool ComprisEntre(int32_t Val, int32_t TheMin, int32_t TheMax) {
  return Min(TheMin, TheMax) <= Val && Max(TheMin, TheMax) >= Val;
}

int32_t Max(int32_t A, int32_t B) {
  return A >= B ? A : B;
}
int64_t Max(int64_t A, int64_t B) {
  return A >= B ? A : B;
}
int32_t Min(int32_t A, int32_t B) {
  return A >= B ? B : A;
}
int64_t Min(int64_t A, int64_t B) {
  return A >= B ? B : A;
}

std::string FloatToStr(double AValue) {
  if (std::isnan(AValue)) return "Nan";
  if (std::isinf(AValue)) return AValue > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Fifteen digits hide binary rounding noise: 0.1 + 0.2 gives "0.3".
  std::snprintf(buf, sizeof buf, "%.15g", AValue);
  std::string s(buf);
  // "%g" writes "1e+20" / "1e-07"; the general form is "1E20" / "1E-7".
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.') {
      out += DecimalSeparator;
    } else if (c == 'e') {
      out += 'E';
      size_t j = i + 1;
      if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
        if (s[j] == '-') out += '-';
        ++j;
      }
      while (j + 1 < s.size() && s[j] == '0') ++j;
      // The zero skip stops before the last digit, so "1e-07" leaves "7" to follow "1E-".
      out.append(s, j, std::string::npos);
      break;
    } else {
      out += c;
    }
  }
  // Negative zero prints as "-0".
  if (out == "-0") out = "0";
  return out;
}

namespace {
// A local static is built on first call, so Randomize can use it during static initialisation.
std::mt19937& Generator() {
  static std::mt19937 gen(12345u);
  return gen;
}
}  // namespace

void Randomize() {
  std::random_device rd;
  auto now =
      static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  std::seed_seq seq{rd(), rd(), static_cast<unsigned>(now), static_cast<unsigned>(now >> 32)};
  Generator().seed(seq);
}

int32_t Random(int32_t ARange) {
  // An empty range would put the distribution's upper bound below its lower one, which is
  // undefined.
  if (ARange <= 0) return 0;
  std::uniform_int_distribution<int32_t> dist(0, ARange - 1);
  return dist(Generator());
}

namespace {
// Unit initialisation: every run draws other identifiers.
const bool CONST_RANDOMIZED = (Randomize(), true);
}  // namespace
