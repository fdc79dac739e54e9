// Shared by the tests of the kernel sets: the sets to compare with the reference, the byte orders
// and frame layouts they are compared on, a description of the first place where two results
// differ, and a set forced by CHROMAKEY_KERNELS.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "keying/kernel_set.h"
#include "keying/pixel_order.h"
#include "tests/support/environment.h"
#include "tests/support/frame.h"

// Every set this processor runs except the reference itself.
inline std::vector<const KernelSet*> FastKernelSets() {
    std::vector<const KernelSet*> sets;
    for (const KernelSet* set : AvailableKernelSets())
        if (set != &kScalarKernels) sets.push_back(set);
    return sets;
}

// The byte orders of the pixels. A test's BGRA frame is keyed in RGBA with red and blue exchanged,
// so that both orders see the same colours.
struct OrderCase {
    const char* name;
    PixelOrder order;
};
inline constexpr OrderCase kPixelOrders[] = {
    {"BGRA", PixelOrder::kBgra},
    {"RGBA", PixelOrder::kRgba},
};

// Row layouts: padding bytes after each row's pixels, and rows stored last first (negative
// rowBytes).
struct Layout {
    const char* name;
    std::int32_t padding;
    bool bottomUp;
};
inline constexpr Layout kLayouts[] = {
    {"packed rows", 0, false},
    {"padded rows", 12, false},
    {"bottom-up rows", 0, true},
    {"bottom-up padded rows", 7, true},
};

// Sets CHROMAKEY_KERNELS for the life of the object (removes it for null), and puts the old value
// back.
class ForcedKernels {
  public:
    explicit ForcedKernels(const char* value) {
        if (const char* old = std::getenv(kKernelsEnvironmentVariable)) old_ = old, hadOld_ = true;
        SetEnvironment(kKernelsEnvironmentVariable, value);
    }
    ~ForcedKernels() {
        SetEnvironment(kKernelsEnvironmentVariable, hadOld_ ? old_.c_str() : nullptr);
    }
    ForcedKernels(const ForcedKernels&) = delete;
    ForcedKernels& operator=(const ForcedKernels&) = delete;

  private:
    std::string old_;
    bool hadOld_ = false;
};

inline std::string Describe(const std::uint8_t* px) {
    std::ostringstream s;
    s << "(" << int(px[0]) << ", " << int(px[1]) << ", " << int(px[2]) << ", " << int(px[3]) << ")";
    return s.str();
}

// Compares two frames of one geometry (rowBytes may be negative; only the pixels of each row are
// compared). Returns "" when they are equal, otherwise the first differing pixel with its input.
inline std::string FirstPixelDifference(const std::uint8_t* in, const std::uint8_t* want,
                                        const std::uint8_t* got, std::int32_t rowBytes,
                                        std::int32_t width, std::int32_t height,
                                        const char* gotName) {
    for (std::int32_t y = 0; y < height; ++y) {
        const std::ptrdiff_t row = std::ptrdiff_t{y} * rowBytes;
        if (std::memcmp(want + row, got + row, 4 * std::size_t(width)) == 0) continue;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::ptrdiff_t at = row + 4 * std::ptrdiff_t{x};
            if (std::memcmp(want + at, got + at, 4) == 0) continue;
            std::ostringstream s;
            s << "pixel (" << x << ", " << y << "): input " << Describe(in + at) << ", scalar "
              << Describe(want + at) << ", " << gotName << " " << Describe(got + at);
            return s.str();
        }
    }
    return "";
}

// The same for edge masks (width * height bytes with no gap).
inline std::string FirstEdgeMaskDifference(const std::vector<std::uint8_t>& want,
                                           const std::vector<std::uint8_t>& got, std::int32_t width,
                                           const char* gotName) {
    for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
        if (want[i] == got[i]) continue;
        std::ostringstream s;
        s << "edge mask (" << i % std::size_t(width) << ", " << i / std::size_t(width)
          << "): scalar " << int(want[i]) << ", " << gotName << " " << int(got[i]);
        return s.str();
    }
    return want.size() == got.size() ? "" : "edge mask sizes differ";
}
