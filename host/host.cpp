// The host proper: the commands with the host's records, the calls into the module, and the log
// and bookkeeping it reports.
#include "host/host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/host_state.h"

namespace host {

using internal::tCurrent;
using internal::tCurrentOut;
using internal::tCurrentOutput;

namespace {

// An unknown command is shown as its number, since Call lets any value through.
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

// An empty result leaves out the arrow, as for a command that the module has not yet returned
// from.
std::string HostCall::ToString() const {
    std::string text = function + "(";
    for (std::size_t i = 0; i < args.size(); ++i)
        text += (i == 0 ? "" : ", ") + args[i];
    text += ")";
    if (!result.empty()) text += " -> " + result;
    return text;
}

// module_ and options_ are declared before state_, so both are ready when State is given this
// Host. Destruction runs the other way round: the state goes first, while the module is still
// loaded.
Host::Host(std::unique_ptr<Module> module, HostOptions options)
    : module_(std::move(module)),
      options_(std::move(options)),
      state_(std::make_unique<State>(*this)) {
    State& s = *state_;
    s.utils = {internal::AllocHandle, internal::FreeHandle, internal::CopyText,
               internal::PrintText};
    s.broker = {internal::AcquireSuite, internal::ReleaseSuite};
    s.pixelFormatSuite = {internal::ClearFormats, internal::AddFormat, internal::GetFormat};
    in_.registerParam = internal::RegisterParam;
    in_.openStrings = internal::OpenStrings;
    in_.getString = internal::GetString;
    in_.closeStrings = internal::CloseStrings;
    // Points into the State, which stays at one heap address for the Host's life, so the copies of
    // in_ made for renders hold a valid pointer too. suiteBroker is left to Dispatch.
    in_.utils = &s.utils;
    in_.effectRef = s.effectRef();
}

Host::~Host() {
    // Comes before the leak report, so that what the module gives back during its setdown is not
    // listed.
    if (setUp_) GlobalSetdown();
    if (!options_.reportLeaks) return;
    for (const std::string& leak : Leaks())
        std::fprintf(stderr, "stand-in host: leak: %s\n", leak.c_str());
}

// The one way into the module: Call passes the host's own records, Render its copies. The lock is
// held only before and after the module runs, which lets renders on several threads overlap.
ErrorCode Host::Dispatch(std::int32_t command, InData* in, OutData* out, ParamDef* params[],
                         PixelWorld* output) {
    State& s = *state_;
    // The video-editing host offers the broker; the switches may take it away.
    if (in != nullptr) {
        // Both fields are set anew for each command, so a change made through options() counts
        // from the next command on, and a value written into them through in() is replaced.
        in->applicationId = options_.applicationId;
        in->suiteBroker = options_.broker == BrokerMode::kNoBroker ? nullptr : &s.broker;
    }
    std::size_t entry = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // Blocks may move only while no command runs, as module code on another thread could be
        // using their addresses. Of two overlapping renders, the second finds callsInProgress at 1
        // and moves nothing.
        if (options_.moveBlocksBetweenCalls && s.callsInProgress == 0) s.MoveBlocks();
        ++s.callsInProgress;
        if (options_.logCalls) {
            entry = s.log.size();
            // Entered before the module runs, so the callbacks it makes come later in the log. An
            // index is kept instead of a reference because the vector may reallocate as it grows.
            s.log.push_back({"EffectMain", {CommandName(command)}, ""});
        }
    }
    // Saved here and put back after the call, so that a command sent from within another on the
    // same thread leaves the outer one's context as it was.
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
        // ClearLog may have emptied the log while the module ran, so the index is tested first.
        if (options_.logCalls && entry < s.log.size())
            s.log[entry].result = std::to_string(result);
    }
    return result;
}

// setUp_ changes before the module is called and whatever code it returns, so even a GlobalSetup
// that failed is followed by a setdown from the destructor.
ErrorCode Host::Call(std::int32_t command, ParamDef* params[], PixelWorld* output) {
    // The teardown the destructor owes is that of the last setup.
    if (command == kCmdGlobalSetup) setUp_ = true;
    if (command == kCmdGlobalSetdown) setUp_ = false;
    if (command == kCmdParamsSetup) {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->definitions.clear();
        // Starts the count again, because refuseParamAt means a place within one ParamsSetup.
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
    // copy writes no terminator of its own. Clearing the field and filling at most its size less
    // one leaves a zero at the end: a field of 8 bytes would take 7 characters of a longer text.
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

// Goes to Dispatch and not through Call, so neither globalData nor anything else the module writes
// into these records reaches in_ and out_. The parameter list and the copied world live until the
// module has returned.
RenderResult Host::Render(const PixelWorld& input, const PixelWorld& output,
                          const ParamValues& values) {
    InData in = in_;
    OutData out = out_;
    ResetMessage(out, options_);
    std::unique_ptr<ParamList> list = MakeParamList(input, values);
    PixelWorld world = output;
    RenderResult result;
    result.code = Dispatch(kCmdRender, &in, &out, list->list.data(), &world);
    result.outFlags = out.outFlags;
    // The length is bounded because the module may fill the whole field and leave no terminator.
    result.message.assign(out.returnMessage, strnlen(out.returnMessage, sizeof out.returnMessage));
    return result;
}

// Returns a copy made under the lock, so the caller can go through it while renders continue.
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
    // Log takes the lock and returns a copy, so this method must not hold the lock itself, and
    // moving entries out leaves the host's log whole.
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
    // Entries that are no longer live can still be in the list and are passed over.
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
    // Adds up the counts of all names: one suite held twice and another held once give 3.
    for (const auto& [name, outstanding] : state_->outstandingSuites)
        count += outstanding;
    return count;
}

std::string Host::NameOf(const void* handle) const {
    std::lock_guard<std::mutex> guard(state_->lock);
    // Name is asked only about a pointer that one of the two lookups knows; any other, null
    // included if neither finds it, gives an empty text.
    if (state_->FindHandle(handle) == nullptr && state_->FindTable(handle) == nullptr) return "";
    return state_->Name(handle);
}

}  // namespace host
