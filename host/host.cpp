#include "host/host.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <sstream>
#include <utility>

namespace host {

// Everything the callbacks reach. The callbacks carry no context pointer, so the State of the
// Host that is calling into the module is kept per thread (tCurrent) for the duration of each
// call; one lock guards what the callbacks change, since renders may run on many threads.
struct Host::State {
    struct HandleBlock {
        void* address = nullptr;  // what the MemHandle points to
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size = 0;
        std::string name;
        bool live = true;
    };
    struct StringTable {
        const StringTableDescriptor* descriptor = nullptr;
        std::string name;
        bool live = true;
    };

    Host& owner;
    mutable std::mutex lock;
    std::vector<HostCall> log;
    std::vector<std::string> problems;
    // Blocks and tables are kept after they are freed, so that an address is never handed out
    // twice and a second free is recognised.
    std::deque<HandleBlock> handles;
    std::deque<StringTable> tables;
    int allocCalls = 0;
    int registerCalls = 0;
    int callsInProgress = 0;
    std::vector<ParamDefinition> definitions;
    std::vector<std::uint32_t> formats;
    // Suites handed out and not yet given back, by name and version.
    std::map<std::pair<std::string, std::int32_t>, int> outstandingSuites;
    // The text of the last getString; replaced (and the old one freed) by the next call, so a
    // module that keeps a returned address reads freed memory, which the sanitizers report.
    std::unique_ptr<char[]> lastString;
    char effectRefTarget = 0;

    UtilCallbacks utils{};
    SuiteBroker broker{};
    PixelFormatSuite pixelFormatSuite{};

    explicit State(Host& h) : owner(h) {}

    // Gives every live block a new address; the caller holds the lock.
    void MoveBlocks() {
        for (HandleBlock& h : handles) {
            if (!h.live) continue;
            const std::size_t size = h.size == 0 ? 1 : h.size;
            std::unique_ptr<unsigned char[]> moved(new unsigned char[size]);
            std::memcpy(moved.get(), h.bytes.get(), size);
            // A module that kept the old address reads this pattern, or freed memory.
            std::memset(h.bytes.get(), 0xDD, size);
            h.bytes = std::move(moved);
            h.address = h.bytes.get();
        }
    }

    void* effectRef() { return &effectRefTarget; }

    // Reports a call of the pixel-format suite made while no caller holds it: a suite given back
    // (or never acquired) may no longer be there.
    void CheckSuiteHeld(const char* function) {
        std::unique_lock<std::mutex> guard(lock);
        const auto found =
            outstandingSuites.find({kPixelFormatSuiteName, kPixelFormatSuiteVersion});
        const bool held = found != outstandingSuites.end() && found->second > 0;
        guard.unlock();
        if (!held) Problem(std::string(function) + " while the suite is not acquired");
    }

    void Log(HostCall call) {
        if (!owner.options_.logCalls) return;
        std::lock_guard<std::mutex> guard(lock);
        log.push_back(std::move(call));
    }
    void Problem(std::string text) {
        std::lock_guard<std::mutex> guard(lock);
        problems.push_back(std::move(text));
    }

