// The host's UtilCallbacks: memory handles, and the text callbacks.
#include <cstring>
#include <new>
#include <string>

#include "host/host_state.h"

namespace host::internal {

// The handle is the address of the block's address field, so the module reaches its bytes through
// two pointers and freeHandle can clear the inner one.
MemHandle AllocHandle(std::size_t size) {
    Host::State& s = Current();
    std::unique_lock<std::mutex> guard(s.lock);
    ++s.allocCalls;
    // Compared after counting, refused calls included, so only the call whose number equals the
    // option fails and later ones can succeed again.
    const bool refuse = s.allocCalls == s.owner.options().failAllocHandleAt;
    MemHandle result = nullptr;
    std::string name = "null";
    // A size the host cannot provide gives null, as a real host's allocator does.
    std::unique_ptr<unsigned char[]> bytes;
    // A size of 0 still allocates one byte, so null means failure only; the recorded size stays 0.
    if (!refuse) bytes.reset(new (std::nothrow) unsigned char[size == 0 ? 1 : size]);
    if (bytes != nullptr) {
        Host::State::HandleBlock& h = s.handles.emplace_back();
        // Fresh blocks hold a pattern, not zeros: the module must not rely on cleared memory.
        std::memset(bytes.get(), 0xCD, size == 0 ? 1 : size);
        h.bytes = std::move(bytes);
        h.address = h.bytes.get();
        h.size = size;
        h.name = NumberedName('h', s.handles.size());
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
        // The record outlives its bytes, so a second free is recognised, and a module that still
        // follows the handle finds a null address.
        h->live = false;
        h->bytes.reset();
        h->address = nullptr;
    }
    guard.unlock();
    s.Log({"freeHandle", {name}, ""});
    if (!problem.empty()) s.Problem(problem);
}

namespace {

// Both text callbacks copy the text as it is (no formatting), shortened to the destination.
void CopyInto(const char* function, char* destination, const char* text) {
    Host::State& s = Current();
    // The destination is recognised by its address: whatever is not the current returnMessage is
    // taken for a parameter name and gets that field's capacity.
    const bool toMessage = tCurrentOut != nullptr && destination == tCurrentOut->returnMessage;
    s.Log({function,
           {destination == nullptr ? "null"
            : toMessage            ? "returnMessage"
                                   : "name",
            Quote(text)},
           ""});
    // Comes after the log entry, so a call with a null argument is still recorded, but nothing is
    // copied.
    if (destination == nullptr || text == nullptr) {
        s.Problem(std::string(function) + " with a null " +
                  (destination == nullptr ? "destination" : "text"));
        return;
    }
    const std::size_t capacity = toMessage ? kReturnMessageCapacity : kParamNameCapacity;
    std::size_t length = std::strlen(text);
    // A length equal to the capacity is already too long, as the terminator needs a byte: a
    // 32-byte field would hold 31 characters.
    if (length >= capacity) {
        s.Problem(std::string(function) + " of " + std::to_string(length) +
                  " characters into a field of " + std::to_string(capacity) + " bytes");
        length = capacity - 1;
    }
    std::memcpy(destination, text, length);
    destination[length] = '\0';
}

}  // namespace

void CopyText(char* destination, const char* text) {
    CopyInto("copyText", destination, text);
}

void PrintText(char* destination, const char* text) {
    CopyInto("printText", destination, text);
}

}  // namespace host::internal
