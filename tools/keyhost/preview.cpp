/*
 * Builds pictures for judging a keyed result by eye and measures its alpha against a true matte.
 * PreviewSheet draws three opaque panels, pastes them onto one full-size sheet and calls ScaleDown
 * only when PreviewSheetWidth gives a smaller width. FullSheetWidth and the pasting rest on the
 * same layout of panels and gaps, so they must change together.
 */
#include "tools/keyhost/preview.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tools/keyhost/composite.h"

namespace keyhost {
namespace {

constexpr std::int32_t kCheckerSquare = 8;
constexpr std::uint8_t kCheckerLight = 204;
constexpr std::uint8_t kCheckerDark = 153;
constexpr std::int32_t kGap = 4;
constexpr std::uint8_t kGapGrey = 32;

std::uint8_t Mix(std::uint8_t over, std::uint8_t under, std::uint32_t alpha) {
    // Adding 127 before dividing rounds to the nearest level instead of down: 255 over 204 at
    // alpha 128 gives 58675 / 255, so 230. Alpha must not exceed 255, or the unsigned 255 - alpha
    // wraps.
    return std::uint8_t((over * alpha + under * (255 - alpha) + 127) / 255);
}

void Paste(const Image& panel, std::int32_t left, Image* sheet) {
    for (std::int32_t y = 0; y < panel.height; ++y)
        for (std::int32_t x = 0; x < panel.width; ++x) sheet->Set(left + x, y, panel.At(x, y));
}

// Visits the source pixels of pixel i of an axis scaled by `scale` (source pixels per pixel):
// the span [i * scale, (i + 1) * scale), each partly covered pixel with the share it overlaps.
template <typename Visit>
void ForEachInSpan(std::int32_t i, double scale, std::int32_t srcCount, Visit visit) {
    // Scaling 5 pixels to 2 gives a scale of 2.5: pixel 0 takes shares 1, 1 and 0.5 of sources 0
    // to 2, pixel 1 takes 0.5, 1 and 1 of sources 2 to 4.
    const double begin = i * scale, end = (i + 1) * scale;
    for (std::int32_t s = std::int32_t(begin); s < srcCount && s < end; ++s)
        visit(s, std::min(end, double(s + 1)) - std::max(begin, double(s)));
}

bool HasTransparency(const Image& image) {
    for (std::size_t i = 0; i < image.PixelCount(); ++i)
        if (image.bgra[4 * i + 3] != 255) return true;
    return false;
}

// The true alpha of one pixel: its alpha channel, or (useAlphaChannel false) its grey level.
std::uint8_t TruthAlpha(const Image& truth, std::size_t pixel, bool useAlphaChannel) {
    return truth.bgra[4 * pixel + (useAlphaChannel ? 3 : 2)];
}

}  // namespace

Image OverCheckerboard(const Image& image) {
    Image out(image.width, image.height);
    for (std::int32_t y = 0; y < image.height; ++y)
        for (std::int32_t x = 0; x < image.width; ++x) {
            const bool light = ((x / kCheckerSquare) + (y / kCheckerSquare)) % 2 == 0;
            const std::uint8_t under = light ? kCheckerLight : kCheckerDark;
            const Bgra p = image.At(x, y);
            out.Set(x, y, {Mix(p.b, under, p.a), Mix(p.g, under, p.a), Mix(p.r, under, p.a), 255});
        }
    return out;
}

Image MatteOf(const Image& image) {
    Image out(image.width, image.height);
    for (std::size_t i = 0; i < image.PixelCount(); ++i) {
        const std::uint8_t a = image.bgra[4 * i + 3];
        out.bgra[4 * i + 0] = out.bgra[4 * i + 1] = out.bgra[4 * i + 2] = a;
        out.bgra[4 * i + 3] = 255;
    }
    return out;
}

Image ScaleDown(const Image& image, std::int32_t width, std::int32_t height) {
    // Clamping rules out enlarging, and needs a source of at least one pixel on each side.
    width = std::clamp(width, 1, image.width);
    height = std::clamp(height, 1, image.height);
    if (width == image.width && height == image.height) return image;
    const double scaleX = double(image.width) / double(width);
    const double scaleY = double(image.height) / double(height);
    // One row of the result at a time, from the source rows it covers, each scaled across first:
    // the memory taken is a row, not the whole sheet.
    std::vector<double> sum(std::size_t(width) * 4);
    Image out(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0);
        ForEachInSpan(y, scaleY, image.height, [&](std::int32_t sy, double wy) {
            const std::uint8_t* row =
                image.bgra.data() + std::size_t(sy) * std::size_t(image.width) * 4;
            for (std::int32_t x = 0; x < width; ++x) {
                double across[4] = {0, 0, 0, 0};
                ForEachInSpan(x, scaleX, image.width, [&](std::int32_t sx, double wx) {
                    for (int c = 0; c < 4; ++c)
                        across[c] += wx * row[std::size_t(sx) * 4 + std::size_t(c)];
                });
                // The shares of a span add up to its scale, so dividing by scaleX here and by
                // scaleY below turns the sums into averages. Colour is not weighted by alpha,
                // which makes no difference to an opaque sheet.
                for (int c = 0; c < 4; ++c)
                    sum[std::size_t(x) * 4 + std::size_t(c)] += wy * (across[c] / scaleX);
            }
        });
        std::uint8_t* to = out.bgra.data() + std::size_t(y) * std::size_t(width) * 4;
        for (std::size_t i = 0; i < sum.size(); ++i)
            to[i] = std::uint8_t(std::clamp(sum[i] / scaleY + 0.5, 0.0, 255.0));
    }
    return out;
}

