// A typed builder of the registration resource's property list. Each call appends one property
// in its value form; Build() puts the header with the property count in front. Usable in
// constant expressions, so a malformed property (a text too long for its count byte) is a
// compile error where the list is built at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "plugin/resources/registration_format.h"

namespace registration {

class PropertyListBuilder {
  public:
    constexpr PropertyListBuilder& Number32(std::uint32_t key, std::uint32_t value) {
        AppendHeader(key, 4);
        AppendU32(value);
        return *this;
    }

    // The two bytes after the value are not counted in the length.
    constexpr PropertyListBuilder& Number16(std::uint32_t key, std::uint16_t value) {
        AppendHeader(key, 2);
        AppendU16(value);
        Fill(2);
        return *this;
    }

    constexpr PropertyListBuilder& FourCharCode(std::uint32_t key, std::uint32_t code) {
        return Number32(key, code);
    }

    constexpr PropertyListBuilder& LengthPrefixedText(std::uint32_t key, std::string_view text) {
        if (text.size() > 255) throw std::length_error("length-prefixed text over 255 characters");
        const std::size_t used = 1 + text.size();
        AppendHeader(key, FilledSize(used));
        bytes_.push_back(static_cast<std::uint8_t>(text.size()));
        AppendText(text);
        Fill(FilledSize(used) - used);
        return *this;
    }

    constexpr PropertyListBuilder& ZeroTerminatedText(std::uint32_t key, std::string_view text) {
        if (text.find('\0') != std::string_view::npos)
            throw std::invalid_argument("zero-terminated text holding a zero byte");
        const std::size_t used = text.size() + 1;
        AppendHeader(key, FilledSize(used));
        AppendText(text);
        Fill(FilledSize(used) - text.size());  // the terminator and the fill
        return *this;
    }

    constexpr std::vector<std::uint8_t> Build() const {
        std::vector<std::uint8_t> out;
        out.reserve(kHeaderSize + bytes_.size());
        PutU16(out, kHeaderVersion);
        PutU32(out, 0);
        PutU32(out, count_);
        out.insert(out.end(), bytes_.begin(), bytes_.end());
        return out;
    }

  private:
    constexpr void AppendHeader(std::uint32_t key, std::size_t length) {
        if (length > UINT32_MAX) throw std::length_error("property value too long");
        AppendU32(kVendorCode);
        AppendU32(key);
        AppendU32(kPropertyId);
        AppendU32(static_cast<std::uint32_t>(length));
        ++count_;
    }
    constexpr void AppendU16(std::uint16_t v) { PutU16(bytes_, v); }
    constexpr void AppendU32(std::uint32_t v) { PutU32(bytes_, v); }
    constexpr void AppendText(std::string_view text) {
        for (const char c : text)
            bytes_.push_back(static_cast<std::uint8_t>(c));
    }
    constexpr void Fill(std::size_t n) { bytes_.insert(bytes_.end(), n, std::uint8_t{0}); }

    static constexpr void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    static constexpr void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>(v >> shift));
    }

    std::vector<std::uint8_t> bytes_;
    std::uint32_t count_ = 0;
};

}  // namespace registration
