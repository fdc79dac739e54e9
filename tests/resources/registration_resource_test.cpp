/*
 * Checks the registration resource from both ends: BuildRegistrationResource and
 * PropertyListBuilder, which write it, and ReadRegistrationResource, which parses it.
 * LaidOutResource spells out the expected bytes by hand, and the built bytes, the constant
 * kRegistrationResource and the file written to disk are held to them directly or through the
 * built bytes. The reader is then given the built resource intact and with single spots spoiled.
 * Offsets are written as plain numbers throughout, so a text or property whose stored size changes
 * shifts the later offsets in several tests at once.
 */
#include "plugin/resources/registration_resource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/registration_resource.h"
#include "plugin/host_interface.h"

namespace registration {
namespace {

using Bytes = std::vector<std::uint8_t>;

// N counts the literal's terminator, which is left off. Taking the array by reference keeps
// embedded zeros: "\4\0\0\0" gives four bytes, where a char pointer would stop after the first.
template <std::size_t N>
Bytes B(const char (&text)[N]) {
    return Bytes(text, text + N - 1);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The resource laid out by hand, byte for byte: vendor and key reversed, id, length, value.
Bytes LaidOutResource() {
    // The escapes are octal and numbers are stored lowest byte first. So \13 is the count of 11
    // properties, \64 a length of 52, \60 a text of 48 characters, and \100\200\0\0 the number
    // 0x8040. The vendor code 9QKV and the keys appear backwards for the same reason: they are
    // 32-bit numbers too.
    const Bytes vendor = B("VKQ9"), id = B("\0\0\0\0"), four = B("\4\0\0\0");
    return Cat({
        B("\1\0"
          "\0\0\0\0"
          "\13\0\0\0"),
        vendor,
        B("dnik"),
        id,
        four,
        B("TKFe"),
        vendor,
        B("eman"),
        id,
        B("\64\0\0\0"),
        B("\60"),
        B("$$$/Vantor/KxFilters/KxChromaKey/Name=Chroma Key"),
        B("\0\0\0"),
        vendor,
        B("gtac"),
        id,
        B("\70\0\0\0"),
        B("\67"),
        B("$$$/Vantor/FiltersAndEffects/Category/Obsolete=Obsolete"),
        vendor,
        B("4668"),
        id,
        B("\14\0\0\0"),
        B("EffectMain\0\0"),
        vendor,
        B("RVPe"),
        id,
        four,
        B("\2\0\0\0"),
        vendor,
        B("RVSe"),
        id,
        four,
        B("\15\0\0\0"),
        vendor,
        B("REVe"),
        id,
        four,
        B("\0\0\10\0"),
        vendor,
        B("FNIe"),
        id,
        B("\2\0\0\0"),
        B("\0\0"
          "\0\0"),
        vendor,
        B("OLGe"),
        id,
        four,
        B("\100\200\0\0"),
        vendor,
        B("ANMe"),
        id,
        B("\30\0\0\0"),
        B("\26"),
        B("VRNX Legacy Key Chroma"),
        B("\0"),
        vendor,
        B("LFxk"),
        id,
        four,
        B("\10\0\0\0"),
    });
}

// Builds a new vector on each call, so a test may spoil its copy without touching another's.
Bytes Built() {
    return BuildRegistrationResource();
}

// Each byte is widened to 32 bits before its shift; a plain std::uint8_t would become a signed
// int, in which a high byte shifted by 24 does not fit. The four bytes must lie within b.
std::uint32_t U32At(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// The size check comes first and leaves the function on failure, so the loop cannot index past the
// shorter vector. The casts make a failure print numbers, not characters.
void ExpectSameBytes(const Bytes& got, const Bytes& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(int{got[i]}, int{want[i]}) << "first difference at offset " << i;
}

TEST(RegistrationResource, MatchesTheResourceLaidOutByHand) {
    // Guards the hand-made layout itself: 10 bytes of header, 11 property headers of 16 and 172
    // bytes of filled values make 358.
    ASSERT_EQ(LaidOutResource().size(), 358u);
    ExpectSameBytes(Built(), LaidOutResource());
    ExpectSameBytes(Bytes(kRegistrationResource.begin(), kRegistrationResource.end()),
                    LaidOutResource());
}

TEST(RegistrationResource, PropertiesStartAtTheirOffsets) {
    struct Case {
        const char* key;
        std::size_t offset;
        std::uint32_t length;
    };
    // A property starts at the previous offset plus 16 plus the previous length rounded up to 4.
    // After name that is 30 + 16 + 52 = 98, and after eINF, whose length of 2 takes 4 bytes, 258 +
    // 16 + 4 = 278.
    const Case kCases[] = {
        {"kind", 10, 4},  {"name", 30, 52},  {"catg", 98, 56}, {"8664", 170, 12},
        {"ePVR", 198, 4}, {"eSVR", 218, 4},  {"eVER", 238, 4}, {"eINF", 258, 2},
        {"eGLO", 278, 4}, {"eMNA", 298, 24}, {"kxFL", 338, 4},
    };
    const Bytes b = Built();
    EXPECT_EQ(U32At(b, kCountOffset), std::size(kCases));
    // Computed from the lengths alone, this running offset checks the table above as well as the
    // resource.
    std::size_t next = kHeaderSize;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.offset, next);
        // The key is a 32-bit number stored lowest byte first, so its characters stand in the
        // resource in reverse.
        const char reversed[4] = {c.key[3], c.key[2], c.key[1], c.key[0]};
        EXPECT_EQ(std::memcmp(&b[c.offset], "VKQ9", 4), 0);
        EXPECT_EQ(std::memcmp(&b[c.offset + 4], reversed, 4), 0);
        EXPECT_EQ(U32At(b, c.offset + 8), 0u);
        EXPECT_EQ(U32At(b, c.offset + 12), c.length);
        // Every value starts 2 past a multiple of 4, because the header is 10 bytes long.
        EXPECT_EQ((c.offset + kPropertyHeaderSize) % 4, 2u);
        next = c.offset + kPropertyHeaderSize + (c.length + 3) / 4 * 4;
    }
    EXPECT_EQ(next, 358u);
    EXPECT_EQ(b.size(), 358u);
}

// The fill is measured from the value's own start, not from that of the resource. The name's value
// starts at 46 and takes 1 + 48 characters and 3 zeros, 52 bytes, so it ends at 98, which is no
// multiple of 4.
TEST(RegistrationResource, TextsAreFilledFromTheirOwnStart) {
    struct Case {
        const char* name;
        std::size_t valueAt;    // first byte of the value
        std::size_t filledEnd;  // end of the value with its fill
        std::size_t zeros;      // zero bytes at the end of the value
    };
    const Case kCases[] = {
        {"name: count byte and 48 characters, 3 zero bytes", 46, 98, 3},
        {"catg: count byte and 55 characters, no fill", 114, 170, 0},
        {"8664: 10 characters, terminator and 1 zero byte", 186, 198, 2},
        {"eINF: 2 bytes, 2 uncounted zero bytes", 274, 278, 4},
        {"eMNA: count byte and 22 characters, 1 zero byte", 314, 338, 1},
    };
    const Bytes b = Built();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = c.filledEnd - c.zeros; i < c.filledEnd; ++i)
            EXPECT_EQ(b[i], 0) << i;
        // The byte before the zeros must not be zero, or the fill would be longer than stated.
        // With eINF the four zeros are the whole value, and the byte before them is the top byte
        // of its length, which is 0 as well.
        if (c.zeros < 4) {
            EXPECT_NE(b[c.filledEnd - c.zeros - 1], 0);
        }
        EXPECT_EQ((c.filledEnd - c.valueAt) % 4, 0u);
    }
}

