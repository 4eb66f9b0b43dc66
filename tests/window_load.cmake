# The window against the simulated dongle and unit: connection control and
# loading a unit.
ravix_add_test(tst_window_connection SOURCES tst_window_connection.cpp
  LIBS ravix_window_test_support)
ravix_add_test(tst_window_load SOURCES tst_window_load.cpp LIBS ravix_window_test_support)
# The window's event loop while it talks to the dongle: a slow query, Cancel
# during a load, refused second starts.
ravix_add_test(tst_window_alive SOURCES tst_window_alive.cpp LIBS ravix_window_test_support)
