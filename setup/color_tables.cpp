#include "setup/color_tables.h"

namespace {

// A running product advanced by the weight after each entry, divided with C++'s truncation toward
// zero: for a negative weight the first entries are 0, not -1. |w| * 255 stays below 2^18, far
// inside 32 bits.
template <typename Entry>
void FillTable(Entry (&table)[256], std::int32_t weight) {
    std::int32_t product = 0;
    for (Entry& entry : table) {
        entry = static_cast<Entry>(product / kWeightDenominator);
        product += weight;
    }
}

}  // namespace

void BuildColorTables(ColorTables* tables) {
    FillTable(tables->uFromRed, kUWeights.red);
    FillTable(tables->uFromGreen, kUWeights.green);
    FillTable(tables->uFromBlue, kUWeights.blue);
    FillTable(tables->vFromRed, kVWeights.red);
    FillTable(tables->vFromGreen, kVWeights.green);
    FillTable(tables->vFromBlue, kVWeights.blue);
    FillTable(tables->yFromRed, kYWeights.red);
    FillTable(tables->yFromGreen, kYWeights.green);
    FillTable(tables->yFromBlue, kYWeights.blue);
}
