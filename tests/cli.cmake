# The command-line tool against the simulated dongle and units, in process on
# the virtual clock.
ravix_add_test(tst_cli_apply SOURCES tst_cli_apply.cpp tst_cli_bench.h LIBS ravix_cli)
ravix_add_test(tst_cli_commands SOURCES tst_cli_commands.cpp tst_cli_bench.h LIBS ravix_cli)
# info --json is validated against docs/ravix-cli-info.schema.json.
target_compile_definitions(tst_cli_commands PRIVATE RAVIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
ravix_add_test(tst_cli_conventions SOURCES tst_cli_conventions.cpp tst_cli_bench.h LIBS ravix_cli)
ravix_add_test(tst_cli_hardening SOURCES tst_cli_hardening.cpp tst_cli_bench.h LIBS ravix_cli)
