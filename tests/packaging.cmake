# Linux desktop integration: the dongle rules and the Debian package.
set(RAVIX_PACKAGING_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(RAVIX_DONGLE_RULES ${CMAKE_SOURCE_DIR}/packaging/udev/60-ravix-dongle.rules)

add_test(NAME packaging_udev_rules
  COMMAND ${RAVIX_PACKAGING_TESTS}/check_udev_rules.sh ${RAVIX_DONGLE_RULES})
add_test(NAME packaging_udev_rules_rejects
  COMMAND ${RAVIX_PACKAGING_TESTS}/check_udev_rules_rejects.sh
          ${RAVIX_PACKAGING_TESTS}/check_udev_rules.sh ${RAVIX_DONGLE_RULES})

# Needs the built program; skipped (77) only where dpkg-deb is missing.
add_test(NAME packaging_deb
  COMMAND ${RAVIX_PACKAGING_TESTS}/check_package.sh ${CMAKE_BINARY_DIR} ${CMAKE_CPACK_COMMAND}
          $<TARGET_EXISTS:ravix-dongle-sim>)
set_tests_properties(packaging_udev_rules packaging_udev_rules_rejects packaging_deb
  PROPERTIES TIMEOUT 60)
set_tests_properties(packaging_deb PROPERTIES SKIP_RETURN_CODE 77)

# ravix-cli's bash completion offers the commands, options and files.
add_test(NAME packaging_cli_completion
  COMMAND ${RAVIX_PACKAGING_TESTS}/check_cli_completion.sh
          ${CMAKE_SOURCE_DIR}/packaging/bash-completion/ravix-cli)
set_tests_properties(packaging_cli_completion PROPERTIES TIMEOUT 60)
