# The "simulate" keyword: the simulated dongle and unit in place of the
# hardware, its controls, and the sample firmware package the build makes.
if(TARGET ravix-sample-package)
  ravix_add_test(tst_simulate SOURCES tst_simulate.cpp
    LIBS ravix_ui ravixsim ravix_recordingprompt)
  add_dependencies(tst_simulate ravix-sample-package)
  target_compile_definitions(tst_simulate PRIVATE
    RAVIX_BUILD_DIR="${CMAKE_BINARY_DIR}"
    RAVIX_SAMPLE_PACKAGE_PATH="${RAVIX_SAMPLE_PACKAGE}")
  # One simulated session runs on the real clock.
  set_tests_properties(tst_simulate PROPERTIES TIMEOUT 60)
endif()
