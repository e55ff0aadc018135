# Installation and the Debian packages, made by one cpack run from a release build:
#   orvado            the program, its launcher, desktop entry, icon, manual and examples
#   orvado-simulator  the Gestion simulator, a test tool
# plus their -dbgsym packages with the debug symbols that the binaries are stripped of.
include(GNUInstallDirs)

set(ORVADO_WORKDIR "/var/lib/orvado" CACHE PATH
    "Working folder of the installed program: Data/, the order folder and trace.txt live there")
if(NOT IS_ABSOLUTE "${ORVADO_WORKDIR}")
  message(FATAL_ERROR "ORVADO_WORKDIR must be an absolute path: ${ORVADO_WORKDIR}")
endif()

set(ORVADO_PKG_SRC ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(ORVADO_PKG_OUT ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(ORVADO_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/orvado)
set(ORVADO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/orvado)
set(ORVADO_SIM_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/orvado-simulator)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(ORVADO_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
# Read by the maintainer script, so a file of the package rather than of its documentation.
set(ORVADO_SETTINGS_TEMPLATE
    ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/orvado/Parametres.ini)

# The launcher finds the program next to itself, whatever the installation prefix.
file(RELATIVE_PATH ORVADO_PROGRAM_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${ORVADO_PROGRAM_DIR}/Orvado)
configure_file(${ORVADO_PKG_SRC}/orvado.in ${ORVADO_PKG_OUT}/orvado @ONLY)
configure_file(${ORVADO_PKG_SRC}/orvado.desktop.in ${ORVADO_PKG_OUT}/orvado.desktop @ONLY)
configure_file(${ORVADO_PKG_SRC}/orvado.1.in ${ORVADO_PKG_OUT}/orvado.1 @ONLY)
configure_file(${ORVADO_PKG_SRC}/debian/postinst.in ${ORVADO_PKG_OUT}/postinst @ONLY)
configure_file(${ORVADO_PKG_SRC}/debian/postrm.in ${ORVADO_PKG_OUT}/postrm @ONLY)
configure_file(${ORVADO_PKG_SRC}/debian/changelog.in ${ORVADO_PKG_OUT}/changelog.Debian @ONLY)

# Debian wants manuals and changelogs compressed, reproducibly (no name, no time stamp).
foreach(f orvado.1 changelog.Debian)
  execute_process(COMMAND gzip -9n -c ${ORVADO_PKG_OUT}/${f} OUTPUT_FILE ${ORVADO_PKG_OUT}/${f}.gz
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(COMMAND gzip -9n -c ${ORVADO_PKG_SRC}/gestion_simulator.1
                OUTPUT_FILE ${ORVADO_PKG_OUT}/gestion_simulator.1.gz COMMAND_ERROR_IS_FATAL ANY)

# ---------------------------------------------------------------- orvado
install(TARGETS Orvado RUNTIME DESTINATION ${ORVADO_PROGRAM_DIR} COMPONENT orvado)
install(PROGRAMS ${ORVADO_PKG_OUT}/orvado DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT orvado)
install(FILES ${ORVADO_PKG_OUT}/orvado.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT orvado)
install(FILES ${ORVADO_PKG_SRC}/orvado.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT orvado)
install(FILES ${ORVADO_PKG_OUT}/orvado.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT orvado)
install(FILES ${ORVADO_PKG_SRC}/Parametres.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/orvado
        COMPONENT orvado)
install(FILES ${ORVADO_PKG_SRC}/Parametres.ini ${ORVADO_EXAMPLE_TABLES}
        DESTINATION ${ORVADO_DOC_DIR}/examples COMPONENT orvado)
install(FILES ${ORVADO_PKG_SRC}/debian/copyright ${ORVADO_PKG_OUT}/changelog.Debian.gz
        DESTINATION ${ORVADO_DOC_DIR} COMPONENT orvado)
install(FILES ${ORVADO_PKG_SRC}/debian/orvado.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME orvado COMPONENT orvado)

# ---------------------------------------------------------------- orvado-simulator
if(TARGET gestion_simulator)
  install(TARGETS gestion_simulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT orvado-simulator)
  install(FILES ${ORVADO_PKG_OUT}/gestion_simulator.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT orvado-simulator)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/demo/Data/pieces.txt
          DESTINATION ${ORVADO_SIM_DOC_DIR}/examples COMPONENT orvado-simulator)
  install(FILES ${ORVADO_PKG_SRC}/debian/copyright ${ORVADO_PKG_OUT}/changelog.Debian.gz
          DESTINATION ${ORVADO_SIM_DOC_DIR} COMPONENT orvado-simulator)
  install(FILES ${ORVADO_PKG_SRC}/debian/orvado-simulator.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME orvado-simulator
          COMPONENT orvado-simulator)
endif()

# ---------------------------------------------------------------- CPack
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvado)
set(CPACK_PACKAGE_VENDOR "Orvado")
set(CPACK_PACKAGE_CONTACT "Orvado developers <dev@orvado.invalid>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL orvado)
if(TARGET gestion_simulator)
  list(APPEND CPACK_COMPONENTS_ALL orvado-simulator)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Strips the binaries and keeps their symbols in <package>-dbgsym (needs a build with -g).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/PackagingDbgsym.cmake)

set(CPACK_DEBIAN_ORVADO_PACKAGE_NAME orvado)
set(CPACK_DEBIAN_ORVADO_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_ORVADO_DESCRIPTION
    "prepares pharmacy orders from the pieces to teletransmit
Orvado asks the pharmacy's Gestion server which invoices and quotes are
waiting for teletransmission, shows their lines in an editable grid, saves
the order file that the driver program reads and asks the Gestion to unmark
the pieces.
.
The package runs Orvado in ${ORVADO_WORKDIR}, whose Data/ folder holds the
settings, the reference tables and the order folder, writable by the members
of the group orvado.")
set(CPACK_DEBIAN_ORVADO_PACKAGE_CONTROL_EXTRA ${ORVADO_PKG_OUT}/postinst ${ORVADO_PKG_OUT}/postrm)

set(CPACK_DEBIAN_ORVADO-SIMULATOR_PACKAGE_NAME orvado-simulator)
set(CPACK_DEBIAN_ORVADO-SIMULATOR_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_ORVADO-SIMULATOR_DESCRIPTION
    "stand-in for the Gestion server of Orvado, for tests
gestion_simulator answers Orvado's UDP requests from a file of piece records,
so that Orvado can be tried and tested without the pharmacy's own Gestion
server. It is a test tool, not needed to run Orvado.")

# cpack refuses a test build: its containers are bounds-checked and it may be sanitized.
set(ORVADO_TEST_BUILD OFF)
if(ORVADO_TESTS OR ORVADO_SANITIZE OR ORVADO_FUZZ)
  set(ORVADO_TEST_BUILD ON)
endif()
set(CPACK_ORVADO_TEST_BUILD ${ORVADO_TEST_BUILD})
set(CPACK_ORVADO_BUILD_TYPE ${CMAKE_BUILD_TYPE})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/PackagingCheck.cmake)

include(CPack)
