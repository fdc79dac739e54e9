// The stand-in host's inner workings, shared by its files and by no one else: the State that
// every callback reaches, the call in progress on each thread, and the callbacks the host hands
// to a module (utility callbacks, string tables, parameter definitions, suites).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"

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
    void MoveBlocks();

    void* effectRef() { return &effectRefTarget; }

    // Reports a call of the pixel-format suite made while no caller holds it: a suite given back
    // (or never acquired) may no longer be there.
    void CheckSuiteHeld(const char* function);

    void Log(HostCall call);
    void Problem(std::string text);

    HandleBlock* FindHandle(const void* handle);
    StringTable* FindTable(const void* table);
    // The host's name for an address: "null", "effectRef", a handle's or table's name, or the
    // address itself.
    std::string Name(const void* p);
};

namespace internal {

extern thread_local Host::State* tCurrent;
// The OutData of the command in progress on this thread: copyText and printText into its
// returnMessage may use the message's capacity, every other destination is a definition's name.
extern thread_local const OutData* tCurrentOut;
// The output world of the command in progress on this thread, so that the log shows which world
// getFormat was asked about.
extern thread_local const PixelWorld* tCurrentOutput;

// The State of the Host calling into the module on this thread; a callback outside any call
// ends the program.
Host::State& Current();

std::string Quote(const char* text);   // "\"text\"", or "null"
std::string Hex(std::uint32_t value);  // "0x0000abcd"
// The name the host gives the number-th handle ('h') or table ('t') it makes: "h1", "t2".
std::string NumberedName(char kind, std::size_t number);

// UtilCallbacks (util_callbacks.cpp).
MemHandle AllocHandle(std::size_t size);
void FreeHandle(MemHandle handle);
void CopyText(char* destination, const char* text);
void PrintText(char* destination, const char* text);

// InData's string-table callbacks (string_tables.cpp).
ErrorCode OpenStrings(void** table, std::int32_t tag);
const char* GetString(StringTableHandle table, std::int32_t index, std::int32_t reserved1,
                      std::int32_t reserved2);
ErrorCode CloseStrings(StringTableHandle* table);

// InData.registerParam (param_list.cpp).
ErrorCode RegisterParam(void* effectRef, std::int32_t index, const ParamDef* def);

// The SuiteBroker and the "PF Pixel Format Suite" (suite_broker.cpp).
ErrorCode AcquireSuite(const char* name, std::int32_t version, const void** suite);
ErrorCode ReleaseSuite(const char* name, std::int32_t version);
ErrorCode ClearFormats(void* effectRef);
ErrorCode AddFormat(void* effectRef, std::uint32_t format);
ErrorCode GetFormat(const PixelWorld* world, std::uint32_t* format);

}  // namespace internal
}  // namespace host
