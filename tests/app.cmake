# The application shell: start-up pieces and the log file.
ravix_add_test(tst_logsink SOURCES tst_logsink.cpp LIBS ravix_ui)
ravix_add_test(tst_app_startup SOURCES tst_app_startup.cpp LIBS ravix_ui)

# The program itself, started with the "log" keyword.
if(TARGET ravix-configurator)
  ravix_add_test(tst_app_log SOURCES tst_app_log.cpp LIBS Qt5::Core)
  target_compile_definitions(tst_app_log PRIVATE
    RAVIX_CONFIGURATOR_PATH="$<TARGET_FILE:ravix-configurator>")
  add_dependencies(tst_app_log ravix-configurator)
endif()

# Both programs' command lines, as started from a shell.
if(TARGET ravix-configurator AND EXISTS ${CMAKE_SOURCE_DIR}/cli/main.cpp)
  add_test(NAME app_command_lines
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_command_lines.sh
            $<TARGET_FILE:ravix-configurator> $<TARGET_FILE:ravix-cli>)
  set_tests_properties(app_command_lines PROPERTIES TIMEOUT 120)
endif()
