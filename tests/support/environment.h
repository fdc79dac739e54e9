// Setting and removing environment variables in tests, on Linux and on Windows.
#pragma once

#include <cstdlib>

// Sets name to value, or removes it when value is null. Windows has _putenv_s instead of setenv;
// an empty value removes the variable there.
inline void SetEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}
