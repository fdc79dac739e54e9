// The stand-in host's padded frame: rows where the layout puts them, the buffer on the host's
// alignment, and a canary that tells a byte written between the rows from one written in them.
#include "host/padded_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

struct Layout {
    const char* name;
    std::int32_t width, height, stride;
    bool bottomUp;
};

constexpr Layout kLayouts[] = {
    {"packed, top-down", 5, 3, 20, false},
    {"padded, top-down", 5, 3, 29, false},
    {"padded, bottom-up", 5, 3, 29, true},
    {"packed, bottom-up", 7, 4, 28, true},
    {"one row", 3, 1, 16, false},
};

TEST(PaddedFrame, RowsLieWhereTheLayoutPutsThem) {
    for (const Layout& c : kLayouts) {
        SCOPED_TRACE(c.name);
        host::PaddedFrame frame(c.width, c.height, c.stride, c.bottomUp);
        EXPECT_EQ(frame.rowBytes(), c.bottomUp ? -c.stride : c.stride);
        for (std::int32_t y = 0; y < c.height; ++y)
            EXPECT_EQ(frame.Row(y) - frame.Row(0), std::ptrdiff_t{y} * frame.rowBytes()) << y;
        // The lowest address is the buffer's first byte: row 0 top-down, the last row bottom-up.
        const std::uint8_t* first = c.bottomUp ? frame.Row(c.height - 1) : frame.Row(0);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % host::kFrameAlignment, 0u);
        const PixelWorld world = frame.World();
        EXPECT_EQ(world.data, frame.Row(0));
        EXPECT_EQ(world.rowBytes, frame.rowBytes());
        EXPECT_EQ(world.width, c.width);
        EXPECT_EQ(world.height, c.height);
    }
}

TEST(PaddedFrame, CanaryTellsPaddingFromPixels) {
    for (const Layout& c : kLayouts) {
        SCOPED_TRACE(c.name);
        host::PaddedFrame frame(c.width, c.height, c.stride, c.bottomUp);
        for (std::int32_t y = 0; y < c.height; ++y)
            for (std::int32_t i = 0; i < 4 * c.width; ++i)
                EXPECT_EQ(frame.Row(y)[i], host::PaddedFrame::kCanary) << "every byte starts so";
        EXPECT_TRUE(frame.PaddingIntact());
        for (std::int32_t y = 0; y < c.height; ++y) std::memset(frame.Row(y), 0, 4 * c.width);
        EXPECT_TRUE(frame.PaddingIntact()) << "every pixel written, no padding byte";
        if (c.stride == 4 * c.width) continue;
        // The byte after the last row's pixels, the one an effect that overruns a row writes.
        frame.Row(c.height - 1)[4 * c.width] = 0;
        EXPECT_FALSE(frame.PaddingIntact());
    }
}

}  // namespace
