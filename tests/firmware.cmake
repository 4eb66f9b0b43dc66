# Firmware package reader, bootloader upload and its worker thread.
ravix_add_test(tst_rfp SOURCES tst_rfp.cpp tst_rfp_records.h LIBS ravix_firmware)
ravix_add_test(tst_upload
  SOURCES tst_upload.cpp tst_rfp_records.h tst_upload_scriptedlink.h
  LIBS ravix_firmware ravixsim)
ravix_add_test(tst_serialthread
  SOURCES tst_serialthread.cpp tst_rfp_records.h tst_upload_scriptedlink.h
  LIBS ravix_firmware ravixsim)
ravix_add_test(tst_filecheck SOURCES tst_filecheck.cpp LIBS ravix_firmware ravixsim)
