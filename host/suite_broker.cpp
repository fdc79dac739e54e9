// The host's SuiteBroker and the one suite it hands out, the "PF Pixel Format Suite", with the
// broker's misbehaviours (BrokerMode).
#include <cstring>
#include <string>

#include "host/host_state.h"

namespace host::internal {

// The list is emptied even if suiteCallsError makes the call return an error or the effectRef is a
// wrong one; both affect only what is returned and reported.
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

// Appends without looking for duplicates and, like clearFormats, takes effect even when an error
// is returned.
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
    // The error code plays no part here: a format can be written alongside an error, and a result
    // of 0 can come with nothing written when outputFormat is empty.
    const bool written = format != nullptr && stored;
    if (written) *format = *stored;
    // The world is only compared by address with the current output, not read.
    s.Log({"PixelFormatSuite.getFormat",
           {world == nullptr          ? "null"
            : world == tCurrentOutput ? "output"
                                      : "another world"},
           std::to_string(result) + ", " + (written ? Hex(*stored) : "nothing written")});
    s.CheckSuiteHeld("getFormat");
    if (format == nullptr) s.Problem("getFormat with a null format variable");
    return result;
}

// The mode settles two things separately, the result code and whether a suite is stored, so the
// two can disagree on purpose.
ErrorCode AcquireSuite(const char* name, std::int32_t version, const void** suite) {
    Host::State& s = Current();
    const BrokerMode mode = s.owner.options().broker;
    // The null test has to precede strcmp. Name and version must both match for the suite to count
    // as known.
    const bool known = name != nullptr && std::strcmp(name, kPixelFormatSuiteName) == 0 &&
                       version == kPixelFormatSuiteVersion;
    bool store = false;
    ErrorCode result = 0;
    switch (mode) {
        case BrokerMode::kSuites:
            store = known;
            result = known ? 0 : kBrokerErrorCode;
            break;
        // Both leave the result at 0 with no suite stored, so success alone does not tell the
        // caller that it has a pointer.
        case BrokerMode::kNoSuite:
        case BrokerMode::kNoBroker:
            break;
        case BrokerMode::kRefuses:
            result = kBrokerErrorCode;
            break;
        // Returns an error and yet stores a known suite, which is counted as outstanding like any
        // other.
        case BrokerMode::kErrorButStores:
            store = known;
            result = kBrokerErrorCode;
            break;
    }
    // Clearing store keeps the null variable from being written and the suite from being counted
    // as acquired.
    if (suite == nullptr) {
        s.Problem("acquireSuite with a null suite variable");
        store = false;
    }
    if (store) {
        *suite = &s.pixelFormatSuite;
        std::lock_guard<std::mutex> guard(s.lock);
        // The count is kept for each pair of name and version. The name is not null here, because
        // store is set only for a known suite.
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
    // Creates a zero count for a pair that was never acquired, which the tests for a count above 0
    // treat as not held.
    int& outstanding = s.outstandingSuites[{named, version}];
    const bool held = outstanding > 0;
    if (held) --outstanding;
    // Matters only if this pair was not held. Its own count is then 0, so a hit must be another
    // version: acquiring version 1 and releasing version 2 sets it.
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

}  // namespace host::internal