// Ties the resource to the constants of the module: if the entry point were renamed or the version
// raised in one place alone, this would fail.
TEST(RegistrationResource, ValuesComeFromTheModulesConstants) {
    const RegistrationInfo info = ReadRegistrationResource(Built());
    EXPECT_EQ(info.entryPoint, kEffectMainName);
    EXPECT_EQ(info.effectVersion, static_cast<std::uint32_t>(kEffectVersion));
}

TEST(RegistrationResource, WrittenFileEqualsTheBuiltResource) {
    std::ifstream in(CHROMAKEY_REGISTRATION_RESOURCE, std::ios::binary);
    ASSERT_TRUE(in) << CHROMAKEY_REGISTRATION_RESOURCE;
    // The extra parentheses around the first iterator keep the line from being parsed as the
    // declaration of a function.
    const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ExpectSameBytes(written, Built());
}

TEST(PropertyListBuilder, ALongerTextMovesEveryLaterProperty) {
    // "Chroma Keys" is one character longer: the count byte and 49 characters need 2 zero bytes.
    const Bytes b =
        PropertyListBuilder{}
            .FourCharCode(kKeyKind, kKindEffect)
            .LengthPrefixedText(kKeyName, "$$$/Vantor/KxFilters/KxChromaKey/Name=Chroma Keys")
            .Number16(kKeyInfoFlags, 7)
            .Number32(kKeyExtraFlags, 8)
            .Build();
    // Name starts at 30, its value at 46. The count byte and 49 characters make 50 bytes, rounded
    // up to 52, so the next property starts at 98. Its 16-byte header and 4 bytes of value put the
    // last one at 118, and 118 + 16 + 4 = 138 is the total.
    EXPECT_EQ(U32At(b, kCountOffset), 4u);
    EXPECT_EQ(U32At(b, 30 + 12), 52u);
    EXPECT_EQ(b[46], 49);
    EXPECT_EQ(b[95], 's');
    EXPECT_EQ(b[96], 0);
    EXPECT_EQ(b[97], 0);
    // Read as a number, the stored key equals the constant, so no reversing is needed as in the
    // comparison by characters.
    EXPECT_EQ(U32At(b, 98 + 4), kKeyInfoFlags);
    EXPECT_EQ(U32At(b, 98 + 12), 2u);
    EXPECT_EQ(U32At(b, 98 + 16), 7u);  // the value and its two uncounted zero bytes
    EXPECT_EQ(U32At(b, 118 + 4), kKeyExtraFlags);
    EXPECT_EQ(b.size(), 138u);
}

