// The frame is built as a photograph is made: the subject as premultiplied linear-light layers
// painted back to front, composited over the lit screen, spill light added near the subject's
// edges, then the camera's transfer curve and its noise. All randomness comes from fixed seeds
// (hashes of the pixel position for the noise), so the frame is the same on every run.
#include "tools/keyhost/sample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace keyhost {
namespace {

constexpr int W = kSampleWidth;
constexpr int H = kSampleHeight;

struct Rgb {
    double r, g, b;
};

Rgb operator*(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

double ToLinear(double srgb8) { return std::pow(srgb8 / 255.0, 2.2); }
Rgb Linear(double r, double g, double b) { return {ToLinear(r), ToLinear(g), ToLinear(b)}; }
double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

std::uint64_t SplitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    double Uniform() { return double(Next() >> 11) / double(1ull << 53); }  // [0, 1)
    double Between(double lo, double hi) { return lo + (hi - lo) * Uniform(); }

  private:
    std::uint64_t Next() { return state_ = SplitMix(state_); }
    std::uint64_t state_;
};

// A uniform value in [-0.5, 0.5) for one pixel, channel and purpose, independent of drawing order.
double PixelNoise(int x, int y, int channel, std::uint64_t salt) {
    const std::uint64_t key = (std::uint64_t(std::uint32_t(y)) << 32 | std::uint32_t(x)) ^
                              (std::uint64_t(channel) << 56) ^ salt;
    return double(SplitMix(key) >> 11) / double(1ull << 53) - 0.5;
}

// Smooth value noise on a lattice of `cell` pixels, in [-0.5, 0.5).
double ValueNoise(double x, double y, double cell, std::uint64_t salt) {
    const double gx = x / cell, gy = y / cell;
    const int ix = int(std::floor(gx)), iy = int(std::floor(gy));
    const double fx = gx - ix, fy = gy - iy;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    auto at = [&](int i, int j) { return PixelNoise(i, j, 7, salt); };
    const double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
    const double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
    return top + (bottom - top) * sy;
}

// The subject as a premultiplied linear-light layer, painted back to front with "over".
struct Layer {
    std::vector<Rgb> color = std::vector<Rgb>(std::size_t(W) * H, Rgb{0, 0, 0});
    std::vector<double> alpha = std::vector<double>(std::size_t(W) * H, 0.0);

