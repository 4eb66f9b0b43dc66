# Firmware updates from the window: the unit upload control and the dongle
# update with the avrdude programmer.
ravix_add_test(tst_avrdudecommand
  SOURCES tst_avrdudecommand.cpp tst_avrdude_standin.h
  LIBS ravix_firmware)
ravix_add_test(tst_window_update SOURCES tst_window_update.cpp
  LIBS ravix_window_test_support)
ravix_add_test(tst_dongleupdate SOURCES tst_dongleupdate.cpp tst_avrdude_standin.h
  LIBS ravix_window_test_support)
# Quit, closing and the quit signals while a device is written.
ravix_add_test(tst_window_quit SOURCES tst_window_quit.cpp LIBS ravix_window_test_support)
