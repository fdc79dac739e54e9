/*
 * Serves both byte orders with one engine by exchanging red and blue in its inputs rather than in
 * the pixels. The tables and the settings for a frame must be made with the same order, or only
 * one of the two is exchanged.
 */
#include "frei0r/pixel_order.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace frei0r {

namespace {

// Green is byte 1 in both orders, so its tables stay.
void ExchangeRedAndBlue(ColorTables* tables) {
    std::swap_ranges(std::begin(tables->uFromRed), std::end(tables->uFromRed),
                     std::begin(tables->uFromBlue));
    std::swap_ranges(std::begin(tables->vFromRed), std::end(tables->vFromRed),
                     std::begin(tables->vFromBlue));
    std::swap_ranges(std::begin(tables->yFromRed), std::end(tables->yFromRed),
                     std::begin(tables->yFromBlue));
}

}  // namespace

ColorTables TablesForPixelOrder(PixelOrder order) {
    ColorTables tables;
    BuildColorTables(&tables);
    if (order == PixelOrder::kRgba) ExchangeRedAndBlue(&tables);
    return tables;
}

KeyParams SettingsForPixelOrder(KeyParams settings, PixelOrder order) {
    if (order == PixelOrder::kRgba) std::swap(settings.keyRed, settings.keyBlue);
    return settings;
}

}  // namespace frei0r
