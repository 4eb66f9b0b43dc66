/*
 * libFuzzer target that feeds each input to the bootloader upload check, with the log silenced
 * once.
 */
#include "fuzz/fuzztarget.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEntry::silenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzzOneInput("fuzz_upload", FuzzEntry::bootloaderUpload, data, size);
}
