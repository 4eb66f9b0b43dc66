# The window bench shared by every window test: the window, the dongle link
# and the simulated hardware on one virtual clock. The recording prompt it
# uses is declared with the window's own tests (ui.cmake).
add_library(ravix_window_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/windowbench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windowbench.h)
target_include_directories(ravix_window_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(ravix_window_test_support PUBLIC ravix_ui ravixsim ravix_recordingprompt)