    HandleBlock* FindHandle(const void* handle) {
        for (HandleBlock& h : handles)
            if (&h.address == handle) return &h;
        return nullptr;
    }
    StringTable* FindTable(const void* table) {
        for (StringTable& t : tables)
            if (&t == table) return &t;
        return nullptr;
    }
    std::string Name(const void* p) {
        if (p == nullptr) return "null";
        if (p == effectRef()) return "effectRef";
        if (const HandleBlock* h = FindHandle(p)) return h->name;
        if (const StringTable* t = FindTable(p)) return t->name;
        std::ostringstream s;
        s << p;
        return s.str();
    }
};

namespace {

thread_local Host::State* tCurrent = nullptr;
// The OutData of the command in progress on this thread: copyText and printText into its
// returnMessage may use the message's capacity, every other destination is a definition's name.
thread_local const OutData* tCurrentOut = nullptr;
// The output world of the command in progress on this thread, so that the log shows which world
// getFormat was asked about.
thread_local const PixelWorld* tCurrentOutput = nullptr;

Host::State& Current() {
    if (tCurrent == nullptr) {
        std::fputs("stand-in host: the module called back outside a call into it\n", stderr);
        std::abort();
    }
    return *tCurrent;
}

std::string Quote(const char* text) {
    return text == nullptr ? "null" : "\"" + std::string(text) + "\"";
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// ---- UtilCallbacks -------------------------------------------------------------------------

MemHandle AllocHandle(std::size_t size) {
    Host::State& s = Current();
    std::unique_lock<std::mutex> guard(s.lock);
    ++s.allocCalls;
    const bool refuse = s.allocCalls == s.owner.options().failAllocHandleAt;
    MemHandle result = nullptr;
    std::string name = "null";
    // A size the host cannot provide gives null, as a real host's allocator does.
    std::unique_ptr<unsigned char[]> bytes;
    if (!refuse) bytes.reset(new (std::nothrow) unsigned char[size == 0 ? 1 : size]);
    if (bytes != nullptr) {
        Host::State::HandleBlock& h = s.handles.emplace_back();
        // Fresh blocks hold a pattern, not zeros: the module must not rely on cleared memory.
        std::memset(bytes.get(), 0xCD, size == 0 ? 1 : size);
        h.bytes = std::move(bytes);
        h.address = h.bytes.get();
        h.size = size;
        h.name = "h" + std::to_string(s.handles.size());
        result = &h.address;
        name = h.name;
    }
    guard.unlock();
    s.Log({"allocHandle", {std::to_string(size)}, name});
    return result;
}

void FreeHandle(MemHandle handle) {
    Host::State& s = Current();
    std::unique_lock<std::mutex> guard(s.lock);
    Host::State::HandleBlock* h = s.FindHandle(handle);
    std::string name = s.Name(handle);
    std::string problem;
    if (h == nullptr) {
        problem = "freeHandle of " + name + ", which the host never made";
    } else if (!h->live) {
        problem = "freeHandle of " + name + ", which was already freed";
    } else {
        h->live = false;
        h->bytes.reset();
        h->address = nullptr;
    }
    guard.unlock();
    s.Log({"freeHandle", {name}, ""});
    if (!problem.empty()) s.Problem(problem);
}

// Both text callbacks copy the text as it is (no formatting), shortened to the destination.
void CopyInto(const char* function, char* destination, const char* text) {
    Host::State& s = Current();
    const bool toMessage = tCurrentOut != nullptr && destination == tCurrentOut->returnMessage;
    s.Log({function,
           {destination == nullptr ? "null"
            : toMessage            ? "returnMessage"
                                   : "name",
            Quote(text)},
           ""});
    if (destination == nullptr || text == nullptr) {
        s.Problem(std::string(function) + " with a null " +
                  (destination == nullptr ? "destination" : "text"));
        return;
    }
    const std::size_t capacity = toMessage ? kReturnMessageCapacity : kParamNameCapacity;
    std::size_t length = std::strlen(text);
    if (length >= capacity) {
        s.Problem(std::string(function) + " of " + std::to_string(length) +
                  " characters into a field of " + std::to_string(capacity) + " bytes");
        length = capacity - 1;
    }
    std::memcpy(destination, text, length);
    destination[length] = '\0';
}

void CopyText(char* destination, const char* text) {
    CopyInto("copyText", destination, text);
}

void PrintText(char* destination, const char* text) {
    CopyInto("printText", destination, text);
}

// ---- InData callbacks ----------------------------------------------------------------------

ErrorCode RegisterParam(void* effectRef, std::int32_t index, const ParamDef* def) {
    Host::State& s = Current();
    const HostOptions& o = s.owner.options();
    std::unique_lock<std::mutex> guard(s.lock);
    const int place = ++s.registerCalls;
    const std::string ref = s.Name(effectRef);
    guard.unlock();
    std::vector<std::string> args = {ref, std::to_string(index)};
    if (def != nullptr) {
        args.push_back("paramId=" + std::to_string(def->paramId));
        args.push_back("paramType=" + std::to_string(def->paramType));
    }
    const ErrorCode result = place == o.refuseParamAt ? o.refuseParamCode : 0;
    s.Log({"registerParam", args, std::to_string(result)});
    if (effectRef != s.effectRef()) s.Problem("registerParam with another effectRef");
    if (index != -1) s.Problem("registerParam with index " + std::to_string(index));
    if (def == nullptr) {
        s.Problem("registerParam with a null definition");
        return result;
    }
    if (result != 0) return result;

    // The host copies the record and its texts before it returns.
    ParamDefinition copy{};
    std::memcpy(&copy.def, def, sizeof(ParamDef));
    const std::size_t nameLength = strnlen(def->name, kParamNameCapacity);
    copy.nameTerminated = nameLength < kParamNameCapacity;
    copy.name.assign(def->name, nameLength);
    if (!copy.nameTerminated) s.Problem("registerParam with an unterminated name");
    if (def->paramType == kParamTypePopup) {
        if (def->popup.choiceNames != nullptr) copy.choiceNames = def->popup.choiceNames;
        copy.def.popup.choiceNames = nullptr;
    } else if (def->paramType == kParamTypeCheckbox) {
        if (def->checkbox.checkboxLabel != nullptr)
            copy.checkboxLabel = def->checkbox.checkboxLabel;
        copy.def.checkbox.checkboxLabel = nullptr;
    }
    guard.lock();
    s.definitions.push_back(std::move(copy));
    return result;
}

// What is wrong with a string table, or "": every entry but the last has a text, the last is
// the terminator (no text, aux words -1, -1, 0).
std::string DescriptorFault(const StringTableDescriptor* d) {
    if (d == nullptr) return "address is null";
    if (d->tableName == nullptr) return "table name is null";
    if (d->entryCount < 1 || d->entries == nullptr) return "entries are missing";
    for (std::int64_t i = 0; i + 1 < d->entryCount; ++i)
        if (d->entries[i].text == nullptr) return "entry " + std::to_string(i) + " has no text";
    const StringTableEntry& last = d->entries[d->entryCount - 1];
    if (last.text != nullptr || last.aux1 != -1 || last.aux2 != -1 || last.aux3 != 0)
        return "last entry is not a terminator";
    return "";
}

ErrorCode OpenStrings(void** table, std::int32_t tag) {
    Host::State& s = Current();
    const HostOptions& o = s.owner.options();
    if (table == nullptr) {
        s.Log({"openStrings", {"null", std::to_string(tag)}, "-1"});
        s.Problem("openStrings with a null variable");
        return -1;
    }
    const auto* descriptor = static_cast<const StringTableDescriptor*>(*table);
    std::ostringstream described;
    if (descriptor == nullptr) {
        described << "null";
    } else {
        described << "descriptor(" << Quote(descriptor->tableName) << ", " << descriptor->entryCount
                  << " entries)";
    }
    if (tag != kStringTableTag) s.Problem("openStrings with tag " + std::to_string(tag));
    if (const std::string fault = DescriptorFault(descriptor); !fault.empty())
        s.Problem("openStrings with a descriptor whose " + fault);

    const bool refuse = o.openStringsError != 0;
    const bool makeTable = !refuse || o.refusedTableLeaves == RefusedTableLeaves::kLiveHandle;
    std::string name = "null";
    void* handle = nullptr;
    if (makeTable) {
        std::lock_guard<std::mutex> guard(s.lock);
        Host::State::StringTable& t = s.tables.emplace_back();
        t.descriptor = descriptor;
        t.name = "t" + std::to_string(s.tables.size());
        handle = &t;
        name = t.name;
    }
    if (!refuse) {
        *table = handle;
    } else if (o.refusedTableLeaves == RefusedTableLeaves::kNull) {
        *table = nullptr;
    } else if (o.refusedTableLeaves == RefusedTableLeaves::kLiveHandle) {
        *table = handle;
    }
    const ErrorCode result = refuse ? o.openStringsError : 0;
    s.Log({"openStrings",
           {described.str(), std::to_string(tag)},
           std::to_string(result) + (makeTable ? ", " + name : "")});
    return result;
}

const char* GetString(StringTableHandle table, std::int32_t index, std::int32_t reserved1,
                      std::int32_t reserved2) {
    Host::State& s = Current();
    std::unique_lock<std::mutex> guard(s.lock);
    const Host::State::StringTable* t = s.FindTable(table);
    const std::string name = s.Name(table);
    std::string text;
    // A call can misuse the interface in more than one way; each is reported.
    std::vector<std::string> problems;
    if (t == nullptr || !t->live) {
        problems.push_back("getString on " + name + ", which is not an open string table");
    } else if (t->descriptor == nullptr || index < 0 || index >= t->descriptor->entryCount - 1) {
        // The last entry is the terminator, which has no text.
        problems.push_back("getString of index " + std::to_string(index) + " outside the table");
    } else if (const auto found = s.owner.options().translations.find(index);
               found != s.owner.options().translations.end()) {
        text = found->second;
    } else {
        const char* entry = t->descriptor->entries[index].text;
        const char* equals = entry == nullptr ? nullptr : std::strchr(entry, '=');
        if (equals == nullptr) {
            problems.push_back("getString of entry " + std::to_string(index) +
                               ", which has no \"=\"");
        } else {
            text = equals + 1;
        }
    }
    if (reserved1 != 0 || reserved2 != 0)
        problems.push_back("getString with non-zero reserved arguments");
    s.lastString.reset(new char[text.size() + 1]);
    std::memcpy(s.lastString.get(), text.c_str(), text.size() + 1);
    const char* result = s.lastString.get();
    guard.unlock();
    s.Log({"getString",
           {name, std::to_string(index), std::to_string(reserved1), std::to_string(reserved2)},
           Quote(result)});
    for (std::string& problem : problems)
        s.Problem(std::move(problem));
    return result;  // never null
}

ErrorCode CloseStrings(StringTableHandle* table) {
    Host::State& s = Current();
    std::unique_lock<std::mutex> guard(s.lock);
    std::string name = table == nullptr ? "null variable" : s.Name(*table);
    std::string problem;
    if (table == nullptr) {
        problem = "closeStrings with a null variable";
    } else if (Host::State::StringTable* t = s.FindTable(*table); t == nullptr) {
        problem = "closeStrings of " + name + ", which is not a string table the host made";
    } else if (!t->live) {
        problem = "closeStrings of " + name + ", which was already closed";
    } else {
        t->live = false;
    }
    guard.unlock();
    s.Log({"closeStrings", {name}, "0"});
    if (!problem.empty()) s.Problem(problem);
    return 0;
}

// ---- Suites --------------------------------------------------------------------------------

ErrorCode ClearFormats(void* effectRef) {
    Host::State& s = Current();
    std::unique_lock<std::mutex> guard(s.lock);
    s.formats.clear();
    const std::string ref = s.Name(effectRef);
    guard.unlock();
    const ErrorCode result = s.owner.options().suiteCallsError;
    s.Log({"PixelFormatSuite.clearFormats", {ref}, std::to_string(result)});
    s.CheckSuiteHeld("clearFormats");
    if (effectRef != s.effectRef()) s.Problem("clearFormats with another effectRef");
    return result;
}

ErrorCode AddFormat(void* effectRef, std::uint32_t format) {
    Host::State& s = Current();
    std::unique_lock<std::mutex> guard(s.lock);
    s.formats.push_back(format);
    const std::string ref = s.Name(effectRef);
    guard.unlock();
    const ErrorCode result = s.owner.options().suiteCallsError;
    s.Log({"PixelFormatSuite.addFormat", {ref, Hex(format)}, std::to_string(result)});
    s.CheckSuiteHeld("addFormat");
    if (effectRef != s.effectRef()) s.Problem("addFormat with another effectRef");
    return result;
}

ErrorCode GetFormat(const PixelWorld* world, std::uint32_t* format) {
    Host::State& s = Current();
    const std::optional<std::uint32_t> stored = s.owner.options().outputFormat;
    const ErrorCode result = s.owner.options().suiteCallsError;
    const bool written = format != nullptr && stored;
    if (written) *format = *stored;
    s.Log({"PixelFormatSuite.getFormat",
           {world == nullptr          ? "null"
            : world == tCurrentOutput ? "output"
                                      : "another world"},
           std::to_string(result) + ", " + (written ? Hex(*stored) : "nothing written")});
    s.CheckSuiteHeld("getFormat");
    if (format == nullptr) s.Problem("getFormat with a null format variable");
    return result;
}

ErrorCode AcquireSuite(const char* name, std::int32_t version, const void** suite) {
    Host::State& s = Current();
    const BrokerMode mode = s.owner.options().broker;
    const bool known = name != nullptr && std::strcmp(name, kPixelFormatSuiteName) == 0 &&
                       version == kPixelFormatSuiteVersion;
    bool store = false;
    ErrorCode result = 0;
    switch (mode) {
        case BrokerMode::kSuites:
            store = known;
            result = known ? 0 : kBrokerErrorCode;
            break;
        case BrokerMode::kNoSuite:
        case BrokerMode::kNoBroker:
            break;
        case BrokerMode::kRefuses:
            result = kBrokerErrorCode;
            break;
        case BrokerMode::kErrorButStores:
            store = known;
            result = kBrokerErrorCode;
            break;
    }
    if (suite == nullptr) {
        s.Problem("acquireSuite with a null suite variable");
        store = false;
    }
    if (store) {
        *suite = &s.pixelFormatSuite;
        std::lock_guard<std::mutex> guard(s.lock);
        ++s.outstandingSuites[{name, version}];
    }
    s.Log({"acquireSuite",
           {Quote(name), std::to_string(version)},
           std::to_string(result) + (store ? ", suite" : ", no suite")});
    return result;
}

ErrorCode ReleaseSuite(const char* name, std::int32_t version) {
    Host::State& s = Current();
    std::unique_lock<std::mutex> guard(s.lock);
    const std::string named = name == nullptr ? "" : name;
    int& outstanding = s.outstandingSuites[{named, version}];
    const bool held = outstanding > 0;
    if (held) --outstanding;
    bool otherVersion = false;
    for (const auto& [suite, count] : s.outstandingSuites)
        if (suite.first == named && count > 0) otherVersion = true;
    guard.unlock();
    const ErrorCode result = s.owner.options().suiteCallsError;
    s.Log({"releaseSuite", {Quote(name), std::to_string(version)}, std::to_string(result)});
    if (!held && otherVersion) {
        s.Problem("releaseSuite of " + Quote(name) + " version " + std::to_string(version) +
                  ", which is acquired under another version");
    } else if (!held) {
        s.Problem("releaseSuite of " + Quote(name) + ", which is not acquired");
    }
    return result;
}

std::string CommandName(std::int32_t command) {
    switch (command) {
        case kCmdGlobalSetup:
            return "GlobalSetup";
        case kCmdGlobalSetdown:
            return "GlobalSetdown";
        case kCmdParamsSetup:
            return "ParamsSetup";
        case kCmdRender:
            return "Render";
        default:
            return std::to_string(command);
    }
}

}  // namespace

std::string HostCall::ToString() const {
    std::string text = function + "(";
    for (std::size_t i = 0; i < args.size(); ++i)
        text += (i == 0 ? "" : ", ") + args[i];
    text += ")";
    if (!result.empty()) text += " -> " + result;
    return text;
}

Fixed16 ToFixed16(double value) {
    const double scaled = value * 65536.0;
    // Outside the 32-bit range the rounded value would wrap to one of the other sign.
    if (std::isnan(scaled)) return 0;
    if (scaled <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (scaled >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<Fixed16>(std::lround(scaled));
}

Host::Host(std::unique_ptr<Module> module, HostOptions options)
    : module_(std::move(module)),
      options_(std::move(options)),
      state_(std::make_unique<State>(*this)) {
    State& s = *state_;
    s.utils = {AllocHandle, FreeHandle, CopyText, PrintText};
    s.broker = {AcquireSuite, ReleaseSuite};
    s.pixelFormatSuite = {ClearFormats, AddFormat, GetFormat};
    in_.registerParam = RegisterParam;
    in_.openStrings = OpenStrings;
    in_.getString = GetString;
    in_.closeStrings = CloseStrings;
    in_.utils = &s.utils;
    in_.effectRef = s.effectRef();
}

Host::~Host() {
    if (setUp_) GlobalSetdown();
    if (!options_.reportLeaks) return;
    for (const std::string& leak : Leaks())
        std::fprintf(stderr, "stand-in host: leak: %s\n", leak.c_str());
}

ErrorCode Host::Dispatch(std::int32_t command, InData* in, OutData* out, ParamDef* params[],
                         PixelWorld* output) {
    State& s = *state_;
    // The video-editing host offers the broker; the switches may take it away.
    if (in != nullptr) {
        in->applicationId = options_.applicationId;
        in->suiteBroker = options_.broker == BrokerMode::kNoBroker ? nullptr : &s.broker;
    }
    std::size_t entry = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (options_.moveBlocksBetweenCalls && s.callsInProgress == 0) s.MoveBlocks();
        ++s.callsInProgress;
        if (options_.logCalls) {
            entry = s.log.size();
            s.log.push_back({"EffectMain", {CommandName(command)}, ""});
        }
    }
    State* const previous = tCurrent;
    const OutData* const previousOut = tCurrentOut;
    const PixelWorld* const previousOutput = tCurrentOutput;
    tCurrent = &s;
    tCurrentOut = out;
    tCurrentOutput = output;
    const ErrorCode result = module_->entryPoint()(command, in, out, params, output);
    tCurrent = previous;
    tCurrentOut = previousOut;
    tCurrentOutput = previousOutput;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        --s.callsInProgress;
        if (options_.logCalls && entry < s.log.size())
            s.log[entry].result = std::to_string(result);
    }
    return result;
}

ErrorCode Host::Call(std::int32_t command, ParamDef* params[], PixelWorld* output) {
    // The teardown the destructor owes is that of the last setup.
    if (command == kCmdGlobalSetup) setUp_ = true;
    if (command == kCmdGlobalSetdown) setUp_ = false;
    if (command == kCmdParamsSetup) {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->definitions.clear();
        state_->registerCalls = 0;
    }
    const ErrorCode result = Dispatch(command, &in_, &out_, params, output);
    // The host keeps the handle the module left in OutData.globalData and hands it back in both
    // records with every later command.
    in_.globalData = out_.globalData;
    return result;
}

namespace {

void ResetMessage(OutData& out, const HostOptions& options) {
    out.outFlags = options.initialOutFlags;
    std::memset(out.returnMessage, 0, sizeof out.returnMessage);
    options.initialReturnMessage.copy(
        out.returnMessage,
        std::min(options.initialReturnMessage.size(), sizeof out.returnMessage - 1));
}

}  // namespace

ErrorCode Host::GlobalSetup() {
    ResetMessage(out_, options_);
    return Call(kCmdGlobalSetup, nullptr, nullptr);
}

ErrorCode Host::ParamsSetup() {
    ResetMessage(out_, options_);
    return Call(kCmdParamsSetup, nullptr, nullptr);
}

ErrorCode Host::GlobalSetdown() {
    ResetMessage(out_, options_);
    return Call(kCmdGlobalSetdown, nullptr, nullptr);
}

RenderResult Host::Render(const PixelWorld& input, const PixelWorld& output,
                          const RenderParams& params) {
    InData in = in_;
    OutData out = out_;
    ResetMessage(out, options_);
    std::unique_ptr<ParamList> list = MakeParamList(input, params);
    PixelWorld world = output;
    RenderResult result;
    result.code = Dispatch(kCmdRender, &in, &out, list->list, &world);
    result.outFlags = out.outFlags;
    result.message.assign(out.returnMessage, strnlen(out.returnMessage, sizeof out.returnMessage));
    return result;
}

std::unique_ptr<Host::ParamList> Host::MakeParamList(const PixelWorld& input,
                                                     const RenderParams& params) const {
    auto list = std::make_unique<ParamList>();
    std::memset(list->defs, 0, sizeof list->defs);
    const std::vector<ParamDefinition> defined = Definitions();
    for (std::int32_t i = 0; i < kNumParams; ++i) {
        ParamDef& d = list->defs[i];
        d.paramId = i;
        list->list[i] = &d;
    }
    // The types the effect defines; a host that skipped parameter setup still knows them.
    list->defs[kParamColor].paramType = kParamTypeColor;
    for (std::int32_t i : {kParamSimilarity, kParamBlend, kParamThreshold, kParamCutoff})
        list->defs[i].paramType = kParamTypeSlider;
    list->defs[kParamSmoothing].paramType = kParamTypePopup;
    list->defs[kParamMaskOnly].paramType = kParamTypeCheckbox;
    for (const ParamDefinition& d : defined) {
        if (d.def.paramId > 0 && d.def.paramId < kNumParams) {
            ParamDef& target = list->defs[d.def.paramId];
            // The text pointers in d.def were cleared when the host copied the definition.
            std::memcpy(&target, &d.def, sizeof(ParamDef));
        }
    }
    list->defs[kParamInput].layer = input;
    list->defs[kParamColor].color.colorValue = params.color;
    list->defs[kParamSimilarity].slider.sliderValue = params.similarity;
    list->defs[kParamBlend].slider.sliderValue = params.blend;
    list->defs[kParamThreshold].slider.sliderValue = params.threshold;
    list->defs[kParamCutoff].slider.sliderValue = params.cutoff;
    list->defs[kParamSmoothing].popup.popupValue = params.smoothing;
    list->defs[kParamMaskOnly].checkbox.checkboxValue = params.maskOnly;
    return list;
}

std::vector<ParamDefinition> Host::Definitions() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->definitions;
}

RenderParams Host::Defaults() const {
    RenderParams p;
    for (const ParamDefinition& d : Definitions()) {
        const ParamDef& def = d.def;
        switch (def.paramId) {
            case kParamColor:
                p.color = def.color.colorDefault;
                break;
            case kParamSimilarity:
                p.similarity = def.slider.sliderDefault;
                break;
            case kParamBlend:
                p.blend = def.slider.sliderDefault;
                break;
            case kParamThreshold:
                p.threshold = def.slider.sliderDefault;
                break;
            case kParamCutoff:
                p.cutoff = def.slider.sliderDefault;
                break;
            case kParamSmoothing:
                p.smoothing = def.popup.popupDefault;
                break;
            case kParamMaskOnly:
                p.maskOnly = def.checkbox.checkboxDefault;
                break;
            default:
                break;
        }
    }
    return p;
}

std::vector<std::uint32_t> Host::DeclaredFormats() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->formats;
}

std::vector<HostCall> Host::Log() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->log;
}

void Host::ClearLog() {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->log.clear();
}

std::vector<HostCall> Host::Calls(const std::string& function) const {
    std::vector<HostCall> calls;
    for (HostCall& call : Log())
        if (call.function == function) calls.push_back(std::move(call));
    return calls;
}

std::vector<std::string> Host::Problems() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->problems;
}

std::vector<std::string> Host::Leaks() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    std::vector<std::string> leaks;
    for (const State::HandleBlock& h : state_->handles)
        if (h.live)
            leaks.push_back("handle " + h.name + " of " + std::to_string(h.size) + " bytes");
    for (const State::StringTable& t : state_->tables)
        if (t.live) leaks.push_back("string table " + t.name);
    return leaks;
}

int Host::OutstandingSuites() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    int count = 0;
    for (const auto& [name, outstanding] : state_->outstandingSuites)
        count += outstanding;
    return count;
}

std::string Host::NameOf(const void* handle) const {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (state_->FindHandle(handle) == nullptr && state_->FindTable(handle) == nullptr) return "";
    return state_->Name(handle);
}

}  // namespace host
