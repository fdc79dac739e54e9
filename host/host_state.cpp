/*
 * Turns what a module's callbacks do into a record that can be checked: log entries, reported
 * problems and readable names for addresses. A callback finds its host through Current(), which
 * reads a per-thread pointer, so that pointer must be set before the module is entered. Log,
 * Problem and CheckSuiteHeld take the State's mutex themselves, while MoveBlocks, the Find
 * functions and Name take none and leave the locking to their caller.
 */
#include "host/host_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace host {

void Host::State::MoveBlocks() {
    for (HandleBlock& h : handles) {
        if (!h.live) continue;
        // A zero-size block still counts as one byte, so it too gets a new address and its old
        // byte is overwritten.
        const std::size_t size = h.size == 0 ? 1 : h.size;
        std::unique_ptr<unsigned char[]> moved(new unsigned char[size]);
        std::memcpy(moved.get(), h.bytes.get(), size);
        // A module that kept the old address reads this pattern, or freed memory.
        std::memset(h.bytes.get(), 0xDD, size);
        // Frees the old buffer, so the copy and the fill above have to come first. The HandleBlock
        // itself stays put, so the module's handle still leads to the new address.
        h.bytes = std::move(moved);
        h.address = h.bytes.get();
    }
}

void Host::State::CheckSuiteHeld(const char* function) {
    std::unique_lock<std::mutex> guard(lock);
    const auto found = outstandingSuites.find({kPixelFormatSuiteName, kPixelFormatSuiteVersion});
    const bool held = found != outstandingSuites.end() && found->second > 0;
    // Problem locks the same non-recursive mutex, so holding it any longer would deadlock.
    guard.unlock();
    if (!held) Problem(std::string(function) + " while the suite is not acquired");
}

void Host::State::Log(HostCall call) {
    if (!owner.options_.logCalls) return;
    std::lock_guard<std::mutex> guard(lock);
    log.push_back(std::move(call));
}

void Host::State::Problem(std::string text) {
    std::lock_guard<std::mutex> guard(lock);
    problems.push_back(std::move(text));
}

Host::State::HandleBlock* Host::State::FindHandle(const void* handle) {
    for (HandleBlock& h : handles)
        if (&h.address == handle) return &h;
    return nullptr;
}

Host::State::StringTable* Host::State::FindTable(const void* table) {
    for (StringTable& t : tables)
        if (&t == table) return &t;
    return nullptr;
}

std::string Host::State::Name(const void* p) {
    if (p == nullptr) return "null";
    if (p == effectRef()) return "effectRef";
    if (const HandleBlock* h = FindHandle(p)) return h->name;
    if (const StringTable* t = FindTable(p)) return t->name;
    std::ostringstream s;
    s << p;
    return s.str();
}

namespace internal {

thread_local Host::State* tCurrent = nullptr;
thread_local const OutData* tCurrentOut = nullptr;
thread_local const PixelWorld* tCurrentOutput = nullptr;

Host::State& Current() {
    if (tCurrent == nullptr) {
        std::fputs("stand-in host: the module called back outside a call into it\n", stderr);
        std::abort();
    }
    return *tCurrent;
}

std::string Quote(const char* text) {
    if (text == nullptr) return "null";
    std::string quoted = "\"";
    quoted += text;
    quoted += '"';
    return quoted;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

std::string NumberedName(char kind, std::size_t number) {
    std::string name(1, kind);
    name += std::to_string(number);
    return name;
}

}  // namespace internal
}  // namespace host
