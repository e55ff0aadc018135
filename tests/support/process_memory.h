// What the test process holds in memory, for the flood tests' bounds.
#pragma once

#include <cstdint>
#include <cstdio>

// Built with the address sanitizer: GCC says so with a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif
#if defined(UNDER_ASAN)
#include <sanitizer/allocator_interface.h>
#elif defined(_WIN32)
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>
#endif

// What the process holds. Under ASan, resident memory mostly measures the sanitizer (shadow
// memory, its quarantine of freed blocks): the heap bytes in use are the meaningful figure.
inline int64_t MemoryInUse() {
#if defined(UNDER_ASAN)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#elif defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters{};
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return static_cast<int64_t>(counters.WorkingSetSize);
#else
  long pages = 0;
  long resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return read == 2 ? static_cast<int64_t>(resident) * 4096 : -1;
#endif
}
