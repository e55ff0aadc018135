# cmake -DBINARY=path -P check_headless.cmake: fails when the program loads Qt Gui or Widgets.
# It must load Qt Network, so that an empty or failed ldd cannot pass.
execute_process(COMMAND ldd ${BINARY} OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd ${BINARY} failed (${rc})")
endif()
if(NOT libs MATCHES "libQt6Network")
  message(FATAL_ERROR "${BINARY} does not load Qt Network:\n${libs}")
endif()
if(libs MATCHES "libQt6(Gui|Widgets|OpenGL)")
  message(FATAL_ERROR "${BINARY} loads a Qt Gui library:\n${libs}")
endif()
message(STATUS "${BINARY}: Qt Core and Network only")
