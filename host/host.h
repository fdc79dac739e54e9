// The stand-in host: loads an effect module and drives it exactly as the host video application
// does, through EffectMain and the records, callbacks and suites of plugin/host_interface.h.
//
// A Host owns the module, the InData and OutData records, every memory handle and string table
// it hands out, and the "PF Pixel Format Suite". It follows the host's order: GlobalSetup once,
// ParamsSetup, any number of Render calls, GlobalSetdown last (the destructor sends it if the
// caller did not, then unloads the module). Commands in any other order can be sent with Call.
//
// It can also misbehave in every way a real host may (HostOptions), keeps a log of every call
// the module makes into it (Log), notices misuse of its interface (Problems) and reports memory
// handles and string tables that are still live (Leaks).
//
// Threads: Render may be called from many threads at once on one Host; each call works on its
// own copies of InData and OutData. The other commands are for one thread at a time, and no
// command may overlap with GlobalSetup or GlobalSetdown. The callbacks carry no context
// pointer, so the Host that is calling into the module is kept per thread for the duration of
// each call.
//
// Example:
//
//     host::Host h(host::LoadModule("build/release/bin/chromakey.so"));
//     if (h.GlobalSetup() != 0 || h.ParamsSetup() != 0) ...;
//     host::ParamValues values = h.Defaults();    // each definition's default, by paramId
//     values[2] = host::SliderValue(host::ToFixed16(20));
//     host::RenderResult r = h.Render(input, output, values);
//     h.GlobalSetdown();
//     for (const std::string& leak : h.Leaks()) ...;
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "plugin/host_interface.h"

namespace host {

// How the host's suite broker behaves.
enum class BrokerMode {
    kSuites,          // hands out the "PF Pixel Format Suite" version 1 (the default)
    kNoBroker,        // InData.suiteBroker is null
    kNoSuite,         // acquireSuite returns 0 but stores nothing
    kRefuses,         // acquireSuite returns kBrokerErrorCode and stores nothing
    kErrorButStores,  // acquireSuite stores the suite but returns kBrokerErrorCode
};

// What a refused openStrings leaves in the caller's variable.
enum class RefusedTableLeaves {
    kNull,        // null
    kUnchanged,   // the descriptor's address, as the module put it there
    kLiveHandle,  // a string-table handle the host made; the module must close it
};

// The error code acquireSuite returns in BrokerMode::kRefuses and kErrorButStores, and for a
// suite it does not have.
inline constexpr ErrorCode kBrokerErrorCode = 0x5301;

// Every switch of the host's behaviour. The defaults are a well-behaved video-editing host.
struct HostOptions {
    // The four-character application id; FourCharCode("VdMx") and ("VVdx") are the
    // video-editing host, which negotiates pixel formats. Any other code is another host.
    std::uint32_t applicationId = FourCharCode("VdMx");

    BrokerMode broker = BrokerMode::kSuites;
    // What getFormat stores for every world; nullopt: it writes nothing.
    std::optional<std::uint32_t> outputFormat = kPixelFormatBgra8;
    // The code releaseSuite and the suite's clearFormats, addFormat and getFormat return; they
    // do their work all the same. 0: they report success.
    ErrorCode suiteCallsError = 0;

    // allocHandle gives null at this call (counted from 1 over the Host's life); 0: never.
    int failAllocHandleAt = 0;
    // A handle's block stays at one address for the duration of a call only. With this on, every
    // live block moves to a new address (its bytes copied, the old ones overwritten and freed)
    // before each command that starts while no other is in progress.
    bool moveBlocksBetweenCalls = false;
    // registerParam refuses the definition with this place (1 for the first call of each
    // ParamsSetup) with refuseParamCode; 0: never.
    int refuseParamAt = 0;
    ErrorCode refuseParamCode = 7;
    // openStrings refuses with this code when non-zero, leaving refusedTableLeaves.
    ErrorCode openStringsError = 0;
    RefusedTableLeaves refusedTableLeaves = RefusedTableLeaves::kNull;

    // getString's text for an entry index. Entries not listed give the entry's default text,
    // the part after its first "=".
    std::map<std::int32_t, std::string> translations;

    // OutData.outFlags and OutData.returnMessage at the start of each of GlobalSetup,
    // ParamsSetup, Render and GlobalSetdown: a host may hand over flags of its own and an
    // earlier message, which a module only adds to. The message is shortened to the field. Call
    // sends the records as they are.
    std::int32_t initialOutFlags = 0;
    std::string initialReturnMessage;

    // Whether calls are logged. A long run (a video) may switch it off.
    bool logCalls = true;

    // Whether the destructor prints the handles and string tables still live (Leaks) on
    // stderr. A program that reports them in its own words, or not at all when it is failing
    // for another reason, switches it off and asks Leaks after GlobalSetdown.
    bool reportLeaks = true;
};

// One call the module made into the host, or one command the host sent. function is the
// callback's name ("allocHandle", "PixelFormatSuite.getFormat", ...) or "EffectMain"; args are
// its arguments as text: numbers in decimal, handles as the host's names ("h1", "t1"), the
// host's effect reference as "effectRef", the output world of the command as "output", texts as
// they are. result is the value returned, if any ("h1", "0", "null", or the code EffectMain
// returned).
struct HostCall {
    std::string function;
    std::vector<std::string> args;
    std::string result;

