# The window against the simulated dongle and unit: connection control and
# loading a unit.
ravix_add_test(tst_window_connection SOURCES tst_window_connection.cpp
  LIBS ravix_window_test_support)
ravix_add_test(tst_window_load SOURCES tst_window_load.cpp LIBS ravix_window_test_support)
