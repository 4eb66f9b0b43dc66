# Unit model, command codec and the frequency mask editor.
ravix_add_test(tst_device_decode SOURCES tst_device_decode.cpp LIBS ravix_device)
ravix_add_test(tst_device_encode SOURCES tst_device_encode.cpp LIBS ravix_device)
ravix_add_test(tst_device_tables SOURCES tst_device_tables.cpp LIBS ravix_device)
# The mask editor is built from its own sources so it tests apart from the window.
ravix_add_test(tst_frequencymasktable
  SOURCES tst_frequencymasktable.cpp
    ${CMAKE_SOURCE_DIR}/ui/frequencymasktable.cpp ${CMAKE_SOURCE_DIR}/ui/frequencymasktable.h
  LIBS ravix_device Qt5::Widgets)
# Store verification against the simulated unit's replies.
ravix_add_test(tst_device_storeverify SOURCES tst_device_storeverify.cpp LIBS ravix_device ravixsim)
ravix_add_test(tst_device_deployedits SOURCES tst_device_deployedits.cpp LIBS ravix_device ravixsim)
