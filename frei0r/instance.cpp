/*
 * Keeps a host's parameter values in atomics and keys frames with them. SetValue clamps what
 * arrives; Update takes a snapshot through Values, turns it into engine settings with DecodeValues
 * and passes these to KeyFrame with the frame and the colour tables. Size, pixel order and tables
 * are fixed at construction, so the atomics are the only state that changes between frames.
 */
#include "frei0r/instance.h"

#include <limits>
#include <new>

#include "keying/engine.h"

namespace frei0r {

namespace {

constexpr std::int32_t kBytesPerPixel = 4;
// Relaxed order is enough: no value announces other memory as ready, and each load or store is
// whole by itself.
constexpr auto kRelaxed = std::memory_order_relaxed;

ColorTables BuiltColorTables() {
    ColorTables tables;
    BuildColorTables(&tables);
    return tables;
}

}  // namespace

std::unique_ptr<Instance> Instance::Create(unsigned width, unsigned height, PixelOrder order) {
    constexpr unsigned kMaxSide = std::numeric_limits<std::int32_t>::max();
    // Dividing the limit keeps the test itself from overflowing: 2147483647 / 4 is 536870911, so
    // the widest row is 2147483644 bytes and Update can compute it in 32 bits.
    if (width == 0 || height == 0 || width > kMaxSide / kBytesPerPixel || height > kMaxSide)
        return nullptr;
    return std::unique_ptr<Instance>(new (std::nothrow) Instance(
        static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), order));
}

Instance::Instance(std::int32_t width, std::int32_t height, PixelOrder order)
    : width_(width),
      height_(height),
      order_(order),
      tables_(BuiltColorTables()),
      red_(kDefaultValues.color.r),
      green_(kDefaultValues.color.g),
      blue_(kDefaultValues.color.b),
      similarity_(kDefaultValues.similarity),
      blend_(kDefaultValues.blend),
      threshold_(kDefaultValues.threshold),
      cutoff_(kDefaultValues.cutoff),
      smoothing_(kDefaultValues.smoothing),
      maskOnly_(kDefaultValues.maskOnly) {}

// Deducing Self gives SetValue a writable pointer and the const GetValue a read-only one from the
// same switch. The null has to carry the type Value, since all returns of an auto function must
// deduce alike.
template <typename Self>
auto* Instance::Number(Self& self, int index) {
    using Value = decltype(&self.similarity_);
    switch (index) {
        case kSimilarity: return &self.similarity_;
        case kBlend: return &self.blend_;
        case kThreshold: return &self.threshold_;
        case kCutoff: return &self.cutoff_;
        case kSmoothing: return &self.smoothing_;
        case kMaskOnly: return &self.maskOnly_;
        default: return Value{nullptr};
    }
}

void Instance::SetValue(const void* param, int index) {
    if (param == nullptr) return;
    if (index == kColor) {
        const auto* color = static_cast<const f0r_param_color_t*>(param);
        red_.store(static_cast<float>(ClampUnit(color->r)), kRelaxed);
        green_.store(static_cast<float>(ClampUnit(color->g)), kRelaxed);
        blue_.store(static_cast<float>(ClampUnit(color->b)), kRelaxed);
    } else if (std::atomic<double>* number = Number(*this, index)) {
        // A boolean is stored as the number given, so 0.3 reads back as 0.3; DecodeValues applies
        // the 0.5 limit.
        number->store(ClampUnit(*static_cast<const double*>(param)), kRelaxed);
    }
}

void Instance::GetValue(void* param, int index) const {
    if (param == nullptr) return;
    if (index == kColor) {
        *static_cast<f0r_param_color_t*>(param) = Values().color;
    } else if (const std::atomic<double>* number = Number(*this, index)) {
        *static_cast<double*>(param) = number->load(kRelaxed);
    }
}

ParamValues Instance::Values() const {
    ParamValues v;
    v.color = {red_.load(kRelaxed), green_.load(kRelaxed), blue_.load(kRelaxed)};
    v.similarity = similarity_.load(kRelaxed);
    v.blend = blend_.load(kRelaxed);
    v.threshold = threshold_.load(kRelaxed);
    v.cutoff = cutoff_.load(kRelaxed);
    v.smoothing = smoothing_.load(kRelaxed);
    v.maskOnly = maskOnly_.load(kRelaxed);
    return v;
}

UpdateResult Instance::Update(const std::uint8_t* in, std::uint8_t* out) const {
    // Decoded once, so that the second attempt below uses the same values even if the host sets
    // new ones meanwhile.
    const KeyParams settings = DecodeValues(Values());
    const FramePair frame = {in, out, kBytesPerPixel * width_, width_, height_, order_};
    if (KeyFrame(frame, settings, tables_) == KeyStatus::kDone) return UpdateResult::kKeyed;
    KeyParams unsmoothed = settings;
    unsmoothed.smoothingPasses = 0;
    KeyFrame(frame, unsmoothed, tables_);  // allocates nothing without smoothing
    return UpdateResult::kKeyedWithoutSmoothing;
}

}  // namespace frei0r