    void Over(int x, int y, Rgb c, double a) {
        if (x < 0 || y < 0 || x >= W || y >= H || a <= 0) return;
        const std::size_t i = std::size_t(y) * W + std::size_t(x);
        color[i] = c * a + color[i] * (1 - a);
        alpha[i] = a + alpha[i] * (1 - a);
    }
    void OverPremultiplied(int x, int y, Rgb premultiplied, double a) {
        if (x < 0 || y < 0 || x >= W || y >= H || a <= 0) return;
        const std::size_t i = std::size_t(y) * W + std::size_t(x);
        color[i] = premultiplied + color[i] * (1 - a);
        alpha[i] = a + alpha[i] * (1 - a);
    }
};

// Coverage of a pixel by a shape given as a signed distance (negative inside), with an edge
// `soft` pixels wide.
double Coverage(double signedDistance, double soft = 1.0) {
    return Clamp01(0.5 - signedDistance / soft);
}

// Approximate signed distance to an axis-aligned ellipse.
double EllipseDistance(double x, double y, double cx, double cy, double rx, double ry) {
    const double nx = (x - cx) / rx, ny = (y - cy) / ry;
    const double k = std::sqrt(nx * nx + ny * ny);
    const double gx = nx / rx, gy = ny / ry;
    const double gradient = std::sqrt(gx * gx + gy * gy);
    return gradient > 0 ? (k - 1) * k / (gradient * (k + 1e-9)) : -std::min(rx, ry);
}

// Scene geometry, in pixels.
constexpr double kHeadX = 0.42 * W, kHeadY = 0.40 * H, kHeadRx = 0.092 * W, kHeadRy = 0.2 * H;
constexpr double kHairX = kHeadX, kHairY = kHeadY - 0.035 * H, kHairRx = kHeadRx * 1.13,
                 kHairRy = kHeadRy * 0.98;

const Rgb kScreen = Linear(62, 168, 84);
const Rgb kSkin = Linear(222, 170, 140);
const Rgb kSweater = Linear(128, 38, 62);
const Rgb kHair = Linear(72, 48, 34);
const Rgb kHairLight = Linear(150, 112, 80);
const Rgb kScarf = Linear(170, 196, 232);
const Rgb kBall = Linear(236, 128, 36);

// The screen's lighting: a broad key light left of centre, fall-off to the corners, fabric
// unevenness, and the subject's soft shadow.
double ScreenLight(int x, int y, const std::vector<double>& shadow) {
    const double dx = (x - 0.33 * W) / (0.55 * W), dy = (y - 0.28 * H) / (0.75 * H);
    double light = 0.62 + 0.48 * std::exp(-(dx * dx + dy * dy));
    const double cx = (x - 0.5 * W) / (0.5 * W), cy = (y - 0.5 * H) / (0.5 * H);
    light *= 1.0 - 0.16 * (cx * cx + cy * cy);
    light *= 1.0 + 0.10 * ValueNoise(x, y, 90, 11) + 0.04 * ValueNoise(x, y, 23, 12);
    return light * (1.0 - 0.30 * shadow[std::size_t(y) * W + std::size_t(x)]);
}

void PaintBody(Layer* layer) {
    const double torsoX = kHeadX + 0.01 * W, torsoY = 1.18 * H, torsoRx = 0.27 * W,
                 torsoRy = 0.46 * H;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // Neck.
            const double neckHalf = 0.043 * W;
            const double neckDist = std::max(std::abs(px - kHeadX) - neckHalf, kHeadY + 0.1 * H - py);
            const double neck = Coverage(neckDist) * Clamp01((0.85 * H - py) / 4.0);
            if (neck > 0) layer->Over(x, y, kSkin * (0.70 - 0.2 * (px - kHeadX) / neckHalf), neck);
            // Sweater: lit from the left, folds as a slow ripple.
            const double torso = Coverage(EllipseDistance(px, py, torsoX, torsoY, torsoRx, torsoRy));
            if (torso > 0) {
                const double side = (px - torsoX) / torsoRx;
                const double fold = 0.08 * std::sin(px * 0.09 + py * 0.02);
                layer->Over(x, y, kSweater * (0.95 - 0.35 * side + fold), torso);
            }
            // Face: a lit ellipse.
            const double face = Coverage(EllipseDistance(px, py, kHeadX, kHeadY, kHeadRx, kHeadRy));
            if (face > 0) {
                const double nx = (px - kHeadX) / kHeadRx, ny = (py - kHeadY) / kHeadRy;
                const double shade = 0.95 - 0.25 * nx - 0.1 * ny - 0.15 * (nx * nx + ny * ny);
                layer->Over(x, y, kSkin * shade, face);
            }
            // Hair mass: the top and sides of the head around the face, with a fuzzy edge.
            const double hairDist = EllipseDistance(px, py, kHairX, kHairY, kHairRx, kHairRy);
            const double faceWindow = EllipseDistance(px, py, kHeadX, kHeadY + 0.05 * H,
                                                      0.86 * kHeadRx, 0.9 * kHeadRy);
            const double hair = Coverage(std::max(hairDist, -faceWindow), 3.0) *
                                Clamp01((kHeadY + 0.16 * H - py) / 12.0);
            if (hair > 0) {
                const double sheen = 0.9 + 0.3 * ValueNoise(px, py * 0.25, 3, 21);
                layer->Over(x, y, kHair * sheen, hair);
            }
        }
}

