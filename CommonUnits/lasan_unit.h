// Whether the address sanitizer is built in, and its poisoning of memory that the program
// hands out itself (no-ops without the sanitizer).
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVADO_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ORVADO_ASAN)
#define ORVADO_ASAN 1
#endif

#if defined(ORVADO_ASAN)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif
