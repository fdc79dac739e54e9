#include "keying/key_params.h"

void BuildLumaRamp(std::int16_t threshold, std::int16_t cutoff, LumaRamp* ramp) {
    const std::int32_t t = threshold;
    const std::int32_t c = cutoff;
    RampEntry* entries = ramp->entries;
    if (t >= c) {
        // Rising: dark pixels (Y <= C) are kept, bright ones (Y >= T) removed.
        for (std::int32_t i = 0; i <= c; ++i)
            entries[i].level = 0;
        for (std::int32_t i = t; i <= 255; ++i)
            entries[i].level = 255;
        for (std::int32_t i = c + 1; i < t; ++i) {
            entries[i].level = static_cast<std::uint8_t>((i - c) * 255 / (t - c));
        }
    } else {
        // Falling: dark pixels (Y <= T) are removed, bright ones (Y >= C) kept. The stored byte
        // is the low byte of a quotient minus one, 255 - floor((i - T) * 255 / (C - T)), which
        // is not the mirror image of the rising case.
        for (std::int32_t i = 0; i <= t; ++i)
            entries[i].level = 255;
        for (std::int32_t i = c; i <= 255; ++i)
            entries[i].level = 0;
        for (std::int32_t i = t + 1; i < c; ++i) {
            entries[i].level = static_cast<std::uint8_t>((t - i) * 255 / (c - t) - 1);
        }
    }
    for (RampEntry& entry : ramp->entries) {
        entry.inverse = static_cast<std::uint8_t>(255 - entry.level);
    }
}

void BuildBlendRamp(std::int16_t blend, BlendRamp* ramp) {
    for (std::int32_t i = 0; blend > 0 && i <= blend; ++i) {
        const auto level = static_cast<std::uint8_t>(i * 255 / blend);
        ramp->entries[i] = {level, static_cast<std::uint8_t>(255 - level)};
    }
}

void ComputeKeyChroma(const ColorTables& tables, KeyParams* params) {
    params->keyU = static_cast<std::int16_t>(tables.uFromRed[params->keyRed] +
                                             tables.uFromGreen[params->keyGreen] +
                                             tables.uFromBlue[params->keyBlue]);
    params->keyV = static_cast<std::int16_t>(tables.vFromRed[params->keyRed] +
                                             tables.vFromGreen[params->keyGreen] +
                                             tables.vFromBlue[params->keyBlue]);
}
