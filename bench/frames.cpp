/*
 * Builds the pixels that the benchmarks key and the settings they key them with. MakeFrame
 * allocates a frame and fills it in one of three ways: a painted subject before a screen, colours
 * picked from one zone of the keyer, or plain random bytes. The zone frames are found by running
 * the keyer's own tables over every RGB colour, so they follow TypicalSettings when it changes.
 * Each generator starts from a fixed seed of its own, so frames do not depend on the order in
 * which they are made.
 */
#include "bench/frames.h"

#include <algorithm>
#include <cmath>
#include <random>

const char* FrameKindName(FrameKind kind) {
    switch (kind) {
        case FrameKind::kGreenScreen:
            return "green screen";
        case FrameKind::kSoftBand:
            return "all soft band";
        case FrameKind::kPartialLuma:
            return "all partial luma";
        case FrameKind::kRandom:
            return "random";
    }
    return "?";
}

KeySettings TypicalSettings() {
    KeySettings s;
    s.keyRed = kScreenRed;
    s.keyGreen = kScreenGreen;
    s.keyBlue = kScreenBlue;
    s.similarity = 30;
    s.blend = 10;
    // Percent of the slider to a 0..255 luma in integers. Multiplying first matters, as 40 / 100
    // would be 0; the cutoff's 2550 / 100 drops its fraction and gives 25.
    s.threshold = 40 * 255 / 100;
    s.cutoff = 10 * 255 / 100;
    return s;
}

KeySettings DefaultSettings() {
    KeySettings s;
    s.keyRed = s.keyGreen = s.keyBlue = 255;
    s.similarity = 0;
    s.blend = 0;
    s.threshold = 0;
    s.cutoff = 0;
    return s;
}

namespace {

std::uint8_t ToByte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

struct Rgb {
    double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// How much of the subject covers a point, 0..1, with edges a few pixels soft: a head, a body
// and two arms, in coordinates where the frame is 1 high.
double Coverage(double x, double y, double softness) {
    auto ellipse = [](double px, double py, double cx, double cy, double rx, double ry) {
        const double dx = (px - cx) / rx, dy = (py - cy) / ry;
        // Negative inside, zero on the outline, positive outside. Scaling by the shorter radius
        // brings the value to frame units, so that one softness suits all the shapes; it is exact
        // only along the shorter axis.
        return (std::sqrt(dx * dx + dy * dy) - 1.0) * std::min(rx, ry);  // signed distance-ish
    };
    double d = ellipse(x, y, 0.0, -0.22, 0.11, 0.14);         // head
    // The minimum of the distances is the union of the shapes.
    d = std::min(d, ellipse(x, y, 0.0, 0.28, 0.26, 0.36));    // body
    d = std::min(d, ellipse(x, y, -0.30, 0.18, 0.06, 0.26));  // arms
    d = std::min(d, ellipse(x, y, 0.31, 0.16, 0.06, 0.26));
    // Hair: a ragged outline on the upper half of the head.
    if (y < -0.22) d += 0.012 * std::sin(x * 900.0) * std::sin(y * 700.0);
    // The outline itself is half covered, and the ramp is softness wide: d = -softness / 2 gives 1
    // and d = +softness / 2 gives 0.
    return std::clamp(0.5 - d / softness, 0.0, 1.0);
}

void GreenScreen(std::vector<std::uint8_t>& px, std::int32_t width, std::int32_t height) {
    // The standard fixes the engine's sequence but not the distribution's, so the noise can differ
    // between standard libraries.
    std::mt19937 rng(1080);
    std::normal_distribution<double> noise(0.0, 3.5);
    const Rgb screen{kScreenRed, kScreenGreen, kScreenBlue};
    const double softness = 3.0 / height;  // about three pixels of soft edge
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // Both axes are divided by the height, which keeps the subject's proportions at any
            // aspect ratio. In a 16:9 frame u runs from about -0.89 to 0.89 and v from -0.5 at the
            // top to 0.5.
            const double u = (x - width / 2.0) / height, v = (y - height / 2.0) / height;
            // Uneven light: brighter at the top left, darker at the corners.
            const double light =
                1.0 + 0.08 * (-u - v) - 0.15 * (u * u + v * v) + 0.03 * std::sin(u * 9.0);
            const Rgb back{screen.r * light, screen.g * light, screen.b * light};
            // The subject: a shirt, skin and hair, with a little texture.
            Rgb subject = v > -0.08   ? Rgb{150, 45, 50}
                          : v > -0.30 ? Rgb{205, 150, 120}
                                      : Rgb{60, 40, 30};
            if (std::abs(u) > 0.24 && v > -0.08) subject = {205, 150, 120};  // hands and arms
            const double texture = 12.0 * std::sin(x * 0.21) * std::sin(y * 0.17);
            subject = {subject.r + texture, subject.g + texture, subject.b + texture};
            const double c = Coverage(u, v, softness);
            Rgb colour = Mix(back, subject, c);
            // Spill: green light on the subject near its edge.
            if (c > 0.0 && c < 1.0) colour.g += 25.0 * (1.0 - c);
            const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            // Each channel draws its own noise, so reordering these three lines would change the
            // frame.
            px[i] = ToByte(colour.b + noise(rng));
            px[i + 1] = ToByte(colour.g + noise(rng));
            px[i + 2] = ToByte(colour.r + noise(rng));
            px[i + 3] = 255;
        }
    }
}

