# Cross-build for 64-bit Windows with Debian's mingw-w64 compilers. The posix-threads variants
# give std::thread and std::mutex, which Qt and GoogleTest need.
#
# ORVADO_MINGW_PREFIX: the prefix that scripts/setup-windows-deps filled with the Windows Qt,
# PCRE2 and GoogleTest (its path is printed by that script).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

# Variables read by try_compile projects too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVADO_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
if(ORVADO_MINGW_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${ORVADO_MINGW_PREFIX})
  set(ENV{PKG_CONFIG_LIBDIR} ${ORVADO_MINGW_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
# Programs run on this machine; libraries, headers and packages come from the Windows prefixes.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under wine (scripts/wine-run sets up the prefix and the DLL path), told
# where the Windows Qt is so that it need not ask scripts/setup-windows-deps each time.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  get_filename_component(_orvado_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_orvado_root}/scripts/wine-run)
  if(ORVADO_MINGW_PREFIX)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env ORVADO_MINGW_PREFIX=${ORVADO_MINGW_PREFIX} ${_orvado_root}/scripts/wine-run)
  endif()
endif()
