# The dongle link: the termios serial layer over a pseudo-terminal, and Usbd
# against the simulated dongles and units.
ravix_add_test(tst_ttyserialdevice SOURCES tst_ttyserialdevice.cpp LIBS ravix_usbd)
ravix_add_test(tst_usbd_discovery SOURCES tst_usbd_discovery.cpp tst_usbd_bench.h
  LIBS ravix_usbd ravixsim)
ravix_add_test(tst_usbd_requests SOURCES tst_usbd_requests.cpp tst_usbd_bench.h
  LIBS ravix_usbd ravixsim)
ravix_add_test(tst_usbd_dmx SOURCES tst_usbd_dmx.cpp tst_usbd_bench.h LIBS ravix_usbd ravixsim)
ravix_add_test(tst_usbd_packets SOURCES tst_usbd_packets.cpp tst_usbd_bench.h
  LIBS ravix_usbd ravixsim)
ravix_add_test(tst_usbd_serial SOURCES tst_usbd_serial.cpp tst_usbd_bench.h
  LIBS ravix_usbd ravixsim)
ravix_add_test(tst_usbd_ptydongle SOURCES tst_usbd_ptydongle.cpp tst_usbd_bench.h
  LIBS ravix_usbd ravixsim)
ravix_add_test(tst_debugline SOURCES tst_debugline.cpp LIBS ravix_usbd)
# A dongle whose firmware hangs: reported once, the unit let go, taken back after a replug.
ravix_add_test(tst_usbd_answering SOURCES tst_usbd_answering.cpp tst_usbd_bench.h
  LIBS ravix_usbd ravixsim)
