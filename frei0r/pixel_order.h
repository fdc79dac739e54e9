// The byte order of a frame's colour channels, and what the engine is handed for each.
//
// The engine's kernels tell blue from red only through the colour tables (byte 0 is looked up
// in the blue tables, byte 2 in the red ones) and through the key colour; every other step
// (black, the grey matte, white, the averages of the smoothing) treats the three colour bytes
// alike. So a frame whose bytes are red, green, blue, alpha is keyed exactly by handing the
// engine tables whose red and blue tables are exchanged, and a key colour with red and blue
// exchanged.
//
// The engine's vector sets compute the tables' entries from fixed multipliers, and hand a frame
// whose tables they do not recognise to the scalar reference: an RGBA frame is keyed with the
// exact bytes, at the reference's speed, until the vector sets learn the exchanged order too.
#pragma once

#include "keying/key_params.h"
#include "setup/color_tables.h"

namespace frei0r {

enum class PixelOrder {
    kBgra,  // blue, green, red, alpha: the engine's own order
    kRgba,  // red, green, blue, alpha
};

// The colour tables for frames in this order, from BuildColorTables's.
ColorTables TablesForPixelOrder(PixelOrder order);

// settings (whose key colour names red as red) for frames in this order.
KeyParams SettingsForPixelOrder(KeyParams settings, PixelOrder order);

}  // namespace frei0r