// The length of such a text is held in one byte, so 255 characters is the longest that fits and
// 256 must be refused.
TEST(PropertyListBuilder, RefusesTextsItCannotStore) {
    EXPECT_THROW(PropertyListBuilder{}.LengthPrefixedText(kKeyName, std::string(256, 'x')),
                 std::length_error);
    EXPECT_NO_THROW(PropertyListBuilder{}.LengthPrefixedText(kKeyName, std::string(255, 'x')));
    // The explicit length of 11 keeps the zero byte and "Main" in the string; built from the
    // literal alone it would end after "Effect". A zero inside the text would look like its
    // terminator to a reader.
    EXPECT_THROW(PropertyListBuilder{}.ZeroTerminatedText(kKeyEntryPointX64,
                                                          std::string("Effect\0Main", 11)),
                 std::invalid_argument);
}

TEST(ReadRegistrationResource, ReturnsEveryProperty) {
    const RegistrationInfo info = ReadRegistrationResource(Built());
    // ASSERT, because the lines below index the vector. The expected values are written out as
    // literals, so a changed constant cannot alter both sides unnoticed.
    ASSERT_EQ(info.properties.size(), 11u);
    EXPECT_EQ(info.properties[3].offset, 170u);
    EXPECT_EQ(info.properties[3].key, kKeyEntryPointX64);
    EXPECT_EQ(info.properties[3].length, 12u);
    EXPECT_EQ(info.kind, FourCharCode("eFKT"));
    EXPECT_EQ(info.name, "$$$/Vantor/KxFilters/KxChromaKey/Name=Chroma Key");
    EXPECT_EQ(info.category, "$$$/Vantor/FiltersAndEffects/Category/Obsolete=Obsolete");
    EXPECT_EQ(info.entryPoint, "EffectMain");
    EXPECT_EQ(info.interfaceVersion, 2u);
    EXPECT_EQ(info.supportVersion, 13u);
    EXPECT_EQ(info.effectVersion, 0x00080000u);
    EXPECT_EQ(info.infoFlags, 0u);
    EXPECT_EQ(info.globalFlags, 0x00008040u);
    EXPECT_EQ(info.matchName, "VRNX Legacy Key Chroma");
    EXPECT_EQ(info.extraFlags, 8u);
}