std::int64_t FullSheetWidth(std::int32_t inputWidth) {
    // Widened before multiplying, as three times a large width would overflow 32 bits. 1920 gives
    // 5768.
    return 3 * std::int64_t{inputWidth} + 2 * kGap;
}

std::int32_t PreviewSheetWidth(std::int32_t inputWidth, std::int32_t width) {
    std::int64_t sheet = FullSheetWidth(inputWidth);
    if (width > 0) sheet = std::min<std::int64_t>(sheet, width);
    return std::int32_t(std::min<std::int64_t>(sheet, kMaxFrameSide));
}

Image PreviewSheet(const Image& input, const Image& result, std::int32_t width,
                   const Image* background) {
    const Image panels[] = {OverCheckerboard(input), MatteOf(result),
                            OverCheckerboard(background ? Over(result, *background) : result)};
    Image sheet(std::int32_t(FullSheetWidth(input.width)), input.height);
    for (std::size_t i = 0; i < sheet.PixelCount(); ++i) {
        std::uint8_t* p = sheet.bgra.data() + 4 * i;
        p[0] = p[1] = p[2] = kGapGrey;
        p[3] = 255;
    }
    // The panels cover all the grey but the gaps. The step comes from the input's width, so the
    // result must have the input's size: with an input 100 wide, the panels start at 0, 104 and
    // 208.
    for (int i = 0; i < 3; ++i) Paste(panels[i], i * (input.width + kGap), &sheet);
    width = PreviewSheetWidth(input.width, width);
    if (width < sheet.width) {
        // Half the sheet's width is added to round the height: 5768x1080 scaled to 800 across
        // gives 150, where truncating gives 149. A very flat sheet keeps one row.
        const std::int32_t height = std::max<std::int32_t>(
            1, std::int32_t((std::int64_t(sheet.height) * width + sheet.width / 2) / sheet.width));
        return ScaleDown(sheet, width, height);
    }
    return sheet;
}

AlphaError CompareAlpha(const Image& result, const Image& truth) {
    // Decided once for the whole picture: a single pixel that is not opaque makes the alpha
    // channel the truth everywhere.
    const bool useAlpha = HasTransparency(truth);
    const std::size_t count = result.PixelCount();
    std::uint64_t sum = 0, off = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int diff = std::abs(int(result.bgra[4 * i + 3]) - int(TruthAlpha(truth, i, useAlpha)));
        sum += std::uint64_t(diff);
        // Compared in integers: a difference of 25 gives 250 and does not count, 26 gives 260 and
        // does.
        if (diff * 10 > 255) ++off;
    }
    if (count == 0) return {0.0, 0.0};
    return {double(sum) / (255.0 * double(count)), double(off) / double(count)};
}

}  // namespace keyhost
