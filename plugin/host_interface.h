// The records, callbacks and constants that the effect module and its host share.
//
// Every record is plain C-compatible data (standard layout, fixed-width fields): the module and
// the host are built separately, possibly by different compilers, and meet only through these
// layouts and EffectMain. All callbacks use the platform's default C calling convention.
#pragma once

#include <cstddef>
#include <cstdint>

using ErrorCode = std::int32_t;

// A memory handle: the host's pointer to the block's address. The address stays fixed for
// the duration of one call into the module.
using MemHandle = void**;

// The host's handle for a registered string table; opaque to the module.
using StringTableHandle = void*;

// ---------------------------------------------------------------------------------------------
// Commands and error codes
// ---------------------------------------------------------------------------------------------

inline constexpr std::int32_t kCmdGlobalSetup = 1;
inline constexpr std::int32_t kCmdGlobalSetdown = 3;
inline constexpr std::int32_t kCmdParamsSetup = 4;
inline constexpr std::int32_t kCmdRender = 11;

inline constexpr ErrorCode kErrNone = 0;
inline constexpr ErrorCode kErrNoPixelFormatSuite = 1;
inline constexpr ErrorCode kErrOutOfMemory = 4;
inline constexpr ErrorCode kErrTablesUnavailable = 512;
inline constexpr ErrorCode kErrWrongPixelFormat = 514;
inline constexpr ErrorCode kErrSuiteUnavailable = 516;

// ---------------------------------------------------------------------------------------------
// Flags, versions, identifiers
// ---------------------------------------------------------------------------------------------

// A four-character code as a 32-bit number, first character in the most significant byte.
constexpr std::uint32_t FourCharCode(const char (&code)[5]) {
    return std::uint32_t{static_cast<unsigned char>(code[0])} << 24 |
           std::uint32_t{static_cast<unsigned char>(code[1])} << 16 |
           std::uint32_t{static_cast<unsigned char>(code[2])} << 8 |
           std::uint32_t{static_cast<unsigned char>(code[3])};
}

inline constexpr std::int32_t kOutFlagShowMessage = 0x100;
// What a module passes to openStrings with its string table.
inline constexpr std::int32_t kStringTableTag = 4321;

// The video-editing host, the only host that negotiates pixel formats.
inline constexpr std::uint32_t kAppIdVideoEditor = FourCharCode("VdMx");
inline constexpr std::uint32_t kAppIdVideoEditorAlt = FourCharCode("VVdx");

// Pixel-format codes, compared as whole 32-bit values.
inline constexpr std::uint32_t kPixelFormatBgra8 = 0x61726762;      // bytes 'b' 'g' 'r' 'a'
inline constexpr std::uint32_t kPixelFormatUnqueried = 0x62677261;  // preset before asking

inline constexpr char kPixelFormatSuiteName[] = "PF Pixel Format Suite";
inline constexpr std::int32_t kPixelFormatSuiteVersion = 1;

// ---------------------------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------------------------

inline constexpr std::int32_t kParamTypeSlider = 2;
inline constexpr std::int32_t kParamTypeCheckbox = 4;
inline constexpr std::int32_t kParamTypeColor = 5;
inline constexpr std::int32_t kParamTypePopup = 7;

// Index 0 of the host's parameter list: the input layer. The module's parameters follow in the
// order it registered them.
inline constexpr std::int32_t kParamInput = 0;

// Capacity of ParamDef.name, terminator included. A longer label is shortened to fit.
inline constexpr std::size_t kParamNameCapacity = 32;
// Capacity of OutData.returnMessage, terminator included. The longest message is 35 characters.
inline constexpr std::size_t kReturnMessageCapacity = 256;

