# The simulated hardware's own wire rules: unit replies, the unit's bootloader,
# the package builder and the dongle carriages.
ravix_add_test(tst_sim_unit SOURCES tst_sim_unit.cpp LIBS ravixsim)
ravix_add_test(tst_sim_bootloader SOURCES tst_sim_bootloader.cpp LIBS ravixsim)
ravix_add_test(tst_sim_dongle SOURCES tst_sim_dongle.cpp LIBS ravixsim)
