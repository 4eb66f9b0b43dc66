# A dongle that is plugged in but cannot be opened (no permission, port held by
# another program): the link reports it once per plug-in, the window says what to do.
ravix_add_test(tst_access_message SOURCES tst_access_message.cpp tst_usbd_bench.h
  LIBS ravix_window_test_support)
