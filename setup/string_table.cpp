#include "setup/string_table.h"

namespace {

// Each text is "$$$/Vantor/KxFilters/KxChromaKey/" key "=" default text. Entry 0 holds the
// effect's name, then "^n" and a one-line notice.
#define CHROMAKEY_STRING(key, text) "$$$/Vantor/KxFilters/KxChromaKey/" key "=" text

constexpr StringTableEntry kEntries[kStringTableEntryCount] = {
    {CHROMAKEY_STRING("0000",
                      "ChromaKey...^nMakes a chosen colour transparent, with a soft "
                      "edge, luma control and edge smoothing."),
     0, 0, 0},
    {CHROMAKEY_STRING("kStrColorLabelText", "Color"), 0, 0, 0},
    {CHROMAKEY_STRING("kStrSimilarityLabelText", "Similarity"), 0, 0, 0},
    {CHROMAKEY_STRING("kStrBlendLabelText", "Blend"), 0, 0, 0},
    {CHROMAKEY_STRING("kStrThresholdLabelText", "Threshold"), 0, 0, 0},
    {CHROMAKEY_STRING("kStrCutoffLabelText", "Cutoff"), 0, 0, 0},
    {CHROMAKEY_STRING("kStrMaskOnlyLabelText", "Mask Only"), 0, 0, 0},
    {CHROMAKEY_STRING("kStrSmoothingLabelText", "Smoothing"), 0, 0, 0},
    {CHROMAKEY_STRING("kStrSmoothingPopupText", "None|Low|High"), 0, 0, 0},
    {nullptr, -1, -1, 0},  // the terminator
};

#undef CHROMAKEY_STRING

}  // namespace

constexpr StringTableDescriptor kStringTableDescriptor = {"FX", kStringTableEntryCount, kEntries,
                                                          0};