// Flyaway strands from the hair's outline: thin curves whose opacity fades toward the tip.
void PaintStrands(Layer* layer) {
    Random random(20260101);
    constexpr int kStrands = 420;
    for (int s = 0; s < kStrands; ++s) {
        // Root on the outline of the hair mass, mostly on the upper half and the sides.
        const double angle = random.Between(-3.14159265 * 1.15, 3.14159265 * 0.15);
        const double ca = std::cos(angle), sa = std::sin(angle);
        const double rootX = kHairX + (kHairRx - 2.5) * ca, rootY = kHairY + (kHairRy - 2.5) * sa;
        const double length = random.Between(10.0, 42.0) * (s % 7 == 0 ? 1.6 : 1.0);
        const double width = random.Between(0.35, 1.1);
        const double opacity = random.Between(0.3, 0.85);
        const Rgb color = random.Uniform() < 0.55 ? kHair : kHairLight;
        // Strands leave the outline at a shallow angle, sweep along it, and fall with gravity:
        // a quadratic curve from the root through a bent middle to the tip.
        const double side = ca < 0 ? -1.0 : 1.0;
        const double out = random.Between(0.25, 0.8), along = random.Between(0.3, 1.0);
        double dirX = out * ca - along * sa * side, dirY = out * sa + along * ca * side;
        const double norm = std::sqrt(dirX * dirX + dirY * dirY);
        dirX /= norm;
        dirY /= norm;
        const double curl = random.Between(-0.6, 0.6);
        const double midX = rootX + 0.5 * length * (dirX - curl * dirY);
        const double midY = rootY + 0.5 * length * (dirY + curl * dirX);
        const double tipX = midX + 0.5 * length * dirX;
        const double tipY = midY + 0.5 * length * dirY + random.Between(0.1, 0.5) * length;
        constexpr int kSegments = 16;
        double pointsX[kSegments + 1], pointsY[kSegments + 1];
        for (int i = 0; i <= kSegments; ++i) {
            const double t = double(i) / kSegments, u = 1 - t;
            pointsX[i] = u * u * rootX + 2 * u * t * midX + t * t * tipX;
            pointsY[i] = u * u * rootY + 2 * u * t * midY + t * t * tipY;
        }
        const int x0 = int(std::floor(std::min({rootX, midX, tipX}) - 3));
        const int x1 = int(std::ceil(std::max({rootX, midX, tipX}) + 3));
        const int y0 = int(std::floor(std::min({rootY, midY, tipY}) - 3));
        const int y1 = int(std::ceil(std::max({rootY, midY, tipY}) + 3));
        for (int y = std::max(0, y0); y <= std::min(H - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(W - 1, x1); ++x) {
                const double px = x + 0.5, py = y + 0.5;
                double best = 1e9, bestT = 0;
                for (int i = 0; i < kSegments; ++i) {
                    const double ax = pointsX[i], ay = pointsY[i];
                    const double bx = pointsX[i + 1] - ax, by = pointsY[i + 1] - ay;
                    const double len2 = bx * bx + by * by;
                    const double t = len2 > 0 ? Clamp01(((px - ax) * bx + (py - ay) * by) / len2) : 0;
                    const double dx = px - ax - t * bx, dy = py - ay - t * by;
                    const double d = std::sqrt(dx * dx + dy * dy);
                    if (d < best) {
                        best = d;
                        bestT = (i + t) / kSegments;
                    }
                }
                // A strand thinner than a pixel covers part of it.
                const double cover = Clamp01(0.5 + width / 2 - best) * std::min(width, 1.0);
                const double a = cover * opacity * (1 - bestT * bestT);
                layer->Over(x, y, color * (0.8 + 0.4 * (1 - bestT)), a);
            }
    }
}

// A sheer scarf over the shoulder, trailing out over the screen.
void PaintScarf(Layer* layer) {
    const double ax = kHeadX - 0.05 * W, ay = 0.66 * H;
    const double bx = kHeadX + 0.22 * W, by = 0.62 * H;
    const double cx = kHeadX + 0.34 * W, cy = 0.98 * H;
    constexpr int kSegments = 40;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            double best = 1e9, bestT = 0;
            for (int i = 0; i <= kSegments; ++i) {
                const double t = double(i) / kSegments, u = 1 - t;
                const double qx = u * u * ax + 2 * u * t * bx + t * t * cx;
                const double qy = u * u * ay + 2 * u * t * by + t * t * cy;
                const double d = std::sqrt((px - qx) * (px - qx) + (py - qy) * (py - qy));
                if (d < best) best = d, bestT = t;
            }
            const double halfWidth = 0.022 * W + 0.02 * W * bestT;
            const double a = Coverage(best - halfWidth, 2.0) * (0.55 - 0.15 * bestT);
            if (a > 0) layer->Over(x, y, kScarf * (0.9 + 0.15 * std::sin(px * 0.2 - py * 0.1)), a);
        }
}

