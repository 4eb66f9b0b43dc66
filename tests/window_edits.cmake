# Unstored edits: the marker and the question before they are dropped.
ravix_add_test(tst_window_edits SOURCES tst_window_edits.cpp LIBS ravix_window_test_support)
