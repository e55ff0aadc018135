# Read by cpack: packages are made from a release build only. A test build has bounds-checked
# containers (and maybe sanitizers); a build without -g leaves the -dbgsym packages empty.
if(CPACK_ORVADO_TEST_BUILD OR NOT CPACK_ORVADO_BUILD_TYPE STREQUAL "RelWithDebInfo")
  message(FATAL_ERROR
    "cpack: packages come from a release build with debug information only, not from this one "
    "(build type '${CPACK_ORVADO_BUILD_TYPE}', test build: ${CPACK_ORVADO_TEST_BUILD}). Make one:\n"
    "  cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVADO_TESTS=OFF "
    "-DORVADO_BENCH=OFF\n"
    "  cmake --build build-pkg && (cd build-pkg && cpack)")
endif()
