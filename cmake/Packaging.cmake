# Installation and the Debian package: the program, the Gestion simulator and a desktop entry.
include(GNUInstallDirs)
install(TARGETS Orvado RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET gestion_simulator)
  install(TARGETS gestion_simulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/orvado.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/orvado.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvado)
set(CPACK_PACKAGE_VENDOR "Orvado")
set(CPACK_PACKAGE_CONTACT "Orvado developers <dev@orvado.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Prepares pharmacy orders from the pieces marked for teletransmission")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
