// The frei0r 1.2 plug-in API, from Debian's frei0r-plugins-dev. Its header declares the
// functions without C linkage of their own, and a host finds them by their C names. They are
// the plug-in's exports, so they keep the default visibility that the build takes from
// everything else.
#pragma once

#pragma GCC visibility push(default)
extern "C" {
#include <frei0r.h>
}
#pragma GCC visibility pop
