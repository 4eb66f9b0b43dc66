# The operating system's paths below the dongle link's seams (libusb 0.1, the
# udev discovery, the tty layer) on umockdev device emulation, with the
# simulated dongles as the far ends and ravix-cli run in the test bed. Real
# time, so run alone. The test driver preloads the test bed's library itself;
# the AddressSanitizer build skips it (exit 77).
if(NOT TARGET ravixsim_emulation)
  message(FATAL_ERROR "umockdev-1.0 not found: run scripts/setup.sh")
endif()
ravix_add_test(tst_emulated_dongles SOURCES tst_emulated_dongles.cpp LIBS ravixsim_emulation)
target_compile_definitions(tst_emulated_dongles PRIVATE
  RAVIX_CLI_PATH="$<TARGET_FILE:ravix-cli>"
  RAVIX_USB_DONGLE_SIM_PATH="$<TARGET_FILE:ravix-usb-dongle-sim>")
add_dependencies(tst_emulated_dongles ravix-cli ravix-usb-dongle-sim)
set_tests_properties(tst_emulated_dongles PROPERTIES
  TIMEOUT 300 RUN_SERIAL TRUE SKIP_RETURN_CODE 77 LABELS e2e)