extern "C" {

// 8-bit BGRA pixels: data is the first pixel of row 0, row y starts y * rowBytes bytes after it
// (rowBytes may be negative), each row holds width pixels.
struct PixelWorld {
    std::uint8_t* data;
    std::int32_t rowBytes;
    std::int32_t width;
    std::int32_t height;
};

// A colour value: bytes alpha, red, green, blue in this order.
struct ParamColor {
    std::uint8_t alpha;
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

struct ColorParam {
    ParamColor colorValue;
    ParamColor colorDefault;
};

// Signed 16.16 fixed point: the integer part is the upper 16 bits.
using Fixed16 = std::int32_t;

struct SliderParam {
    Fixed16 sliderValue;
    Fixed16 validMin;
    Fixed16 validMax;
    Fixed16 sliderMin;
    Fixed16 sliderMax;
    Fixed16 sliderDefault;
    std::int16_t precision;
    std::int16_t displayFlags;
};

struct PopupParam {
    std::int32_t popupValue;  // counted from 1
    std::int16_t numChoices;
    std::int16_t popupDefault;
    const char* choiceNames;  // choices separated by '|'
};

struct CheckboxParam {
    std::int32_t checkboxValue;
    std::uint8_t checkboxDefault;
    const char* checkboxLabel;
};

struct ParamDef {
    std::int32_t paramId;
    std::int32_t paramType;
    char name[kParamNameCapacity];
    union {
        ColorParam color;
        SliderParam slider;
        PopupParam popup;
        CheckboxParam checkbox;
        PixelWorld layer;  // the input layer, index 0
    };
};

// ---------------------------------------------------------------------------------------------
// String table handed to the host. Every field is one 64-bit word.
// ---------------------------------------------------------------------------------------------

struct StringTableEntry {
    const char* text;  // null in the terminating entry
    std::int64_t aux1;
    std::int64_t aux2;
    std::int64_t aux3;
};

struct StringTableDescriptor {
    const char* tableName;
    std::int64_t entryCount;  // entries including the terminator
    const StringTableEntry* entries;
    std::int64_t reserved;
};

// ---------------------------------------------------------------------------------------------
// Callbacks and suites
// ---------------------------------------------------------------------------------------------

struct UtilCallbacks {
    MemHandle (*allocHandle)(std::size_t size);  // null when no memory can be had
    void (*freeHandle)(MemHandle handle);
    void (*copyText)(char* destination, const char* text);
    void (*printText)(char* destination, const char* text);
};

struct SuiteBroker {
    // Stores the suite's function table in *suite, or leaves it as it was.
    ErrorCode (*acquireSuite)(const char* name, std::int32_t version, const void** suite);
    ErrorCode (*releaseSuite)(const char* name, std::int32_t version);
};

struct PixelFormatSuite {
    ErrorCode (*clearFormats)(void* effectRef);
    ErrorCode (*addFormat)(void* effectRef, std::uint32_t format);
    ErrorCode (*getFormat)(const PixelWorld* world, std::uint32_t* format);
};

struct InData {
    ErrorCode (*registerParam)(void* effectRef, std::int32_t index, const ParamDef* def);
    // *table holds the descriptor's address on entry and the host's handle on success.
    ErrorCode (*openStrings)(void** table, std::int32_t tag);
    // Never returns null.
    const char* (*getString)(StringTableHandle table, std::int32_t index, std::int32_t reserved1,
                             std::int32_t reserved2);
    ErrorCode (*closeStrings)(StringTableHandle* table);
    const UtilCallbacks* utils;
    void* effectRef;
    std::uint32_t applicationId;
    MemHandle globalData;
    const SuiteBroker* suiteBroker;  // may be null
};

struct OutData {
    std::int32_t version;
    std::int32_t numParams;
    MemHandle globalData;
    std::int32_t outFlags;
    char returnMessage[kReturnMessageCapacity];
};

// The module's only export.
using EffectMainFunc = ErrorCode (*)(std::int32_t command, InData* in, OutData* out,
                                     ParamDef* params[], PixelWorld* output);

}  // extern "C"

inline constexpr char kEffectMainName[] = "EffectMain";

static_assert(sizeof(StringTableEntry) == 32 && sizeof(StringTableDescriptor) == 32,
              "the string table is handed over as 64-bit words");