// Colours (of a sampled cube) that the typical settings put into one zone; the frame is filled
// with them at random.
void FromZone(std::vector<std::uint8_t>& px, bool softBand) {
    const Engine e(TypicalSettings());
    const ColorTables& t = e.tables;
    const std::int32_t s = e.params.similarity, blend = e.params.blend;
    std::vector<std::uint32_t> colours;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const std::int32_t du =
                    t.uFromRed[r] + t.uFromGreen[g] + t.uFromBlue[b] - e.params.keyU;
                const std::int32_t dv =
                    t.vFromRed[r] + t.vFromGreen[g] + t.vFromBlue[b] - e.params.keyV;
                // Squared distance from the key colour in the U/V plane; comparing it with squared
                // radii avoids a root.
                const std::int32_t d2 = du * du + dv * dv;
                bool wanted;
                if (softBand) {
                    // Both bounds are exclusive. With s = 30 and blend = 10, squared distances
                    // from 901 to 1680 would count.
                    wanted = d2 > s * s && d2 < (s + blend + 1) * (s + blend + 1);
                } else {
                    const std::uint8_t f =
                        e.lumaRamp.entries[t.yFromRed[r] + t.yFromGreen[g] + t.yFromBlue[b]]
                            .inverse;
                    // Inside the key radius, leaving out the two ends of the luma ramp, 0 and 255,
                    // so that only in-between factors remain.
                    wanted = d2 <= s * s && f != 0 && f != 255;
                }
                if (wanted)
                    colours.push_back(std::uint32_t(b) | std::uint32_t(g) << 8 |
                                      std::uint32_t(r) << 16);
            }
    std::mt19937 rng(2160);
    // The bounds are inclusive. At least one colour must have matched, since size() - 1 wraps
    // around on an empty list.
    std::uniform_int_distribution<std::size_t> pick(0, colours.size() - 1);
    std::uniform_int_distribution<int> alpha(0, 255);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        const std::uint32_t c = colours[pick(rng)];
        px[i] = static_cast<std::uint8_t>(c);
        px[i + 1] = static_cast<std::uint8_t>(c >> 8);
        px[i + 2] = static_cast<std::uint8_t>(c >> 16);
        px[i + 3] = static_cast<std::uint8_t>(alpha(rng));
    }
}

}  // namespace

std::vector<std::uint8_t> MakeFrame(FrameKind kind, std::int32_t width, std::int32_t height) {
    // Widened before multiplying so that the product is not computed in 32 bits.
    std::vector<std::uint8_t> px(std::size_t(width) * std::size_t(height) * 4);
    switch (kind) {
        case FrameKind::kGreenScreen:
            GreenScreen(px, width, height);
            break;
        case FrameKind::kSoftBand:
            FromZone(px, true);
            break;
        case FrameKind::kPartialLuma:
            FromZone(px, false);
            break;
        case FrameKind::kRandom: {
            std::mt19937 rng(4096);
            // Keeps the low byte of each draw; alpha is random too, unlike the opaque green
            // screen.
            for (std::uint8_t& b : px)
                b = static_cast<std::uint8_t>(rng());
            break;
        }
    }
    return px;
}
