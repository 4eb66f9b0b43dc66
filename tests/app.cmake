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
