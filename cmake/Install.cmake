# What `cmake --install` puts under the prefix, and the Debian package that
# `cpack -G DEB` makes of it: the programs, the tools, the desktop entries,
# the scene types and the icons.
include(GNUInstallDirs)

foreach(program player calc kestrix kestrix-recorder camsim camprobe titlesim scenetool camview)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

set(kx_packaging ${PROJECT_SOURCE_DIR}/packaging)
install(FILES ${kx_packaging}/kestrix-calc.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${kx_packaging}/kestrix-player.svg ${kx_packaging}/kestrix-calc.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Help pages and camera templates, found by the programs in ../share/kestrix.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/help DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrix)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/workspace/templates/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrix/Templates)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/demo/workspace DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrix/demo)

# The player's desktop entry and scene types come from the player itself, so
# the installed files are the ones it registers for a user.
if(TARGET player)
  set(kx_generated ${CMAKE_BINARY_DIR}/packaging)
  add_custom_command(
    OUTPUT ${kx_generated}/kestrix-player.desktop ${kx_generated}/kestrix-player.xml
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kx_generated}
    COMMAND player --desktop-entry > ${kx_generated}/kestrix-player.desktop
    COMMAND player --mime-types > ${kx_generated}/kestrix-player.xml
    DEPENDS player
    COMMENT "Player desktop entry and scene types")
  add_custom_target(kx_player_packaging ALL
    DEPENDS ${kx_generated}/kestrix-player.desktop ${kx_generated}/kestrix-player.xml)
  install(FILES ${kx_generated}/kestrix-player.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${kx_generated}/kestrix-player.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
endif()

set(CPACK_PACKAGE_NAME kestrix)
set(CPACK_PACKAGE_VENDOR "Talvane")
set(CPACK_PACKAGE_CONTACT "Kestrix developers <kestrix@talvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Video surveillance suite for network cameras: recorder, archive player, calculator")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The desktop tools the player calls to register its scene types for a user.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, shared-mime-info, desktop-file-utils")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
