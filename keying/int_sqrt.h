#pragma once

#include <cstdint>

// The largest integer whose square does not exceed n (Newton's iteration from n / 2).
constexpr std::int32_t IntSqrt(std::int32_t n) {
    if (n <= 1) return n;
    std::int32_t x = n >> 1;
    for (;;) {
        const std::int32_t y = (n / x + x) / 2;
        if (y >= x) return x;
        x = y;
    }
}
