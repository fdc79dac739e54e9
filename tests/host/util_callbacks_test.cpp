// The stand-in host's utility callbacks: memory handles (made, freed, refused, moved) and the
// text callbacks, which shorten a text to its destination.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/host/fake_module.h"

namespace {

using namespace host_testing;

// Two blocks are made, the first is freed twice and the second never, so one run yields both a
// problem and a leak. Handles are named h1, h2 in the order they are made.
TEST(Host, HandlesAreTrackedAndLeaksReported) {
    auto h = MakeHost([](std::int32_t command, InData* in, OutData*, ParamDef**, PixelWorld*) {
        if (command != kCmdGlobalSetup) return 0;
        MemHandle a = in->utils->allocHandle(16);
        MemHandle b = in->utils->allocHandle(100);
        // Both blocks are filled to their full size, so each must really have the bytes that were
        // asked for.
        std::memset(*a, 0, 16);
        std::memset(*b, 0, 100);
        in->utils->freeHandle(a);
        in->utils->freeHandle(a);
        return 0;
    });
    EXPECT_EQ(h->GlobalSetup(), 0);
    EXPECT_EQ(h->Leaks(), std::vector<std::string>{"handle h2 of 100 bytes"});
    EXPECT_EQ(h->Problems(), std::vector<std::string>{"freeHandle of h1, which was already freed"});
    // The second free stands in the log like the first; only the list of problems tells them
    // apart.
    std::vector<std::string> log;
    for (const host::HostCall& c : h->Log())
        log.push_back(c.ToString());
    EXPECT_EQ(log, (std::vector<std::string>{"EffectMain(GlobalSetup) -> 0",
                                             "allocHandle(16) -> h1", "allocHandle(100) -> h2",
                                             "freeHandle(h1)", "freeHandle(h1)"}));
}

TEST(Host, AllocHandleFailsAtTheGivenCall) {
    std::vector<bool> got;
    host::HostOptions o;
    // Calls are counted from 1: of the three in the loop the second gets null, and the third works
    // again.
    o.failAllocHandleAt = 2;
    auto h = MakeHost(
        [&](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
            for (int i = 0; i < 3; ++i) {
                MemHandle m = in->utils->allocHandle(8);
                got.push_back(m != nullptr);
                // Only handles that were given are freed, so the leak check below shows that the
                // refused call left nothing behind.
                if (m != nullptr) in->utils->freeHandle(m);
            }
            return 0;
        },
        o);
    h->GlobalSetup();
    EXPECT_EQ(got, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(h->Leaks().empty());
}

// With the switch on, a block keeps its bytes but not its address from one command to the next.
TEST(Host, BlocksMoveBetweenCalls) {
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "moving" : "staying");
        host::HostOptions o;
        o.moveBlocksBetweenCalls = move;
        // Kept outside the lambda because the handle is made in global setup and used by the later
        // commands.
        MemHandle handle = nullptr;
        std::vector<void*> addresses;
        std::vector<std::string> contents;
        auto h = MakeHost(
            [&](std::int32_t command, InData* in, OutData*, ParamDef**, PixelWorld*) {
                if (command == kCmdGlobalSetup) {
                    handle = in->utils->allocHandle(6);
                    std::memcpy(*handle, "blocks", 6);  // every byte, none of them 0
                }
                // The block's address is read through the handle anew at each command. The handle
                // stays valid throughout, but an address kept from an earlier command may not.
                addresses.push_back(*handle);
                // The length is given because the block holds six bytes without a terminator.
                contents.emplace_back(static_cast<const char*>(*handle), 6);
                if (command == kCmdGlobalSetdown) in->utils->freeHandle(handle);
                return 0;
            },
            o);
        h->GlobalSetup();
        h->ParamsSetup();
        h->GlobalSetdown();
        ASSERT_EQ(addresses.size(), 3u);
        // One comparison serves both runs: with the switch on the addresses must differ, with it
        // off they must be equal.
        EXPECT_EQ(addresses[1] != addresses[0], move);
        EXPECT_EQ(addresses[2] != addresses[1], move);
        EXPECT_EQ(contents, (std::vector<std::string>{"blocks", "blocks", "blocks"}));
        EXPECT_TRUE(h->Leaks().empty());
        EXPECT_TRUE(h->Problems().empty());
    }
}

TEST(Host, TextsAreShortenedToTheirDestination) {
    // The eight bytes past the field's capacity are there to show an overrun; they are filled with
    // 'Z' and the first of them is checked afterwards.
    char name[kParamNameCapacity + 8];
    std::memset(name, 'Z', sizeof name);
    auto h = MakeHost([&](std::int32_t, InData* in, OutData* out, ParamDef**, PixelWorld*) {
        in->utils->copyText(out->returnMessage, "Fits in a message.");
        in->utils->copyText(name, std::string(40, 'n').c_str());
        return 0;
    });
    h->GlobalSetup();
    EXPECT_STREQ(h->out().returnMessage, "Fits in a message.");
    // 40 characters into 32 bytes leave 31 and the terminator.
    EXPECT_EQ(std::string(name), std::string(31, 'n'));
    EXPECT_EQ(name[kParamNameCapacity], 'Z');
    EXPECT_EQ(h->Problems(),
              std::vector<std::string>{"copyText of 40 characters into a field of 32 bytes"});
}

// A text of exactly the destination's capacity does not fit its terminator: it is shortened by
// one character and reported, and nothing is written past the field.
TEST(Host, TextsOfExactlyTheCapacityAreShortened) {
    struct Case {
        const char* name;
        bool toMessage;
        std::size_t length;
        // True when the length is at most the capacity less one, which leaves room for the
        // terminator. For a name of 32 bytes, 31 characters fit and 32 do not.
        bool fits;
    };
    const Case cases[] = {
        {"name, one short of the capacity", false, kParamNameCapacity - 1, true},
        {"name, the capacity", false, kParamNameCapacity, false},
        {"message, one short of the capacity", true, kReturnMessageCapacity - 1, true},
        {"message, the capacity", true, kReturnMessageCapacity, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t capacity = c.toMessage ? kReturnMessageCapacity : kParamNameCapacity;
        const std::string text(c.length, 't');
        // One byte longer than the field, so that a terminator written at index 32 would replace
        // the 'Z' there.
        char name[kParamNameCapacity + 1];
        std::memset(name, 'Z', sizeof name);
        char* field = nullptr;
        auto h = MakeHost([&](std::int32_t, InData* in, OutData* out, ParamDef**, PixelWorld*) {
            // The same printText call is tried on both kinds of field, and the host must know the
            // capacity of each: the problem text names it.
            field = c.toMessage ? out->returnMessage : name;
            in->utils->printText(field, text.c_str());
            return 0;
        });
        h->Call(kCmdGlobalSetup, nullptr, nullptr);
        const std::string written = c.toMessage ? std::string(h->out().returnMessage) : name;
        // A text that fits is unchanged; otherwise it is cut to capacity - 1, so a name of 32
        // characters comes back as 31.
        EXPECT_EQ(written, text.substr(0, c.fits ? c.length : capacity - 1));
        // Only the local array has a guard byte behind it; the message field lies in the host's
        // own output data.
        if (!c.toMessage) {
            EXPECT_EQ(name[kParamNameCapacity], 'Z');
        }
        const std::vector<std::string> want =
            c.fits ? std::vector<std::string>{}
                   : std::vector<std::string>{"printText of " + std::to_string(c.length) +
                                              " characters into a field of " +
                                              std::to_string(capacity) + " bytes"};
        EXPECT_EQ(h->Problems(), want);
    }
}

}  // namespace
