#include "keying/kernels.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "keying/edge_mask.h"
#include "keying/int_sqrt.h"

namespace {

struct Key {
    std::int32_t keyU;
    std::int32_t keyV;
    std::int32_t blend;
    std::int32_t similarity;
    std::int32_t radiusSquared;  // similarity^2, computed once per frame
    const LumaRamp& lumaRamp;
    const BlendRamp& blendRamp;
    const ColorTables& tables;
};

Key MakeKey(std::int16_t keyU, std::int16_t keyV, std::int16_t blend, std::int16_t similarity,
            const LumaRamp& lumaRamp, const BlendRamp& blendRamp, const ColorTables& tables) {
    return {keyU,     keyV,      blend, similarity, std::int32_t{similarity} * similarity,
            lumaRamp, blendRamp, tables};
}

enum : std::uint8_t { kBlue, kGreen, kRed, kAlpha };

// The kernels below read a pixel as BGRA. They tell blue from red only through the colour tables
// (everything else treats the three colour bytes alike), so an RGBA pixel is keyed exactly as a
// BGRA one with the red and blue tables exchanged: made in *exchanged once per call.
const ColorTables& TablesInOrder(const ColorTables& tables, PixelOrder order,
                                 ColorTables* exchanged) {
    if (order == PixelOrder::kBgra) return tables;
    *exchanged = tables;
    std::swap_ranges(std::begin(exchanged->uFromRed), std::end(exchanged->uFromRed),
                     std::begin(exchanged->uFromBlue));
    std::swap_ranges(std::begin(exchanged->vFromRed), std::end(exchanged->vFromRed),
                     std::begin(exchanged->vFromBlue));
    std::swap_ranges(std::begin(exchanged->yFromRed), std::end(exchanged->yFromRed),
                     std::begin(exchanged->yFromBlue));
    return *exchanged;
}

// Squared U/V distance of a pixel from the key. |U - keyU| <= 221 and |V - keyV| <= 312, so the
// sum stays below 150,000.
std::int32_t DistanceSquared(const Key& key, const std::uint8_t* px) {
    const ColorTables& t = key.tables;
    const std::int32_t u = t.uFromRed[px[kRed]] + t.uFromGreen[px[kGreen]] + t.uFromBlue[px[kBlue]];
    const std::int32_t v = t.vFromRed[px[kRed]] + t.vFromGreen[px[kGreen]] + t.vFromBlue[px[kBlue]];
    const std::int32_t du = u - key.keyU;
    const std::int32_t dv = v - key.keyV;
    return du * du + dv * dv;
}

// For a pixel outside the key region: its distance k beyond the region's edge, or -1 when it
// lies beyond the soft band (always so when blend is 0; no root is taken then).
std::int32_t BandDistance(const Key& key, std::int32_t distanceSquared) {
    if (key.blend == 0) return -1;
    const std::int32_t beyond = IntSqrt(distanceSquared) - key.similarity;
    const std::int32_t k = beyond < 0 ? 0 : beyond;
    return k > key.blend ? -1 : k;
}

std::uint8_t Scale(std::uint32_t alpha, std::uint32_t factor) {
    return static_cast<std::uint8_t>(alpha * factor / 255);
}

void Copy(const std::uint8_t* in, std::uint8_t* out) {
    for (int c = 0; c < 4; ++c)
        out[c] = in[c];
}

// Keys one pixel and tells whether it is not fully decided, so marked in the edge mask.
bool KeyPixel(const Key& key, const std::uint8_t* in, std::uint8_t* out) {
    const std::int32_t distanceSquared = DistanceSquared(key, in);
    if (distanceSquared <= key.radiusSquared) {
        const ColorTables& t = key.tables;
        const std::int32_t luma =
            t.yFromRed[in[kRed]] + t.yFromGreen[in[kGreen]] + t.yFromBlue[in[kBlue]];
        const std::uint8_t kept = key.lumaRamp.entries[luma].inverse;
        if (kept == 0) {
            Copy(in, out);
            out[kAlpha] = 0;
            return false;
        }
        if (kept == 255) {
            Copy(in, out);
            return false;
        }
        out[kBlue] = out[kGreen] = out[kRed] = 0;
        out[kAlpha] = Scale(in[kAlpha], kept);
        return true;
    }
    Copy(in, out);
    const std::int32_t k = BandDistance(key, distanceSquared);
    if (k >= 0) out[kAlpha] = Scale(key.blendRamp.entries[k].level, in[kAlpha]);
    return true;
}

void MattePixel(const Key& key, const std::uint8_t* in, std::uint8_t* out) {
    const std::int32_t distanceSquared = DistanceSquared(key, in);
    if (distanceSquared <= key.radiusSquared) {
        out[kBlue] = out[kGreen] = out[kRed] = out[kAlpha] = 0;
        return;
    }
    const std::int32_t k = BandDistance(key, distanceSquared);
    const std::uint8_t level = k >= 0 ? key.blendRamp.entries[k].level : 255;
    out[kBlue] = out[kGreen] = out[kRed] = level;
    out[kAlpha] = Scale(level, in[kAlpha]);
}

// Visits every pixel of both frames in order, row by row; rows are rowBytes apart.
template <typename PixelOp>
void ForEachPixel(const std::uint8_t* in, std::uint8_t* out, std::int32_t rowBytes,
                  std::int32_t width, std::int32_t height, PixelOp op) {
    for (std::int32_t y = 0; y < height; ++y) {
        const std::ptrdiff_t offset = std::ptrdiff_t{y} * rowBytes;
        const std::uint8_t* inRow = in + offset;
        std::uint8_t* outRow = out + offset;
        for (std::int32_t x = 0; x < width; ++x)
            op(inRow + 4 * std::ptrdiff_t{x}, outRow + 4 * std::ptrdiff_t{x});
    }
}

}  // namespace

