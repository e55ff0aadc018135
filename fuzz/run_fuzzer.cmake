# Runs a libFuzzer binary for SECONDS on a scratch copy of its seed corpus (the seed folder
# stays untouched: libFuzzer writes what it finds into the first folder it is given).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${FUZZER} ${WORK} ${CORPUS} -max_total_time=${SECONDS} -rss_limit_mb=4096
                        -print_final_stats=1
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${rc})")
endif()
