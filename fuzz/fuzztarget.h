#pragma once

// What the three libFuzzer targets share: a quiet log, and an input that
// breaks an invariant ends the process like a crash, so libFuzzer keeps it.

#include "fuzz/fuzzentry.h"

#include <cstdio>
#include <cstdlib>

using FuzzEntryFunction = QString (*)(const uint8_t *data, size_t size);

inline int fuzzOneInput(
    const char *target, FuzzEntryFunction entry, const uint8_t *data, size_t size)
{
    const QString failure = entry(data, size);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", target, qPrintable(failure));
        std::abort();
    }
    return 0;
}
