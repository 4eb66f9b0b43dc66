# Profiles in the window, shared with ravix-cli, and the firmware package summary.
ravix_add_test(tst_packagesummary SOURCES tst_packagesummary.cpp LIBS ravix_firmware ravixsim)
ravix_add_test(tst_window_profiles SOURCES tst_window_profiles.cpp tst_cli_bench.h
  LIBS ravix_window_test_support ravix_cli)
