# The DLLs a Windows program loads, found as ldd finds shared libraries: the import table of the
# program (objdump -p), then that of each DLL found in DIRS, and so on. A DLL found in none of
# DIRS is the system's (KERNEL32.dll, WS2_32.dll...) and ends the walk there.
#
#   orvado_windows_dlls(OUT OBJDUMP "DIR;..." FILE...)   OUT: full paths, each once
function(orvado_windows_dlls OUT OBJDUMP DIRS)
  set(found)
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo file)
    execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${OBJDUMP} -p ${file} failed (${rc})")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
    foreach(import IN LISTS imports)
      string(REPLACE "DLL Name: " "" name "${import}")
      foreach(dir IN LISTS DIRS)
        if(EXISTS "${dir}/${name}")
          get_filename_component(path "${dir}/${name}" REALPATH)
          # list(FIND), not IN_LIST: the install scripts that run this set no policies.
          list(FIND found "${path}" known)
          if(known EQUAL -1)
            list(APPEND found "${path}")
            list(APPEND todo "${path}")
          endif()
          break()
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${OUT} "${found}" PARENT_SCOPE)
endfunction()
