// A failed expectation in a fuzz target: say what went wrong, then abort so that libFuzzer keeps
// the input that did it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                                   \
    do {                                                             \
        if (!(condition)) {                                          \
            std::fprintf(stderr, "fuzz check failed: " __VA_ARGS__); \
            std::fputc('\n', stderr);                                \
            std::abort();                                            \
        }                                                            \
    } while (false)