// A ball crossing the frame during the exposure: coverage and colour averaged over time.
void PaintBall(Layer* layer) {
    const double startX = 0.76 * W, endX = 0.87 * W, centerY = 0.22 * H, radius = 0.036 * W;
    constexpr int kTimes = 160, kSub = 3;
    const int x0 = int(startX - radius - 2), x1 = int(endX + radius + 2);
    const int y0 = int(centerY - radius - 2), y1 = int(centerY + radius + 2);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            Rgb sum{0, 0, 0};
            int hits = 0;
            for (int t = 0; t < kTimes; ++t) {
                const double bx = startX + (endX - startX) * (t + 0.5) / kTimes;
                for (int sy = 0; sy < kSub; ++sy)
                    for (int sx = 0; sx < kSub; ++sx) {
                        const double dx = (x + (sx + 0.5) / kSub - bx) / radius;
                        const double dy = (y + (sy + 0.5) / kSub - centerY) / radius;
                        if (dx * dx + dy * dy > 1) continue;
                        ++hits;
                        sum = sum + kBall * (1.05 - 0.45 * (dx + dy) / 1.414 - 0.25 * (dx * dx + dy * dy));
                    }
            }
            const double total = double(kTimes) * kSub * kSub;
            if (hits > 0) layer->OverPremultiplied(x, y, sum * (1.0 / total), hits / total);
        }
}

// Box blur of a W x H field, radius r, in place, applied along rows then columns.
void BoxBlur(std::vector<double>* field, int r) {
    std::vector<double> tmp(field->size());
    for (int pass = 0; pass < 2; ++pass) {
        const bool rows = pass == 0;
        const int lines = rows ? H : W, count = rows ? W : H;
        for (int line = 0; line < lines; ++line)
            for (int i = 0; i < count; ++i) {
                double sum = 0;
                for (int k = -r; k <= r; ++k) {
                    const int j = std::clamp(i + k, 0, count - 1);
                    sum += (*field)[rows ? std::size_t(line) * W + std::size_t(j)
                                         : std::size_t(j) * W + std::size_t(line)];
                }
                tmp[rows ? std::size_t(line) * W + std::size_t(i) : std::size_t(i) * W + std::size_t(line)] =
                    sum / (2 * r + 1);
            }
        field->swap(tmp);
    }
}

std::uint8_t Encode(double linear, double noise) {
    const double v = std::pow(Clamp01(linear), 1 / 2.2) * 255.0 + noise;
    return std::uint8_t(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
}

}  // namespace

Sample MakeSample() {
    Layer layer;
    PaintBody(&layer);
    PaintStrands(&layer);
    PaintScarf(&layer);
    PaintBall(&layer);

    // The subject's shadow on the screen: its matte shifted down and right, blurred.
    std::vector<double> shadow(std::size_t(W) * H, 0.0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int sx = x - 34, sy = y - 12;
            if (sx >= 0 && sy >= 0) shadow[std::size_t(y) * W + std::size_t(x)] = layer.alpha[std::size_t(sy) * W + std::size_t(sx)];
        }
    BoxBlur(&shadow, 9);
    BoxBlur(&shadow, 9);

    // Spill: screen light bouncing onto the subject, strongest at its edges and through
    // anything thin or sheer.
    std::vector<double> nearScreen = layer.alpha;
    BoxBlur(&nearScreen, 4);
    BoxBlur(&nearScreen, 4);

    Sample sample{Image(W, H), Image(W, H)};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = std::size_t(y) * W + std::size_t(x);
            const double a = layer.alpha[i];
            const Rgb screen = kScreen * ScreenLight(x, y, shadow);
            const double edge = Clamp01(1.0 - nearScreen[i]);
            const Rgb spill = screen * (0.45 * edge);
            const Rgb lit = layer.color[i] + spill * a + screen * (1 - a);
            // Sensor noise: a sum of four uniforms per channel, stronger in blue and in the
            // shadows' relative terms, weaker in green (two green photosites per cell).
            auto noise = [&](int c, double sigma) {
                double n = 0;
                for (int k = 0; k < 4; ++k) n += PixelNoise(x, y, c * 4 + k, 0x5eed);
                return n * std::sqrt(3.0) * sigma;
            };
            const std::uint8_t r = Encode(lit.r, noise(0, 2.4));
            const std::uint8_t g = Encode(lit.g, noise(1, 1.7));
            const std::uint8_t b = Encode(lit.b, noise(2, 3.0));
            sample.frame.Set(x, y, {b, g, r, 255});
            const std::uint8_t alpha = std::uint8_t(std::floor(Clamp01(a) * 255.0 + 0.5));
            sample.trueAlpha.Set(x, y, {alpha, alpha, alpha, 255});
        }
    return sample;
}

}  // namespace keyhost
