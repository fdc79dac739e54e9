#include "setup/color_tables.h"

namespace {

// A running product advanced by the weight after each entry, divided with C++'s truncation toward
// zero: for w = -147 entries 1..6 are 0, not -1. |w * 255| <= 156,825, far inside 32 bits.
template <typename Entry>
void FillTable(Entry (&table)[256], std::int32_t weight) {
    std::int32_t product = 0;
    for (Entry& entry : table) {
        entry = static_cast<Entry>(product / 1000);
        product += weight;
    }
}

}  // namespace

void BuildColorTables(ColorTables* tables) {
    FillTable(tables->uFromRed, -147);
    FillTable(tables->uFromGreen, -289);
    FillTable(tables->uFromBlue, 436);
    FillTable(tables->vFromRed, 615);
    FillTable(tables->vFromGreen, -515);
    FillTable(tables->vFromBlue, -100);
    FillTable(tables->yFromRed, 299);
    FillTable(tables->yFromGreen, 587);
    FillTable(tables->yFromBlue, 114);
}
