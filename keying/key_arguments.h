// The keying kernels' argument list as one typed record, and the three kernels by name. The
// kernels of every set take the reference's arguments (kernels.h) in the reference's order; the
// code that calls them, lists them in a kernel set or defines fast ones goes through the record
// and the types below, so that the list is written out only by the record and by CallKernel.
#pragma once

#include <cstdint>
#include <type_traits>

#include "keying/engine.h"
#include "keying/kernels.h"
#include "keying/key_params.h"
#include "keying/pixel_order.h"
#include "setup/color_tables.h"

// The three keying kernels, by the names of their functions.
enum class KeyKernel { kKeyPlain, kKeyWithEdgeMask, kKeyMaskOnly };

inline constexpr KeyKernel kKeyKernels[] = {KeyKernel::kKeyPlain, KeyKernel::kKeyWithEdgeMask,
                                            KeyKernel::kKeyMaskOnly};

constexpr const char* KeyKernelName(KeyKernel kernel) {
    switch (kernel) {
        case KeyKernel::kKeyPlain:
            return "KeyPlain";
        case KeyKernel::kKeyWithEdgeMask:
            return "KeyWithEdgeMask";
        case KeyKernel::kKeyMaskOnly:
            return "KeyMaskOnly";
    }
    return "?";
}

// The arguments of a keying kernel, one member per argument in the kernels' order, so that a
// kernel's parameters initialise the record in the order they come. edgeMask is KeyWithEdgeMask's
// alone and stays null for the others; order is BGRA unless a caller names another.
struct KeyArguments {
    const std::uint8_t* in;
    std::uint8_t* out;
    std::int32_t rowBytes;
    std::int32_t width;
    std::int32_t height;
    PixelOrder order = PixelOrder::kBgra;
    std::int16_t keyU;
    std::int16_t keyV;
    std::int16_t blend;
    std::int16_t similarity;
    const LumaRamp& lumaRamp;
    const BlendRamp& blendRamp;
    const ColorTables& tables;
    std::uint8_t* edgeMask = nullptr;
};

// The arguments that key the frames with these settings (their keyU and keyV worked out), ramps
// and tables, and for KeyWithEdgeMask into this edge mask.
inline KeyArguments ArgumentsFor(const FramePair& frame, const KeyParams& settings,
                                 const LumaRamp& lumaRamp, const BlendRamp& blendRamp,
                                 const ColorTables& tables, std::uint8_t* edgeMask = nullptr) {
    return {.in = frame.in,
            .out = frame.out,
            .rowBytes = frame.rowBytes,
            .width = frame.width,
            .height = frame.height,
            .order = frame.order,
            .keyU = settings.keyU,
            .keyV = settings.keyV,
            .blend = settings.blend,
            .similarity = settings.similarity,
            .lumaRamp = lumaRamp,
            .blendRamp = blendRamp,
            .tables = tables,
            .edgeMask = edgeMask};
}

// The kernels' types, as the reference declares them: KeyPlain's and KeyMaskOnly's are one.
using KeyFunction = decltype(&KeyPlain);
using KeyWithEdgeMaskFunction = decltype(&KeyWithEdgeMask);
static_assert(std::is_same_v<decltype(&KeyMaskOnly), KeyFunction>);

// Calls a kernel of either type with the arguments of a record.
void CallKernel(KeyFunction kernel, const KeyArguments& arguments);
void CallKernel(KeyWithEdgeMaskFunction kernel, const KeyArguments& arguments);
