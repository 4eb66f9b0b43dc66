# Installation layout.
#
# `cmake --install` puts the programs, their manual pages, the dongle rules,
# the desktop entry, the AppStream metadata, the icons, the bash completion,
# the sample firmware package and the documentation where Linux desktops and
# Debian look for them. The Debian packages (debian/) split the same files
# into ravix-cli, ravix-configurator, ravix-common and ravix-tools.

include(GNUInstallDirs)

set(RAVIX_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# udev reads rules from <prefix>/lib/udev/rules.d for both /usr and /usr/local,
# whatever the library directory of the architecture is called. The Debian
# packages install the rules with dh_installudev instead.
set(RAVIX_UDEV_RULES_DIR lib/udev/rules.d)
set(RAVIX_ICON_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
# Data the programs read (the sample package); never the documentation folder.
set(RAVIX_DATA_DIR ${CMAKE_INSTALL_DATADIR}/ravix)
set(RAVIX_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/ravix-common)

install(TARGETS ravix-configurator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${RAVIX_PACKAGING_DIR}/udev/60-ravix-dongle.rules DESTINATION ${RAVIX_UDEV_RULES_DIR})
install(FILES ${RAVIX_PACKAGING_DIR}/ravix-configurator.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${RAVIX_PACKAGING_DIR}/ravix-configurator.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${RAVIX_PACKAGING_DIR}/icons/ravix-configurator.png
  DESTINATION ${RAVIX_ICON_DIR}/256x256/apps)
install(FILES ${RAVIX_PACKAGING_DIR}/icons/ravix-configurator.svg
  DESTINATION ${RAVIX_ICON_DIR}/scalable/apps)
# The window's own symbol, for the small sizes of menus and task bars.
install(FILES ${CMAKE_SOURCE_DIR}/resources/images/symbol.png
  DESTINATION ${RAVIX_ICON_DIR}/32x32/apps RENAME ravix-configurator.png)

# The formats the programs read and write, shared by the window and ravix-cli.
install(FILES ${CMAKE_SOURCE_DIR}/docs/profile-format.md ${CMAKE_SOURCE_DIR}/docs/info-json.md
  ${CMAKE_SOURCE_DIR}/docs/ravix-cli-info.schema.json DESTINATION ${RAVIX_DOC_DIR})
install(FILES ${RAVIX_PACKAGING_DIR}/README-install.md
  DESTINATION ${RAVIX_DOC_DIR})

# A manual page for every installed program; Debian's dh_installman and
# `cmake --install` alike take the sources as they are.
install(FILES ${RAVIX_PACKAGING_DIR}/man/ravix-cli.1 ${RAVIX_PACKAGING_DIR}/man/ravix-configurator.1
  ${RAVIX_PACKAGING_DIR}/man/ravix-dongle-sim.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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
