# Fault scenarios end to end: the window against a simulated dongle and unit
# that fail in the middle of a load, a store, an upload or a dongle update.
ravix_add_test(tst_faults_connection
  SOURCES tst_faults_connection.cpp tst_faults_bench.h
  LIBS ravix_window_test_support)
ravix_add_test(tst_faults_upload
  SOURCES tst_faults_upload.cpp tst_faults_bench.h
  LIBS ravix_window_test_support)
