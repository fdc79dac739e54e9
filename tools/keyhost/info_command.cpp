/*
 * Prints what a module declares about itself, as aligned text or as one JSON object. RunInfo takes
 * the registration data from the module's file first, then makes an Effect from the same path for
 * the version and the parameter definitions. Describe turns each definition into both forms at
 * once, and the chosen output uses one of them. Strings bound for JSON pass through Json, which
 * escapes them and replaces bytes that are not UTF-8; the text form prints them as they are.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/registration_resource.h"
#include "tools/keyhost/commands.h"
#include "tools/keyhost/errors.h"

namespace keyhost {
namespace {

const char* TypeName(std::int32_t type) {
    switch (type) {
        case kParamTypeSlider: return "slider";
        case kParamTypeCheckbox: return "checkbox";
        case kParamTypeColor: return "color";
        case kParamTypePopup: return "popup";
        default: return "unknown";
    }
}

// The length of the UTF-8 sequence that starts at text[i], or 0 where the bytes there are none
// (a stray continuation byte, a sequence cut short, too long a form, a surrogate, or a code
// point beyond U+10FFFF).
std::size_t Utf8Length(const std::string& text, std::size_t i) {
    // Unsigned, because a plain char may be signed and bytes from 0x80 up would then compare as
    // negative.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // Only the second byte's range depends on the lead; the bytes after it are held to 0x80 to
    // 0xBF by the mask in the loop below.
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    // 0xC0 and 0xC1 are left out: they could only begin two-byte forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0, a second byte below A0 would spell a code point under U+0800, which fits in
        // two bytes; after ED, one above 9F would be a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // The same for four bytes: F0 needs at least 90 to reach U+10000, and F4 at most 8F to
        // stay within U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length test must come first, as it keeps byte(i + 1) and the loop inside the text. The
    // subtraction cannot wrap as long as i is a valid index, which Json's loop ensures.
    if (text.size() - i < length || byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return length;
}

// A JSON string. JSON is Unicode: bytes that are not UTF-8 (a file name in another encoding, a
// module's name in its own) each become U+FFFD, the replacement character.
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else if (const std::size_t length = Utf8Length(text, i); length != 0) {
            // A valid sequence is copied whole and i moves past it, so the single step at the
            // loop's end is skipped.
            out.append(text, i, length);
            i += length;
            continue;
        } else {
            // Just one byte is given up, and the next is judged afresh: a text ending in E2 82
            // gets two replacement characters.
            out += "\xEF\xBF\xBD";
        }
        ++i;
    }
    return out + "\"";
}

// Always eight hexadecimal digits: 65536 becomes 0x00010000, and the unsigned cast shows a
// negative value by its bits.
std::string VersionText(std::int32_t version) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", std::uint32_t(version));
    return buffer;
}

// One parameter as "key": value pairs (JSON) or as a line of text.
struct Described {
    std::string text;
    // Pairs without braces or a leading comma, which RunInfo supplies; empty for a type Describe
    // does not know.
    std::string json;
};

Described Describe(const host::ParamDefinition& d) {
    const ParamDef& def = d.def;
    std::string text, json;
    switch (def.paramType) {
        case kParamTypeColor:
            text = "default " + FormatColor(def.color.colorDefault);
            json = "\"default\": " + Json(FormatColor(def.color.colorDefault));
            break;
        case kParamTypeSlider: {
            const SliderParam& s = def.slider;
            text = FormatNumber(FromFixed16(s.validMin)) + " to " +
                   FormatNumber(FromFixed16(s.validMax));
            // The text mentions the slider's own range only where it differs from the valid one;
            // the JSON gives both every time.
            if (s.sliderMin != s.validMin || s.sliderMax != s.validMax)
                text += " (slider " + FormatNumber(FromFixed16(s.sliderMin)) + " to " +
                        FormatNumber(FromFixed16(s.sliderMax)) + ")";
            text += ", default " + FormatNumber(FromFixed16(s.sliderDefault)) + ", precision " +
                    std::to_string(s.precision);
            json = "\"validMin\": " + FormatNumber(FromFixed16(s.validMin)) +
                   ", \"validMax\": " + FormatNumber(FromFixed16(s.validMax)) +
                   ", \"sliderMin\": " + FormatNumber(FromFixed16(s.sliderMin)) +
                   ", \"sliderMax\": " + FormatNumber(FromFixed16(s.sliderMax)) +
                   ", \"default\": " + FormatNumber(FromFixed16(s.sliderDefault)) +
                   ", \"precision\": " + std::to_string(s.precision) +
                   ", \"displayFlags\": " + std::to_string(s.displayFlags);
            break;
        }
        case kParamTypePopup: {
            const std::vector<std::string> choices = SplitChoices(d.choiceNames.value_or(""));
            const std::int32_t def1 = def.popup.popupDefault;
            // The default counts from 1: 2 picks choices[1]. Zero, a negative value or one past
            // the last choice gives "?" instead of an index out of bounds.
            const std::string defaultName =
                def1 >= 1 && std::size_t(def1) <= choices.size() ? choices[std::size_t(def1 - 1)] : "?";
            std::string list, jsonList;
            for (const std::string& c : choices) {
                list += (list.empty() ? "" : ", ") + c;
                jsonList += (jsonList.empty() ? "" : ", ") + Json(c);
            }
            text = "choices " + list + ", default " + defaultName;
            json = "\"choices\": [" + jsonList + "], \"default\": " + Json(defaultName);
            break;
        }
        case kParamTypeCheckbox:
            text = std::string("default ") + (def.checkbox.checkboxDefault ? "on" : "off");
            json = std::string("\"default\": ") + (def.checkbox.checkboxDefault ? "true" : "false") +
                   ", \"checkboxLabel\": " + Json(d.checkboxLabel.value_or(""));
            break;
        default: break;
    }
    return {text, json};
}

// A localised text as a host shows it by default: the part after the key's "=".
std::string DefaultText(const std::string& text) {
    // Only the first "=" splits: "key=A=B" gives "A=B", and a text without one is returned whole.
    const std::size_t eq = text.find('=');
    return eq == std::string::npos ? text : text.substr(eq + 1);
}

}  // namespace

int RunInfo(const InfoOptions& options) {
    const std::uint32_t hostId = HostIdOf(options.hostId);
    const std::filesystem::path path = ModulePathOf(options.module);
    // What the host reads from the file before it loads the module; the module is then refused
    // without it, so a missing or malformed resource is a failure here as well.
    RequireModuleFile(path);
    registration::RegistrationInfo reg;
    // A load error becomes a Failure with the same message. This and the making of the Effect come
    // before the first printf, so a module that fails there leaves no half-written JSON.
    try {
        reg = host::ReadModuleRegistration(path.string());
    } catch (const host::ModuleLoadError& e) {
        throw Failure(e.what());
    }
    Effect effect(path, hostId);
    const auto& defs = effect.definitions();

    if (options.json) {
        std::printf("{\n  \"module\": %s,\n", Json(path.string()).c_str());
        std::printf("  \"displayName\": %s,\n", Json(DefaultText(reg.name)).c_str());
        std::printf("  \"category\": %s,\n", Json(DefaultText(reg.category)).c_str());
        std::printf("  \"matchName\": %s,\n", Json(reg.matchName).c_str());
        std::printf("  \"registeredVersion\": %s,\n",
                    Json(VersionText(std::int32_t(reg.effectVersion))).c_str());
        std::printf("  \"entryPoint\": %s,\n", Json(reg.entryPoint).c_str());
        std::printf("  \"version\": %s,\n", Json(VersionText(effect.version())).c_str());
        std::printf("  \"parameters\": [\n");
        for (std::size_t i = 0; i < defs.size(); ++i) {
            const Described d = Describe(defs[i]);
            // The separator before d.json is dropped when it is empty, and the comma after the
            // last parameter too, since JSON allows no trailing comma.
            std::printf("    {\"id\": %d, \"label\": %s, \"type\": %s%s%s}%s\n",
                        defs[i].def.paramId, Json(defs[i].name).c_str(),
                        Json(TypeName(defs[i].def.paramType)).c_str(), d.json.empty() ? "" : ", ",
                        d.json.c_str(), i + 1 < defs.size() ? "," : "");
        }
        std::printf("  ]\n}\n");
        return 0;
    }

    std::printf("module        %s\n", path.string().c_str());
    std::printf("display name  %s\n", DefaultText(reg.name).c_str());
    std::printf("category      %s\n", DefaultText(reg.category).c_str());
    std::printf("match name    %s\n", reg.matchName.c_str());
    std::printf("entry point   %s\n", reg.entryPoint.c_str());
    std::printf("version       %s", VersionText(effect.version()).c_str());
    // The line is still open here, so that a registered version that differs from the loaded
    // module's can follow on it. The cast compares both as signed 32-bit values.
    if (std::int32_t(reg.effectVersion) != effect.version())
        std::printf(" (the registration resource says %s)",
                    VersionText(std::int32_t(reg.effectVersion)).c_str());
    std::printf("\n");
    std::printf("parameters    %zu\n", defs.size());
    // The padding counts bytes, not characters, so names outside ASCII may shift the columns after
    // them.
    for (const host::ParamDefinition& d : defs)
        std::printf("  %d  %-12s %-9s %s\n", d.def.paramId, d.name.c_str(),
                    TypeName(d.def.paramType), Describe(d).text.c_str());
    return 0;
}

}  // namespace keyhost
