# The fuzz targets' seed corpus and every input that once broke them, replayed
# through the fuzzers' own entry functions in the ordinary build.
ravix_add_test(tst_fuzz_regress
  SOURCES tst_fuzz_regress.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/fuzzentry.h
    ${CMAKE_SOURCE_DIR}/fuzz/fuzzentry_log.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/fuzzentry_rfp.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/fuzzentry_replies.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/fuzzentry_upload.cpp
  LIBS ravix_device ravix_firmware ravixsim)
target_compile_definitions(tst_fuzz_regress PRIVATE RAVIX_FUZZ_DIR="${CMAKE_SOURCE_DIR}/fuzz")
