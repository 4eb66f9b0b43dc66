# The simulated hardware's own wire rules: unit replies, the unit's bootloader,
# the package builder and the dongle carriages.
ravix_add_test(tst_sim_unit SOURCES tst_sim_unit.cpp LIBS ravixsim)
ravix_add_test(tst_sim_bootloader SOURCES tst_sim_bootloader.cpp LIBS ravixsim)
ravix_add_test(tst_sim_dongle SOURCES tst_sim_dongle.cpp LIBS ravixsim)
# The modelled USB-serial line, and the link over it on the virtual clock.
ravix_add_test(tst_sim_serialline SOURCES tst_sim_serialline.cpp tst_usbd_bench.h
  LIBS ravix_usbd ravixsim)
