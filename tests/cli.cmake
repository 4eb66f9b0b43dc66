# The command-line tool against the simulated dongle and units, in process on
# the virtual clock.
ravix_add_test(tst_cli_apply SOURCES tst_cli_apply.cpp tst_cli_bench.h LIBS ravix_cli)
ravix_add_test(tst_cli_commands SOURCES tst_cli_commands.cpp tst_cli_bench.h LIBS ravix_cli)
# info --json is validated against docs/ravix-cli-info.schema.json.
target_compile_definitions(tst_cli_commands PRIVATE RAVIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
ravix_add_test(tst_cli_conventions SOURCES tst_cli_conventions.cpp tst_cli_bench.h LIBS ravix_cli)
ravix_add_test(tst_cli_hardening SOURCES tst_cli_hardening.cpp tst_cli_bench.h LIBS ravix_cli)

# The built tool under signals, closed pipes and full disks, on its built-in
# simulated unit in real time.
# The tool itself is defined after the tests, so its source is what is checked.
if(EXISTS ${CMAKE_SOURCE_DIR}/cli/main.cpp AND TARGET ravix-sample-package)
  ravix_add_test(tst_cli_signals SOURCES tst_cli_signals.cpp tst_cli_bench.h LIBS ravix_cli)
  target_compile_definitions(tst_cli_signals PRIVATE
    RAVIX_CLI_PATH="$<TARGET_FILE:ravix-cli>"
    RAVIX_SAMPLE_PACKAGE_PATH="${RAVIX_SAMPLE_PACKAGE}")
  add_dependencies(tst_cli_signals ravix-cli ravix-sample-package)
  set_tests_properties(tst_cli_signals PROPERTIES TIMEOUT 120)
endif()