TEST(ReadRegistrationResource, RefusesMalformedResources) {
    // The spoil function changes a fresh resource in place, and error is a part of the message it
    // must cause. Within a property the key is at 4, the id at 8, the length at 12 and the value
    // at 16, so 98 + 8 is the id of catg.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
        const char* error;
    };
    // Overwrites four existing bytes, lowest first. The resource does not grow, so the position
    // must leave room for all four.
    auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // The text cases differ in what gives them away. A count of 49 still fits the length, since 50
    // rounds up to 52, so the zero at 46 + 49 = 95 must betray it. A count of 52 needs 53, rounded
    // to 56, and one of 44 needs 45, rounded to 48; both contradict the length of 52. The length
    // 0xffffffff becomes 2^32 with its fill, which needs more than 32 bits to hold, while 358 - 46
    // = 312 bytes remain.
    const Case kCases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, "0 bytes long, shorter than its 10-byte header"},
        {"header cut short", [](Bytes& b) { b.resize(9); }, "shorter than its 10-byte header"},
        {"header version 2", [](Bytes& b) { b[0] = 2; }, "starts with 2, not 1"},
        {"header word not 0", [](Bytes& b) { b[3] = 1; }, "holds 0x100 at offset 2, not 0"},
        {"truncated after the first property", [](Bytes& b) { b.resize(30); },
         "counts 11 properties but ends after 1, at offset 30"},
        {"truncated in a property header", [](Bytes& b) { b.resize(340); },
         "property 11 at offset 338: the resource ends 2 bytes into its 16-byte header"},
        {"truncated after a property's key", [](Bytes& b) { b.resize(346); },
         "property 11 at offset 338: the resource ends 8 bytes into its 16-byte header"},
        {"truncated in the last value", [](Bytes& b) { b.resize(357); },
         "property 11 at offset 338: 'kxFL' has a value of 4 bytes (4 with its fill) but only 3"},
        {"truncated in the fill of a text", [](Bytes& b) { b.resize(96); },
         "property 2 at offset 30: 'name' has a value of 52 bytes (52 with its fill) but only 50"},
        {"count one too high", [&](Bytes& b) { put32(b, kCountOffset, 12); },
         "counts 12 properties but ends after 11, at offset 358"},
        {"count one too low", [&](Bytes& b) { put32(b, kCountOffset, 10); },
         "has 20 bytes after its 10 counted properties, at offset 338"},
        {"bytes after the last property", [](Bytes& b) { b.push_back(0); },
         "has 1 bytes after its 11 counted properties, at offset 358"},
        {"wrong vendor", [](Bytes& b) { b[98] = 'X'; },
         "property 3 at offset 98: vendor code '9QKX', not '9QKV'"},
        {"unknown key", [](Bytes& b) { b[102] = 'x'; },
         "property 3 at offset 98: unknown key 'catx'"},
        {"id not 0", [&](Bytes& b) { put32(b, 98 + 8, 5); }, "'catg' has id 5, not 0"},
        {"number of length 8", [&](Bytes& b) { put32(b, 238 + 12, 8); },
         "property 7 at offset 238: 'eVER' has length 8, not 4"},
        {"16-bit number of length 4", [&](Bytes& b) { put32(b, 258 + 12, 4); },
         "'eINF' has length 4, not 2"},
        {"16-bit number with a non-zero fill", [](Bytes& b) { b[277] = 1; },
         "'eINF' has 0x1 at offset 277 in its fill, not 0"},
        {"length beyond the resource", [&](Bytes& b) { put32(b, 30 + 12, 0xffffffff); },
         "'name' has a value of 4294967295 bytes (4294967296 with its fill) but only 312"},
        {"text count one too many", [](Bytes& b) { b[46] = 49; },
         "'name' counts 49 characters, but character 49 at offset 95 is a zero byte"},
        {"text count four too many", [](Bytes& b) { b[46] = 52; },
         "'name' counts 52 characters, which take 56 bytes with count and fill, but has length 52"},
        {"text count four too few", [](Bytes& b) { b[46] = 44; },
         "'name' counts 44 characters, which take 48 bytes with count and fill, but has length 52"},
        {"text length of 0", [&](Bytes& b) { put32(b, 298 + 12, 0); },
         "'eMNA' has length 0, no room for its count byte"},
        {"text with a non-zero fill", [](Bytes& b) { b[97] = ' '; },
         "'name' has 0x20 at offset 97 in its fill, not 0"},
        {"match name with a non-zero fill", [](Bytes& b) { b[337] = 'x'; },
         "'eMNA' has 0x78 at offset 337 in its fill, not 0"},
        {"entry point without terminator", [](Bytes& b) { b[196] = b[197] = 'x'; },
         "'8664' has no terminator within its length 12"},
        {"entry point with a non-zero fill", [](Bytes& b) { b[197] = 'x'; },
         "'8664' has 0x78 at offset 197 in its fill, not 0"},
        {"entry point longer than its text", [&](Bytes& b) { put32(b, 170 + 12, 16); },
         "'8664' takes 12 bytes with terminator and fill, but has length 16"},
        {"a key twice", [](Bytes& b) { b[218 + 6] = 'P'; }, "repeats the key 'ePVR'"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes b = Built();
        // Edits of codes hit reversed characters. An X at 98 replaces the last letter of the
        // vendor code and reads as 9QKX, an x at 102 turns catg into catx, and a P at 224 turns
        // eSVR into a second ePVR.
        c.spoil(b);
        try {
            ReadRegistrationResource(b);
            // Reached just when nothing was thrown. The failure is not fatal, so the remaining
            // cases still run, while an exception of another type would escape and fail the test.
            ADD_FAILURE() << "accepted";
        } catch (const RegistrationResourceError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.error));
        }
    }
}

TEST(ReadRegistrationResource, RefusesAResourceWithoutAnEntryPoint) {
    // A well-formed resource with two properties, so the reader can object to nothing but what is
    // absent. The category is missing along with the entry point, and it is the category that the
    // message names.
    const Bytes b = PropertyListBuilder{}
                        .FourCharCode(kKeyKind, kKindEffect)
                        .LengthPrefixedText(kKeyName, kDisplayNameText)
                        .Build();
    EXPECT_THROW(
        {
            try {
                ReadRegistrationResource(b);
            } catch (const RegistrationResourceError& e) {
                EXPECT_THAT(e.what(), testing::HasSubstr("lacks the key 'catg'"));
                // Rethrown so that the surrounding EXPECT_THROW sees the exception and checks its
                // type; swallowed here, it would count as not thrown.
                throw;
            }
        },
        RegistrationResourceError);
}

}  // namespace
}  // namespace registration
