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

# The window at 100 %, 125 % and 150 % font scaling: no text cut, room to grow.
ravix_add_test(tst_window_scaling SOURCES tst_window_scaling.cpp LIBS ravix_window_test_support)
set_tests_properties(tst_window_scaling PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=96")
foreach(dpi 120 144)
  add_test(NAME tst_window_scaling_${dpi} COMMAND tst_window_scaling)
  set_tests_properties(tst_window_scaling_${dpi} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=${dpi}" TIMEOUT 300)
endforeach()

# The message panes show their newest line after every append.
ravix_add_test(tst_messagepane SOURCES tst_messagepane.cpp LIBS ravix_ui)
set_tests_properties(tst_messagepane PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
# Wrapping and scroll ranges follow the screen setting.
add_test(NAME tst_messagepane_144 COMMAND tst_messagepane)
set_tests_properties(tst_messagepane_144 PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=144")
add_test(NAME tst_messagepane_scale150 COMMAND tst_messagepane)
set_tests_properties(tst_messagepane_scale150 PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=96;QT_SCALE_FACTOR=1.5")
# Qt's own text document is not instrumented by the sanitizers: a cursor left
# dangling inside it shows only under Memcheck.
find_program(RAVIX_VALGRIND valgrind)
if(RAVIX_VALGRIND AND NOT RAVIX_SANITIZE AND NOT RAVIX_TSAN)
  add_test(NAME memcheck_messagepane
    COMMAND ${RAVIX_VALGRIND} --error-exitcode=1 --errors-for-leak-kinds=none -q
      $<TARGET_FILE:tst_messagepane>)
  set_tests_properties(memcheck_messagepane PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endif()

# The window's form for keyboard and screen-reader users, and its size on a
# 1280 x 720 screen, at 96 and 144 dpi and at a scale factor of 1.5.
ravix_add_test(tst_window_form SOURCES tst_window_form.cpp LIBS ravix_window_test_support)
set_tests_properties(tst_window_form PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=96" TIMEOUT 300)
add_test(NAME tst_window_form_144 COMMAND tst_window_form)
set_tests_properties(tst_window_form_144 PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=144" TIMEOUT 300)
add_test(NAME tst_window_form_scale150 COMMAND tst_window_form)
set_tests_properties(tst_window_form_scale150 PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=96;QT_SCALE_FACTOR=1.5" TIMEOUT 300)

# The mask editor from the keyboard, and what its cells tell a screen reader.
ravix_add_test(tst_window_masks SOURCES tst_window_masks.cpp LIBS ravix_window_test_support)
set_tests_properties(tst_window_masks PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# The window's opening size on screens with and without room for it, at 96
# and 144 dpi and at a scale factor of 1.5.
ravix_add_test(tst_window_opening SOURCES tst_window_opening.cpp LIBS ravix_window_test_support)
set_tests_properties(tst_window_opening PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=96" TIMEOUT 300)
add_test(NAME tst_window_opening_144 COMMAND tst_window_opening)
set_tests_properties(tst_window_opening_144 PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=144" TIMEOUT 300)
add_test(NAME tst_window_opening_scale150 COMMAND tst_window_opening)
set_tests_properties(tst_window_opening_scale150 PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=96;QT_SCALE_FACTOR=1.5" TIMEOUT 300)
