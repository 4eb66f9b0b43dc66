# Deploy list, store and factory defaults; the support dump and device log.

# The dump's byte rules, built from the formatter's own sources.
ravix_add_test(tst_devicelog SOURCES tst_devicelog.cpp LIBS ravix_device)

# Store, factory defaults, the dump and the device log on the window bench.
ravix_add_test(tst_window_store SOURCES tst_window_store.cpp LIBS ravix_window_test_support)

# Disconnect at every step of the load, the store and the factory defaults.
ravix_add_test(tst_window_disconnect SOURCES tst_window_disconnect.cpp
  LIBS ravix_window_test_support)
