// The frei0r plug-in: the functions a frei0r host looks up by name, each a short call into the
// instance. Nothing here throws (the engine and the instance report failures by their returns),
// and nothing is kept between calls but what each instance holds: f0r_init has nothing to set
// up, since every instance builds its own colour tables (MLT was seen calling f0r_init twice in
// one process, while instances of the first load run, and never f0r_deinit).
#include <cstdint>
#include <cstdio>

#include "frei0r/api.h"
#include "frei0r/instance.h"
#include "frei0r/params.h"
#include "keying/pixel_order.h"

namespace {

// The order of the frames the plug-in asks its hosts for: RGBA, which ffmpeg, GStreamer and MLT
// all hand over without converting; CHROMAKEY_FREI0R_BGRA builds the variant that asks for BGRA,
// the module's order, for the benchmark.
#if defined(CHROMAKEY_FREI0R_BGRA)
constexpr PixelOrder kPixelOrder = PixelOrder::kBgra;
constexpr int kColorModel = F0R_COLOR_MODEL_BGRA8888;
constexpr const char* kPluginName = "Chroma Key BGRA";
#else
constexpr PixelOrder kPixelOrder = PixelOrder::kRgba;
constexpr int kColorModel = F0R_COLOR_MODEL_RGBA8888;
constexpr const char* kPluginName = "Chroma Key";
#endif

frei0r::Instance* InstanceOf(f0r_instance_t instance) {
    return static_cast<frei0r::Instance*>(instance);
}

}  // namespace

extern "C" {

int f0r_init(void) {
    return 1;
}

void f0r_deinit(void) {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    info->name = kPluginName;
    info->author = "The chromakey developers";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = kColorModel;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = CHROMAKEY_VERSION_MAJOR;
    info->minor_version = CHROMAKEY_VERSION_MINOR;
    info->num_params = frei0r::kParamCount;
    info->explanation =
        "Makes a chosen colour transparent, with a soft edge, luma control and edge smoothing";
}

void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (index < 0 || index >= frei0r::kParamCount) return;
    const frei0r::ParamRow& row = frei0r::kParams[index];
    info->name = row.name;
    info->type = row.type;
    info->explanation = row.explanation;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    return frei0r::Instance::Create(width, height, kPixelOrder).release();
}

void f0r_destruct(f0r_instance_t instance) {
    delete InstanceOf(instance);
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    InstanceOf(instance)->SetValue(param, index);
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    InstanceOf(instance)->GetValue(param, index);
}

void f0r_update(f0r_instance_t instance, double /*time*/, const std::uint32_t* inframe,
                std::uint32_t* outframe) {
    if (inframe == nullptr || outframe == nullptr) return;
    const frei0r::UpdateResult result =
        InstanceOf(instance)->Update(reinterpret_cast<const std::uint8_t*>(inframe),
                                     reinterpret_cast<std::uint8_t*>(outframe));
    // frei0r has no way to report a failure; a frame keyed without the smoothing asked for is
    // said on stderr rather than passed off as the one asked for.
    if (result == frei0r::UpdateResult::kKeyedWithoutSmoothing)
        std::fputs("chroma_key: no memory for Smoothing; this frame is keyed without it\n", stderr);
}

void f0r_update2(f0r_instance_t instance, double time, const std::uint32_t* inframe1,
                 const std::uint32_t* /*inframe2*/, const std::uint32_t* /*inframe3*/,
                 std::uint32_t* outframe) {
    f0r_update(instance, time, inframe1, outframe);
}

}  // extern "C"
