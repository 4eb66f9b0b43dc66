# The debug tab and batch mode: the packet table and reply dump on their own,
# and the window's debug and batch tabs against the simulated dongle and unit.
ravix_add_test(tst_debugpacket SOURCES tst_debugpacket.cpp LIBS ravix_ui)
ravix_add_test(tst_window_debug SOURCES tst_window_debug.cpp LIBS ravix_window_test_support)
