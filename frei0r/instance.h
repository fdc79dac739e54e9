// One plug-in instance: a frame size and pixel order, the colour tables, and the values the host
// has set.
//
// Threads. frei0r allows one thread per instance at a time, but MLT's filter property
// threads=0 calls one instance from many threads at once, each call keying one horizontal strip
// (the instance is made with the strip's height), and sets the values from another thread
// between frames. So Update writes nothing of the instance: it reads each value once, into
// settings of its own, and the engine makes the smoothing's scratch memory per call. The values
// are atomics, so that a value set while another thread keys is never read half-written.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "frei0r/api.h"
#include "frei0r/params.h"
#include "keying/key_params.h"
#include "keying/pixel_order.h"
#include "setup/color_tables.h"

namespace frei0r {

enum class UpdateResult {
    kKeyed,
    // The smoothing's scratch memory could not be had: the frame is keyed without smoothing,
    // which needs none, rather than left unwritten.
    kKeyedWithoutSmoothing,
};

class Instance {
  public:
    // Null for a size the engine cannot take (either side 0, or a row of more than 2^31 - 1
    // bytes) or when there is no memory for the instance.
    static std::unique_ptr<Instance> Create(unsigned width, unsigned height, PixelOrder order);

    // frei0r's set and get: param points at a double for F0R_PARAM_DOUBLE and F0R_PARAM_BOOL,
    // at an f0r_param_color_t for F0R_PARAM_COLOR. Values are stored within 0..1. An index
    // outside 0..kParamCount - 1 is ignored (and get leaves *param as it is).
    void SetValue(const void* param, int index);
    void GetValue(void* param, int index) const;

    ParamValues Values() const;

    // Keys one frame of the instance's size, 4 * width bytes a row, top row first; out may be in.
    UpdateResult Update(const std::uint8_t* in, std::uint8_t* out) const;

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

  private:
    Instance(std::int32_t width, std::int32_t height, PixelOrder order);

    const std::int32_t width_;
    const std::int32_t height_;
    const PixelOrder order_;
    const ColorTables tables_;
    std::atomic<float> red_, green_, blue_;
    std::atomic<double> similarity_, blend_, threshold_, cutoff_, smoothing_, maskOnly_;

    // The value of a double or boolean parameter, null for the colour and beyond the list; Self
    // is Instance or const Instance.
    template <typename Self>
    static auto* Number(Self& self, int index);
};

}  // namespace frei0r
