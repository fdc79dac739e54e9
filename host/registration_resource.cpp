/*
 * Decodes a registration resource from front to back and throws at the first rule it breaks, so a
 * caller gets a complete RegistrationInfo or none. ReadRegistrationResource wraps the bytes in a
 * Reader, whose Read checks the header and then walks the properties, the filled length of one
 * giving the offset of the next. ReadProperty checks a property against the form that kKnownKeys
 * gives its key. Once the walk has ended exactly at the last byte, Collect checks the set of keys
 * and copies the values into the named fields.
 */
#include "host/registration_resource.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

namespace registration {
namespace {

// Little-endian whatever the machine's byte order: the bytes 34 12 give 0x1234. Neither this nor
// U32At checks bounds, so callers compare sizes first.
std::uint16_t U16At(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Each byte is widened to unsigned 32 bits before its shift; as a promoted int, a top byte of 0x80
// or more would be shifted into the sign bit.
std::uint32_t U32At(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// An unknown key gives nullopt, which ReadProperty turns into a failure, so its switch sees only
// forms from the table.
std::optional<ValueForm> FormOf(std::uint32_t key) {
    for (const KeyForm& k : kKnownKeys)
        if (k.key == key) return k.form;
    return std::nullopt;
}

// The code in single quotes, as the messages show it.
std::string Quoted(std::uint32_t code) {
    std::string text(1, '\'');
    text += FourCharCodeText(code);
    text += '\'';
    return text;
}

std::string Hex(std::uint32_t v) {
    // The longest result, "0xffffffff", takes 11 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// Parses one property at a time; each failure names the property and its offset.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> resource) : b_(resource) {}

    RegistrationInfo Read() {
        // Has to come before the reads below, which index the header without a check of their own.
        if (b_.size() < kHeaderSize)
            Fail("is " + std::to_string(b_.size()) + " bytes long, shorter than its " +
                 std::to_string(kHeaderSize) + "-byte header");
        if (const std::uint16_t v = U16At(b_, 0); v != kHeaderVersion)
            Fail("starts with " + std::to_string(v) + ", not " + std::to_string(kHeaderVersion));
        if (const std::uint32_t v = U32At(b_, 2); v != 0)
            Fail("holds " + Hex(v) + " at offset 2, not 0");
        const std::uint32_t count = U32At(b_, kCountOffset);

        RegistrationInfo info;
        std::size_t at = kHeaderSize;
        // The stored count is used only as a loop limit. Nothing is reserved from it, so a huge
        // count costs no memory and fails as soon as the bytes run out.
        for (std::uint32_t i = 0; i < count; ++i) {
            // Catches an end exactly between two properties. If a few bytes remain, too few for a
            // property header, ReadProperty reports it.
            if (at == b_.size())
                Fail("counts " + std::to_string(count) + " properties but ends after " +
                     std::to_string(i) + ", at offset " + std::to_string(at));
            info.properties.push_back(ReadProperty(i + 1, at));
            // ReadProperty has already found that the header and the filled value fit, so at
            // cannot pass b_.size() and the subtractions from b_.size() cannot wrap.
            at += kPropertyHeaderSize + FilledSize(info.properties.back().length);
        }
        if (at != b_.size())
            Fail("has " + std::to_string(b_.size() - at) + " bytes after its " +
                 std::to_string(count) + " counted properties, at offset " + std::to_string(at));
        Collect(&info);
        return info;
    }

  private:
    [[noreturn]] static void Fail(const std::string& what) {
        std::string message = "registration resource ";
        message += what;
        throw RegistrationResourceError(message);
    }

    // Builds messages such as "registration resource property 3 at offset 58: ...", the first two
    // words coming from Fail. The index counts from 1.
    [[noreturn]] void FailAt(std::size_t index, std::size_t at, const std::string& what) const {
        std::string message = "property ";
        message += std::to_string(index);
        message += " at offset ";
        message += std::to_string(at);
        message += ": ";
        message += what;
        Fail(message);
    }

    // Needs at to be no greater than the resource's size, which Read's loop keeps. Fields are
    // checked in stored order, so the message names the first one that is wrong.
    Property ReadProperty(std::size_t index, std::size_t at) const {
        if (b_.size() - at < kPropertyHeaderSize)
            FailAt(index, at,
                   "the resource ends " + std::to_string(b_.size() - at) +
                       " bytes into its 16-byte header");
        Property p;
        p.offset = at;
        if (const std::uint32_t vendor = U32At(b_, at); vendor != kVendorCode)
            FailAt(index, at, "vendor code " + Quoted(vendor) + ", not " + Quoted(kVendorCode));
        p.key = U32At(b_, at + 4);
        const std::optional<ValueForm> form = FormOf(p.key);
        if (!form) FailAt(index, at, "unknown key " + Quoted(p.key));
        p.form = *form;
        const std::string named = Quoted(p.key);
        if (const std::uint32_t id = U32At(b_, at + 8); id != kPropertyId)
            FailAt(index, at, named + " has id " + std::to_string(id) + ", not 0");
        p.length = U32At(b_, at + 12);

        const std::size_t value = at + kPropertyHeaderSize;
        // Cannot wrap, since the property header was found to fit above.
        const std::size_t room = b_.size() - value;
        // The filled size of a 32-bit length cannot overflow a 64-bit size.
        if (FilledSize(p.length) > room)
            FailAt(index, at,
                   named + " has a value of " + std::to_string(p.length) + " bytes (" +
                       std::to_string(FilledSize(p.length)) + " with its fill) but only " +
                       std::to_string(room) + " bytes are left");
        // Spans the value and its fill, so v.size() can exceed p.length. The cases below use
        // p.length for the value and v.size() for the fill.
        const std::span<const std::uint8_t> v = b_.subspan(value, FilledSize(p.length));
        // Does not return, because FailAt throws; the code after a failed check below relies on
        // that.
        auto fail = [&](const std::string& what) { FailAt(index, at, named + " " + what); };
        // Takes an index into v, and adds value to it so that the message gives the offset in the
        // whole resource.
        auto checkFill = [&](std::size_t from) {
            for (std::size_t k = from; k < v.size(); ++k)
                if (v[k] != 0)
                    fail("has " + Hex(v[k]) + " at offset " + std::to_string(value + k) +
                         " in its fill, not 0");
        };

        switch (p.form) {
            case ValueForm::kNumber32:
            case ValueForm::kFourCharCode:
                // The length is tested before the read because v may hold fewer than four bytes,
                // or none.
                if (p.length != 4) fail("has length " + std::to_string(p.length) + ", not 4");
                p.number = U32At(v, 0);
                break;
            case ValueForm::kNumber16:
                if (p.length != 2) fail("has length " + std::to_string(p.length) + ", not 2");
                p.number = U16At(v, 0);
                checkFill(2);
                break;
            case ValueForm::kLengthPrefixedText: {
                // Without this test a zero length would let v[0] read past an empty span.
                if (p.length == 0) fail("has length 0, no room for its count byte");
                const std::size_t count = v[0];
                // The stored length includes the fill here, whereas a kNumber16 property stores
                // just 2. Equality also keeps the count within the value, so the copy below stays
                // inside v.
                if (FilledSize(1 + count) != p.length)
                    fail("counts " + std::to_string(count) + " characters, which take " +
                         std::to_string(FilledSize(1 + count)) + " bytes with count and fill, " +
                         "but has length " + std::to_string(p.length));
                p.text.assign(v.begin() + 1, v.begin() + 1 + static_cast<std::ptrdiff_t>(count));
                // A count that reaches into the fill shows as a zero byte among the characters.
                if (const std::size_t zero = p.text.find('\0'); zero != std::string::npos)
                    fail("counts " + std::to_string(count) + " characters, but character " +
                         std::to_string(zero + 1) + " at offset " +
                         std::to_string(value + 1 + zero) + " is a zero byte");
                // A count that is too low but still rounds to the stored length leaves its last
                // characters here, where they fail as non-zero fill.
                checkFill(1 + count);
                break;
            }
            case ValueForm::kZeroTerminatedText: {
                // The search stops at the stored length, so a zero byte in fill beyond it does not
                // pass for a terminator.
                const auto end = std::find(v.begin(), v.begin() + p.length, std::uint8_t{0});
                if (end == v.begin() + p.length)
                    fail("has no terminator within its length " + std::to_string(p.length));
                // Includes the terminator: "abc" uses 4 bytes.
                const auto used = static_cast<std::size_t>(end - v.begin()) + 1;
                if (FilledSize(used) != p.length)
                    fail("takes " + std::to_string(FilledSize(used)) +
                         " bytes with terminator and fill, but has length " +
                         std::to_string(p.length));
                p.text.assign(v.begin(), end);
                checkFill(used);
                break;
            }
        }
        return p;
    }

    static void Collect(RegistrationInfo* info) {
        for (const KeyForm& k : kKnownKeys) {
            // ReadProperty has refused unknown keys, so one match for each known key means that
            // the resource holds the known keys and nothing else.
            const auto n = std::count_if(info->properties.begin(), info->properties.end(),
                                         [&](const Property& p) { return p.key == k.key; });
            if (n != 1)
                Fail(std::string(n == 0 ? "lacks" : "repeats") + " the key " + Quoted(k.key));
        }
        // Goes by key and not by position, so the stored order of the properties does not matter.
        for (const Property& p : info->properties) {
            switch (p.key) {
                case kKeyKind:
                    info->kind = p.number;
                    break;
                case kKeyName:
                    info->name = p.text;
                    break;
                case kKeyCategory:
                    info->category = p.text;
                    break;
                case kKeyEntryPointX64:
                    info->entryPoint = p.text;
                    break;
                case kKeyInterfaceVersion:
                    info->interfaceVersion = p.number;
                    break;
                case kKeySupportVersion:
                    info->supportVersion = p.number;
                    break;
                case kKeyEffectVersion:
                    info->effectVersion = p.number;
                    break;
                case kKeyInfoFlags:
                    // The number is held in 32 bits for each numeric form, but this field has 16:
                    // a value read as kNumber16 fits, a wider one would lose its upper half.
                    info->infoFlags = static_cast<std::uint16_t>(p.number);
                    break;
                case kKeyGlobalFlags:
                    info->globalFlags = p.number;
                    break;
                case kKeyMatchName:
                    info->matchName = p.text;
                    break;
                case kKeyExtraFlags:
                    info->extraFlags = p.number;
                    break;
                // A known key without a field of its own remains available through properties.
                default:
                    break;
            }
        }
    }

    std::span<const std::uint8_t> b_;
};

}  // namespace

// The result owns copies of its texts, so the resource's bytes are needed only during the call.
RegistrationInfo ReadRegistrationResource(std::span<const std::uint8_t> resource) {
    return Reader(resource).Read();
}

std::string FourCharCodeText(std::uint32_t code) {
    std::string text;
    // Runs from the high byte to the low one, so 0x6b696e64 reads "kind" and 0x01616263 reads
    // "\x01abc".
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Unsigned, so that a byte such as 0xff prints as two hex digits; a negative char would be
        // sign-extended to eight.
        const auto c = static_cast<unsigned char>(code >> shift);
        if (c >= 0x20 && c < 0x7f) {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    return text;
}

}  // namespace registration
