# End to end: the production serial layer against ravix-dongle-sim over a real
# pseudo-terminal, on the real clock. Run alone, as real-time tests are.
if(TARGET ravix-dongle-sim)
  foreach(test tst_e2e_dongle tst_e2e_linefaults)
    ravix_add_test(${test} SOURCES ${test}.cpp tst_dongle_sim_process.h tst_usbd_bench.h
      LIBS ravix_device ravix_firmware ravixsim)
    target_compile_definitions(${test}
      PRIVATE RAVIX_DONGLE_SIM_PATH="$<TARGET_FILE:ravix-dongle-sim>")
    add_dependencies(${test} ravix-dongle-sim)
    set_tests_properties(${test} PROPERTIES TIMEOUT 480 RUN_SERIAL TRUE LABELS e2e)
  endforeach()
endif()