void KeyPlain(const std::uint8_t* in, std::uint8_t* out, std::int32_t rowBytes, std::int32_t width,
              std::int32_t height, PixelOrder order, std::int16_t keyU, std::int16_t keyV,
              std::int16_t blend, std::int16_t similarity, const LumaRamp& lumaRamp,
              const BlendRamp& blendRamp, const ColorTables& tables) {
    ColorTables exchanged;
    const Key key = MakeKey(keyU, keyV, blend, similarity, lumaRamp, blendRamp,
                            TablesInOrder(tables, order, &exchanged));
    ForEachPixel(in, out, rowBytes, width, height,
                 [&](const std::uint8_t* src, std::uint8_t* dst) { KeyPixel(key, src, dst); });
}

void KeyWithEdgeMask(const std::uint8_t* in, std::uint8_t* out, std::int32_t rowBytes,
                     std::int32_t width, std::int32_t height, PixelOrder order, std::int16_t keyU,
                     std::int16_t keyV, std::int16_t blend, std::int16_t similarity,
                     const LumaRamp& lumaRamp, const BlendRamp& blendRamp,
                     const ColorTables& tables, std::uint8_t* edgeMask) {
    ColorTables exchanged;
    const Key key = MakeKey(keyU, keyV, blend, similarity, lumaRamp, blendRamp,
                            TablesInOrder(tables, order, &exchanged));
    std::uint8_t* edgeMaskByte = edgeMask;
    ForEachPixel(in, out, rowBytes, width, height, [&](const std::uint8_t* src, std::uint8_t* dst) {
        *edgeMaskByte++ = KeyPixel(key, src, dst) ? kEdgeMarked : 0;
    });
}

void KeyMaskOnly(const std::uint8_t* in, std::uint8_t* out, std::int32_t rowBytes,
                 std::int32_t width, std::int32_t height, PixelOrder order, std::int16_t keyU,
                 std::int16_t keyV, std::int16_t blend, std::int16_t similarity,
                 const LumaRamp& lumaRamp, const BlendRamp& blendRamp, const ColorTables& tables) {
    ColorTables exchanged;
    const Key key = MakeKey(keyU, keyV, blend, similarity, lumaRamp, blendRamp,
                            TablesInOrder(tables, order, &exchanged));
    ForEachPixel(in, out, rowBytes, width, height,
                 [&](const std::uint8_t* src, std::uint8_t* dst) { MattePixel(key, src, dst); });
}
