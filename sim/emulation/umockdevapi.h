#pragma once

// umockdev's API. GLib's headers use "signals" as a name, which Qt defines as
// a keyword; it is hidden from them.
#pragma push_macro("signals")
#undef signals
#include <umockdev.h>
#pragma pop_macro("signals")
