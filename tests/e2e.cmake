# End to end: the production serial layer against ravix-dongle-sim over a real
# pseudo-terminal, on the real clock. Run alone, as real-time tests are.
if(TARGET ravix-dongle-sim)
  ravix_add_test(tst_e2e_dongle SOURCES tst_e2e_dongle.cpp tst_usbd_bench.h
    LIBS ravix_device ravix_firmware ravixsim)
  target_compile_definitions(tst_e2e_dongle
    PRIVATE RAVIX_DONGLE_SIM_PATH="$<TARGET_FILE:ravix-dongle-sim>")
  add_dependencies(tst_e2e_dongle ravix-dongle-sim)
  set_tests_properties(tst_e2e_dongle PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE LABELS e2e)
endif()
