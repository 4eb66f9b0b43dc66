# Linux desktop integration: the dongle rules and the Debian package.
set(RAVIX_PACKAGING_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(RAVIX_DONGLE_RULES ${CMAKE_SOURCE_DIR}/packaging/udev/60-ravix-dongle.rules)

add_test(NAME packaging_udev_rules
  COMMAND ${RAVIX_PACKAGING_TESTS}/check_udev_rules.sh ${RAVIX_DONGLE_RULES})
add_test(NAME packaging_udev_rules_rejects
  COMMAND ${RAVIX_PACKAGING_TESTS}/check_udev_rules_rejects.sh
          ${RAVIX_PACKAGING_TESTS}/check_udev_rules.sh ${RAVIX_DONGLE_RULES})

# The Debian packages scripts/build-debs.sh made (in CI, the packaging
# stage): unpacked and checked. Skipped (77) unless RAVIX_DEB_DIR names them.
set(RAVIX_DEB_DIR "" CACHE PATH "Folder of the Debian packages for the packaging_debs test")
add_test(NAME packaging_debs
  COMMAND ${RAVIX_PACKAGING_TESTS}/check_debs.sh "${RAVIX_DEB_DIR}")
set_tests_properties(packaging_udev_rules packaging_udev_rules_rejects packaging_debs
  PROPERTIES TIMEOUT 60)
set_tests_properties(packaging_debs PROPERTIES SKIP_RETURN_CODE 77)

# ravix-cli's bash completion offers the commands, options and files.
add_test(NAME packaging_cli_completion
  COMMAND ${RAVIX_PACKAGING_TESTS}/check_cli_completion.sh
          ${CMAKE_SOURCE_DIR}/packaging/bash-completion/ravix-cli)
set_tests_properties(packaging_cli_completion PROPERTIES TIMEOUT 60)
