# Fault scenarios end to end: the window against a simulated dongle and unit
# that fail in the middle of a load, a store, an upload or a dongle update.
ravix_add_test(tst_faults_connection
  SOURCES tst_faults_connection.cpp tst_faults_bench.h
  LIBS ravix_window_test_support)
ravix_add_test(tst_faults_upload
  SOURCES tst_faults_upload.cpp tst_faults_bench.h
  LIBS ravix_window_test_support)
ravix_add_test(tst_faults_dongleupdate
  SOURCES tst_faults_dongleupdate.cpp tst_faults_bench.h tst_avrdude_standin.h
  LIBS ravix_window_test_support)

# The long run: 200 sessions in a row on virtual time, watching open files and
# memory (and, in the sanitizer build, leaks).
ravix_add_test(tst_soak SOURCES tst_soak.cpp LIBS ravix_window_test_support)
set_tests_properties(tst_soak PROPERTIES LABELS soak)
if(RAVIX_SANITIZE)
  # Two hundred sessions with full stacks on every allocation: minutes.
  set_tests_properties(tst_soak PROPERTIES TIMEOUT 900
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=900000")
endif()

# Randomized line faults and dongle hangs under the command-line tool: no run
# may report success for a state the simulated unit does not hold (seeded;
# RAVIX_SOAK_SEED=N replays one run).
ravix_add_test(tst_soak_linefaults SOURCES tst_soak_linefaults.cpp tst_cli_bench.h LIBS ravix_cli)
set_tests_properties(tst_soak_linefaults PROPERTIES LABELS soak TIMEOUT 600)

# The same randomized line faults and dongle hangs under the window: no load
# may show, and no store confirm, a state the simulated unit does not hold.
ravix_add_test(tst_soak_window_linefaults
  SOURCES tst_soak_window_linefaults.cpp
  LIBS ravix_window_test_support)
set_tests_properties(tst_soak_window_linefaults PROPERTIES LABELS soak TIMEOUT 600)
if(RAVIX_SANITIZE)
  # Each run builds a window; under the sanitizers with full stacks on every
  # allocation a run takes seconds. Memory faults show in far fewer runs.
  set_tests_properties(tst_soak_window_linefaults PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;RAVIX_SOAK_RUNS=60")
endif()
