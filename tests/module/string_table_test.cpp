// The string table as the module hands it over: 64-bit words, ten entries, the terminator last.
#include "setup/string_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// Walks the table through the descriptor alone. Entries 0 to 8 must carry text and zero aux
// fields, while entry 9 closes the table and is also counted in entryCount, which is why that is
// 10 and not 9.
TEST(StringTable, DescriptorAndEntries) {
    const StringTableDescriptor& d = kStringTableDescriptor;
    EXPECT_STREQ(d.tableName, "FX");
    EXPECT_EQ(d.entryCount, 10);
    EXPECT_EQ(d.reserved, 0);
    const char* const want[] = {
        nullptr,  // entry 0: the name and a notice, checked below
        "$$$/Vantor/KxFilters/KxChromaKey/kStrColorLabelText=Color",
        "$$$/Vantor/KxFilters/KxChromaKey/kStrSimilarityLabelText=Similarity",
        "$$$/Vantor/KxFilters/KxChromaKey/kStrBlendLabelText=Blend",
        "$$$/Vantor/KxFilters/KxChromaKey/kStrThresholdLabelText=Threshold",
        "$$$/Vantor/KxFilters/KxChromaKey/kStrCutoffLabelText=Cutoff",
        "$$$/Vantor/KxFilters/KxChromaKey/kStrMaskOnlyLabelText=Mask Only",
        "$$$/Vantor/KxFilters/KxChromaKey/kStrSmoothingLabelText=Smoothing",
        "$$$/Vantor/KxFilters/KxChromaKey/kStrSmoothingPopupText=None|Low|High",
    };
    // Stops short of entry 9, whose null text would fail the assertion in the loop.
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const StringTableEntry& e = d.entries[i];
        // Has to be an ASSERT: it leaves the test on null, so the std::string built from entry 0
        // after the loop never gets a null pointer.
        ASSERT_NE(e.text, nullptr);
        if (want[i] != nullptr) {
            EXPECT_STREQ(e.text, want[i]);
        }
        EXPECT_EQ(e.aux1, 0);
        EXPECT_EQ(e.aux2, 0);
        EXPECT_EQ(e.aux3, 0);
    }
    const std::string name = d.entries[0].text;
    const std::string prefix = "$$$/Vantor/KxFilters/KxChromaKey/0000=ChromaKey...^n";
    EXPECT_EQ(name.substr(0, prefix.size()), prefix);
    EXPECT_GT(name.size(), prefix.size()) << "a notice follows the name";
    // The prefix ends in the two characters ^ and n, which are not a line break, so they do not
    // trip this search.
    EXPECT_EQ(name.find('\n'), std::string::npos) << "the notice is one line";

    const StringTableEntry& terminator = d.entries[9];
    EXPECT_EQ(terminator.text, nullptr);
    EXPECT_EQ(terminator.aux1, -1);
    EXPECT_EQ(terminator.aux2, -1);
    EXPECT_EQ(terminator.aux3, 0);
    // Every field is one 64-bit word: the entries lie back to back, 32 bytes each.
    EXPECT_EQ(
        reinterpret_cast<const char*>(&d.entries[1]) - reinterpret_cast<const char*>(&d.entries[0]),
        32);
    // With a stride of 32, an offset of 24 leaves exactly 8 bytes for aux3.
    EXPECT_EQ(offsetof(StringTableEntry, aux3), 24u);
    EXPECT_EQ(offsetof(StringTableDescriptor, reserved), 24u);
}

}  // namespace
