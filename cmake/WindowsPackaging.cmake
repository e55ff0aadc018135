# What the Windows deliverables hold, staged by `cmake --install --component` from a release
# build; scripts/build-windows makes the zip and the installer (packaging/windows/orvado.nsi)
# from the staged folders.
#   program    Orvado.exe, the DLLs it loads, Qt's Windows platform and style plugins, the notes
#   simulator  gestion_simulator.exe and the demo pieces (its DLLs are among the program's)
#   examples   example settings and the demo reference tables, laid out as a working folder
include(${CMAKE_CURRENT_LIST_DIR}/WindowsDlls.cmake)

set(ORVADO_WIN_SRC ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows)
set(ORVADO_WIN_OUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/windows)
# Text files for Windows end their lines with CR LF (older Notepad shows LF files as one line).
configure_file(${ORVADO_WIN_SRC}/LISEZMOI.txt.in ${ORVADO_WIN_OUT}/LISEZMOI.txt @ONLY
               NEWLINE_STYLE CRLF)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/Parametres.ini
               ${ORVADO_WIN_OUT}/Parametres.ini @ONLY NEWLINE_STYLE CRLF)

# ---------------------------------------------------------------- program
install(TARGETS Orvado RUNTIME DESTINATION . COMPONENT program)
# Qt looks for its plugins in these folders next to the program.
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsIntegrationPlugin
        LIBRARY DESTINATION platforms COMPONENT program)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsVistaStylePlugin
        LIBRARY DESTINATION styles COMPONENT program)
install(FILES ${ORVADO_WIN_OUT}/LISEZMOI.txt DESTINATION . COMPONENT program)

# The DLLs that the installed program and plugins import, and theirs in turn; nothing else.
list(JOIN ORVADO_WINDOWS_DLL_DIRS "|" _orvado_dll_dirs)
install(CODE "
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsDlls.cmake)
  string(REPLACE \"|\" \";\" dirs \"${_orvado_dll_dirs}\")
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  orvado_windows_dlls(dlls \"${CMAKE_OBJDUMP}\" \"\${dirs}\" \"\${root}/$<TARGET_FILE_NAME:Orvado>\"
                      \"\${root}/platforms/$<TARGET_FILE_NAME:Qt6::QWindowsIntegrationPlugin>\"
                      \"\${root}/styles/$<TARGET_FILE_NAME:Qt6::QWindowsVistaStylePlugin>\")
  file(INSTALL \${dlls} DESTINATION \"\${root}\")
  # --strip strips what this project built; the Qt and mingw DLLs carry symbols too.
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(dll \${dlls})
      get_filename_component(name \"\${dll}\" NAME)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${root}/\${name}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
" COMPONENT program)

# ---------------------------------------------------------------- simulator
install(TARGETS gestion_simulator RUNTIME DESTINATION . COMPONENT simulator)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/demo/Data/pieces.txt DESTINATION exemples
        COMPONENT simulator)

# ---------------------------------------------------------------- examples
install(FILES ${ORVADO_WIN_OUT}/Parametres.ini ${ORVADO_EXAMPLE_TABLES}
        DESTINATION Data COMPONENT examples)
install(DIRECTORY DESTINATION Data/Commande COMPONENT examples)
install(DIRECTORY DESTINATION Data/Historique COMPONENT examples)
