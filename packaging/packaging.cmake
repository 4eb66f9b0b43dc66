# Installation layout and the Debian package.
#
# `cmake --install` puts the program, the dongle rules, the desktop entry, the
# icons and a short guide where Linux desktops look for them; `cpack` (or the
# "package" target) wraps the same files into a Debian package.

include(GNUInstallDirs)

set(RAVIX_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# udev reads rules from <prefix>/lib/udev/rules.d for both /usr and /usr/local,
# whatever the library directory of the architecture is called.
set(RAVIX_UDEV_RULES_DIR lib/udev/rules.d)
set(RAVIX_ICON_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

install(TARGETS ravix-configurator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${RAVIX_PACKAGING_DIR}/udev/60-ravix-dongle.rules DESTINATION ${RAVIX_UDEV_RULES_DIR})
install(FILES ${RAVIX_PACKAGING_DIR}/ravix-configurator.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${RAVIX_PACKAGING_DIR}/icons/ravix-configurator.png
  DESTINATION ${RAVIX_ICON_DIR}/256x256/apps)
# The window's own symbol, for the small sizes of menus and task bars.
install(FILES ${CMAKE_SOURCE_DIR}/resources/images/symbol.png
  DESTINATION ${RAVIX_ICON_DIR}/32x32/apps RENAME ravix-configurator.png)
install(FILES ${RAVIX_PACKAGING_DIR}/README-install.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ravix-configurator RENAME README.md)

# The command-line tool's manual page, compressed at build time as Debian
# keeps manual pages, and its bash completion.
set(RAVIX_CLI_MANUAL ${RAVIX_PACKAGING_DIR}/man/ravix-cli.1)
find_program(RAVIX_GZIP gzip)
mark_as_advanced(RAVIX_GZIP)
if(RAVIX_GZIP)
  set(RAVIX_CLI_MANUAL_GZ ${CMAKE_BINARY_DIR}/ravix-cli.1.gz)
  add_custom_command(OUTPUT ${RAVIX_CLI_MANUAL_GZ}
    COMMAND ${RAVIX_GZIP} -9 -n -c ${RAVIX_CLI_MANUAL} > ${RAVIX_CLI_MANUAL_GZ}
    DEPENDS ${RAVIX_CLI_MANUAL} VERBATIM)
  add_custom_target(ravix-cli-manual ALL DEPENDS ${RAVIX_CLI_MANUAL_GZ})
  set(RAVIX_CLI_MANUAL_INSTALLED ${RAVIX_CLI_MANUAL_GZ})
else()
  set(RAVIX_CLI_MANUAL_INSTALLED ${RAVIX_CLI_MANUAL})
endif()
install(FILES ${RAVIX_CLI_MANUAL_INSTALLED} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${RAVIX_PACKAGING_DIR}/bash-completion/ravix-cli
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The pseudo-terminal dongle and the command-line tool may be defined anywhere
# in the project, also after this file is read, so their rules are added once
# the top-level directory is done.
function(ravix_install_dongle_sim)
  if(TARGET ravix-dongle-sim)
    install(TARGETS ravix-dongle-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  if(TARGET ravix-cli)
    install(TARGETS ravix-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()
if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.19)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ravix_install_dongle_sim)
else()
  ravix_install_dongle_sim()
endif()

# The Debian package.
set(RAVIX_PACKAGE_MAINTAINER "Ravix Configurator maintainers <maintainers@ravix.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ravix-configurator)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Ravix)
set(CPACK_PACKAGE_CONTACT ${RAVIX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration and firmware tool for Ravix wireless DMX transceivers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${RAVIX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description; CPack puts the summary line in front and indents it.
set(CPACK_PACKAGE_DESCRIPTION
  "The Ravix Configurator talks through a Ravix USB dongle to Ravix wireless
DMX512/RDM transceiver units: it reads their identity and settings, changes
and stores them, and updates the units' firmware and the dongle's own.

The package's udev rules let the logged-in user (and the groups plugdev and
dialout) use the three dongle generations without root.")
# The dongle's own firmware is written with avrdude; the program works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS avrdude)

# CPack finds the programs to scan with `file` and scans them with dpkg-shlibdeps.
find_program(RAVIX_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(RAVIX_FILE_COMMAND file)
mark_as_advanced(RAVIX_DPKG_SHLIBDEPS RAVIX_FILE_COMMAND)
if(RAVIX_DPKG_SHLIBDEPS AND RAVIX_FILE_COMMAND)
  # The libraries the program really links, with the versions it was built against.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt5core5a (>= 5.15), libqt5gui5 (>= 5.15), libqt5widgets5 (>= 5.15), libqt5serialport5 (>= 5.15), libusb-0.1-4")
endif()

# Reloads the udev rules for dongles already plugged in.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${RAVIX_PACKAGING_DIR}/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
