# The main window and the dialog seam.

# The recording prompt answers file dialogs and records message boxes for
# every window test.
add_library(ravix_recordingprompt STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/support/recordingprompt.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/recordingprompt.h)
target_include_directories(ravix_recordingprompt PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(ravix_recordingprompt PUBLIC ravix_ui)

ravix_add_test(tst_mainwindow SOURCES tst_mainwindow.cpp LIBS ravix_ui ravixsim ravix_recordingprompt)
# The window test also builds the bare form to check it as designed.
set_target_properties(tst_mainwindow PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/ui)
ravix_add_test(tst_ui_prompt SOURCES tst_ui_prompt.cpp LIBS ravix_ui ravix_recordingprompt)
