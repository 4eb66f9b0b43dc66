# The window on a desktop: unstored edits, guidance in the status box.
ravix_add_test(tst_window_edits SOURCES tst_window_edits.cpp LIBS ravix_window_test_support)
ravix_add_test(tst_window_guidance SOURCES tst_window_guidance.cpp LIBS ravix_window_test_support)
