#include "setup/string_table.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace {

// Each entry's text is the prefix, the key, "=" and the default text.
constexpr std::string_view kKeyPrefix = "$$$/Vantor/KxFilters/KxChromaKey/";

// The effect's name, then "^n" and a one-line notice.
constexpr TableText kNameText = {kStrName, "0000",
                                 "ChromaKey...^nMakes a chosen colour transparent, with a soft "
                                 "edge, luma control and edge smoothing."};

constexpr std::size_t kTextCount = static_cast<std::size_t>(kStringTableEntryCount) - 1;

// The texts by entry index: the name, and each row's label and a popup's choices where the row
// puts them. Null where no text claims an index.
constexpr std::array<TableText, kTextCount> TextsByIndex() {
    std::array<TableText, kTextCount> texts{};
    auto place = [&texts](const TableText& text) {
        if (text.index >= 0 && static_cast<std::size_t>(text.index) < texts.size())
            texts[static_cast<std::size_t>(text.index)] = text;
    };
    place(kNameText);
    for (const ParamRow& row : kParamTable) {
        place(row.label);
        if (row.type == kParamTypePopup) place(row.popup.choices);
    }
    return texts;
}
constexpr std::array<TableText, kTextCount> kTexts = TextsByIndex();

// Every index from 0 to the last text is claimed by exactly one text: texts are counted in
// kTextCount, so a text left out means another claimed its index or lay outside.
constexpr bool EveryIndexClaimedOnce() {
    for (std::size_t i = 0; i < kTexts.size(); ++i)
        if (kTexts[i].key == nullptr || kTexts[i].index != static_cast<std::int32_t>(i))
            return false;
    return true;
}
static_assert(EveryIndexClaimedOnce(), "two texts share a string-table index, or one is outside");

// The length of an entry's text, its terminator included.
constexpr std::size_t EntryBytes(const TableText& text) {
    return kKeyPrefix.size() + std::string_view(text.key).size() + 1 +
           std::string_view(text.text).size() + 1;
}

constexpr std::size_t AllEntryBytes() {
    std::size_t bytes = 0;
    for (const TableText& text : kTexts)
        bytes += EntryBytes(text);
    return bytes;
}

// Every entry's text, back to back.
constexpr std::array<char, AllEntryBytes()> JoinEntryTexts() {
    std::array<char, AllEntryBytes()> joined{};
    std::size_t at = 0;
    auto append = [&](std::string_view part) {
        for (const char c : part)
            joined[at++] = c;
    };
    for (const TableText& text : kTexts) {
        append(kKeyPrefix);
        append(text.key);
        append("=");
        append(text.text);
        joined[at++] = '\0';
    }
    return joined;
}
constexpr std::array<char, AllEntryBytes()> kEntryTexts = JoinEntryTexts();

constexpr std::array<StringTableEntry, kStringTableEntryCount> BuildEntries() {
    std::array<StringTableEntry, kStringTableEntryCount> entries{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        entries[i] = {kEntryTexts.data() + at, 0, 0, 0};
        at += EntryBytes(kTexts[i]);
    }
    entries.back() = {nullptr, -1, -1, 0};  // the terminator
    return entries;
}
constexpr std::array<StringTableEntry, kStringTableEntryCount> kEntries = BuildEntries();

}  // namespace

constexpr StringTableDescriptor kStringTableDescriptor = {"FX", kStringTableEntryCount,
                                                          kEntries.data(), 0};