    std::string ToString() const;  // "allocHandle(16) -> h1"
};

// A parameter definition as the module registered it, with copies of its texts. The pointers
// in def (choiceNames, checkboxLabel) are cleared; the texts are in the fields below, nullopt
// where the module passed null.
struct ParamDefinition {
    ParamDef def;
    std::string name;  // def.name up to its terminator
    std::optional<std::string> choiceNames;
    std::optional<std::string> checkboxLabel;
    bool nameTerminated = true;  // false: def.name held no terminator within its capacity
};

// The current value of one parameter, of the parameter's own type: the field that type names.
struct ParamValue {
    std::int32_t type = 0;  // kParamTypeColor, kParamTypeSlider, kParamTypePopup or
                            // kParamTypeCheckbox; 0: no value
    ParamColor color{};     // alpha, red, green, blue
    Fixed16 slider = 0;
    std::int32_t popup = 0;  // counted from 1
    std::int32_t checkbox = 0;
};

ParamValue ColorValue(ParamColor color);
ParamValue SliderValue(Fixed16 value);
ParamValue PopupValue(std::int32_t choice);
ParamValue CheckboxValue(std::int32_t state);

// The values a host hands to a render, one per paramId; index 0, the input layer, and a
// parameter without a value hold a value of type 0.
using ParamValues = std::vector<ParamValue>;

// The value a definition starts at: its default, of its type; type 0 for a type the host does
// not know.
ParamValue DefaultOf(const ParamDef& def);

// Puts value into a parameter's record, the way a host fills the list of a render: into the field
// of the value's type, and the value's type into a record that has none (a parameter that was
// never defined). A value of type 0 changes nothing.
void StoreValue(const ParamValue& value, ParamDef* def);

// A slider value as the host stores it, rounded to the nearest 1/65536. A value beyond what 16.16
// can hold is stored as the nearest value it can (-32768 or just under 32768); NaN as 0.
Fixed16 ToFixed16(double value);

// What a render gave back.
struct RenderResult {
    ErrorCode code = 0;
    std::int32_t outFlags = 0;  // OutData.outFlags after the call
    std::string message;        // OutData.returnMessage after the call
    bool ShowsMessage() const { return (outFlags & kOutFlagShowMessage) != 0; }
};

class Host {
  public:
    // Takes the module; options may be changed later through options().
    explicit Host(std::unique_ptr<Module> module, HostOptions options = {});
    // Sends kCmdGlobalSetdown if GlobalSetup was sent and no GlobalSetdown after it, prints what
    // is still live (unless options().reportLeaks is off) and frees it, then unloads the module.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The commands, with the host's records. Each returns the module's code.
    ErrorCode GlobalSetup();
    ErrorCode ParamsSetup();  // replaces the definitions of an earlier call
    ErrorCode GlobalSetdown();

    // Renders one frame: input is the layer at parameter 0, output the world handed to the
    // module. Uses copies of InData and OutData, so renders may run on many threads at once;
    // the host's own records are not changed.
    RenderResult Render(const PixelWorld& input, const PixelWorld& output,
                        const ParamValues& values);

    // Any command, with the host's own records, the given parameter list and output (either may
    // be null). For commands in an order of the caller's choosing and for unknown commands.
    ErrorCode Call(std::int32_t command, ParamDef* params[], PixelWorld* output);

    // The records the host passes; tests may inspect and change them between calls.
    InData& in() { return in_; }
    OutData& out() { return out_; }
    HostOptions& options() { return options_; }
    const Module& module() const { return *module_; }

    // The definitions the module registered in the last ParamsSetup, in order.
    std::vector<ParamDefinition> Definitions() const;
    // The values a host starts rendering from: one entry for the input layer and one per
    // definition registered, each definition's default at its paramId. A parameter that was not
    // defined (or whose paramId is no place in that list) has no value.
    ParamValues Defaults() const;
    // The parameter list a render gets for these values: index 0 the input layer, then as many
    // entries as there are values or definitions registered, whichever is more. Each entry is
    // the definition with that paramId as the module made it, or a cleared record where there is
    // none, and holds the entry's value (StoreValue). The pointers stay valid while the returned
    // object lives.
    struct ParamList {
        std::vector<ParamDef> defs;   // by paramId
        std::vector<ParamDef*> list;  // &defs[i]: what the module is handed
        ParamList() = default;
        ParamList(const ParamList&) = delete;
        ParamList& operator=(const ParamList&) = delete;
    };
    std::unique_ptr<ParamList> MakeParamList(const PixelWorld& input,
                                             const ParamValues& values) const;

    // The pixel formats the module declared, in order (clearFormats empties the list).
    std::vector<std::uint32_t> DeclaredFormats() const;

    // The log of calls, oldest first, and a way to start it afresh.
    std::vector<HostCall> Log() const;
    void ClearLog();
    // The logged calls of one function, oldest first.
    std::vector<HostCall> Calls(const std::string& function) const;

    // Misuse of the host's interface seen so far, one sentence each, such as a handle freed
    // twice or never made, an unknown or closed string table, a text longer than its
    // destination, a suite given back that was not acquired (or under another version), a call
    // of the pixel-format suite while no one holds it, a wrong tag or effectRef, an index
    // outside the string table, a null argument.
    std::vector<std::string> Problems() const;
    // Memory handles and string tables that are live now, one line each ("handle h2 of 3840
    // bytes"). After GlobalSetdown every entry is a leak.
    std::vector<std::string> Leaks() const;
    // Suites acquired and not yet given back.
    int OutstandingSuites() const;

    // The host's name for a handle or table it made ("h1", "t1"), or "" if it never made it.
    std::string NameOf(const void* handle) const;

    struct State;  // the host's inner workings, in host_state.h

  private:
    ErrorCode Dispatch(std::int32_t command, InData* in, OutData* out, ParamDef* params[],
                       PixelWorld* output);

    std::unique_ptr<Module> module_;
    HostOptions options_;
    std::unique_ptr<State> state_;
    InData in_{};
    OutData out_{};
    bool setUp_ = false;  // GlobalSetup was sent and no GlobalSetdown after it
};

}  // namespace host
