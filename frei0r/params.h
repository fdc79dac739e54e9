// The plug-in's seven parameters, each declared once: its frei0r name, type and explanation
// (what hosts show as its help), in the module's order and with the module's names. frei0r
// values are doubles, booleans and colours between 0 and 1; here they become the engine's
// integer settings as the module's host hands its sliders, popup and checkbox over.
#pragma once

#include <cstdint>

#include "frei0r/api.h"
#include "keying/key_params.h"

namespace frei0r {

enum ParamIndex : int {
    kColor,
    kSimilarity,
    kBlend,
    kThreshold,
    kCutoff,
    kSmoothing,
    kMaskOnly,
    kParamCount,
};

struct ParamRow {
    const char* name;
    int type;  // F0R_PARAM_COLOR, F0R_PARAM_DOUBLE or F0R_PARAM_BOOL
    const char* explanation;
};

inline constexpr ParamRow kParams[kParamCount] = {
    {"Color", F0R_PARAM_COLOR,
     "The key colour: pixels whose chroma lies near it become transparent (default white)"},
    {"Similarity", F0R_PARAM_DOUBLE,
     "Radius of the key region around the key colour; 0 to 1 is the effect's 0 to 100, keyed "
     "in whole steps (0.29 is 29)"},
    {"Blend", F0R_PARAM_DOUBLE,
     "Width of the soft band outside the key region, where opacity rises from clear to the "
     "pixel's own; 0 to 1 is 0 to 100"},
    {"Threshold", F0R_PARAM_DOUBLE,
     "With Cutoff, a brightness ramp inside the key region: Threshold above Cutoff keeps keyed "
     "pixels darker than Cutoff and clears those brighter than Threshold, below it the other "
     "way round; both 0 clears every keyed pixel; 0 to 1 is 0 to 100"},
    {"Cutoff", F0R_PARAM_DOUBLE,
     "The other end of the brightness ramp that Threshold starts; 0 to 1 is 0 to 100"},
    {"Smoothing", F0R_PARAM_DOUBLE,
     "Edge smoothing along the border of the key: 0 None, 0.5 Low (one pass), 1 High (two "
     "passes); other values take the nearest"},
    {"Mask Only", F0R_PARAM_BOOL,
     "Output the matte instead of the keyed frame: black in the key region, white outside the "
     "soft band, grey across it"},
};

// The values a host sets, each within 0..1.
struct ParamValues {
    f0r_param_color_t color;
    double similarity;
    double blend;
    double threshold;
    double cutoff;
    double smoothing;
    double maskOnly;  // frei0r's boolean: true from 0.5
};

// The module's defaults: white, the sliders 0, Smoothing None, Mask Only off.
inline constexpr ParamValues kDefaultValues = {{1.0F, 1.0F, 1.0F}, 0, 0, 0, 0, 0, 0};

// A host's value brought into 0..1, as the module brings its sliders into their range: below 0
// (and not a number) is 0, above 1 is 1.
double ClampUnit(double value);

// A colour component 0..1 as a byte, rounded to the nearest of the 256 steps.
std::uint8_t ColorByte(double component);

// A value 0..1 as the effect's 0..100 slider takes it: as a host hands over a slider, the value
// (times 100) is rounded to the nearest 1/65536, and the effect keys in whole steps of that, so
// 0.29 (28.999999999999996 times 100 in a double) keys as 29 and 0.295 as 29.
std::int16_t SliderSteps(double value);

// 0 None, 1 Low, 2 High: the nearest of 0, 0.5 and 1.
std::int32_t SmoothingPasses(double value);

// The engine's settings for these values, the key colour in the engine's naming (keyRed is the
// red component), keyU and keyV left 0. Threshold and Cutoff go to the luma scale 0..255
// truncating, as in the module.
KeyParams DecodeValues(const ParamValues& values);

}  // namespace frei0r
