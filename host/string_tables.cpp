// The host's string tables: openStrings registers a module's table, getString resolves an entry,
// closeStrings releases the table.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_state.h"

namespace host::internal {

namespace {

// What is wrong with a string table, or "": every entry but the last has a text, the last is
// the terminator (no text, aux words -1, -1, 0).
std::string DescriptorFault(const StringTableDescriptor* d) {
    // Each test relies on the ones before it: the entries are read only after the descriptor, the
    // count and the pointer have passed.
    if (d == nullptr) return "address is null";
    if (d->tableName == nullptr) return "table name is null";
    if (d->entryCount < 1 || d->entries == nullptr) return "entries are missing";
    // Stops before the terminator: with an entryCount of 3 it checks entries 0 and 1, and entry 2
    // is judged below.
    for (std::int64_t i = 0; i + 1 < d->entryCount; ++i)
        if (d->entries[i].text == nullptr) return "entry " + std::to_string(i) + " has no text";
    const StringTableEntry& last = d->entries[d->entryCount - 1];
    if (last.text != nullptr || last.aux1 != -1 || last.aux2 != -1 || last.aux3 != 0)
        return "last entry is not a terminator";
    return "";
}

}  // namespace

// The variable behind table carries the descriptor in and the handle out, so it is read before it
// is written. A wrong tag or a faulty descriptor is reported as a problem but does not change the
// result, which for a non-null variable depends on openStringsError alone.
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
    // A refusal can still hand out a handle: under kLiveHandle the table is registered and named
    // just like one from a successful call.
    const bool makeTable = !refuse || o.refusedTableLeaves == RefusedTableLeaves::kLiveHandle;
    std::string name = "null";
    void* handle = nullptr;
    if (makeTable) {
        std::lock_guard<std::mutex> guard(s.lock);
        // The handle is the address of this element, so the container must keep its elements in
        // place as it grows.
        Host::State::StringTable& t = s.tables.emplace_back();
        t.descriptor = descriptor;
        // The size already counts the new element, so the first table gets number 1.
        t.name = NumberedName('t', s.tables.size());
        handle = &t;
        name = t.name;
    }
    // When a refusal is set to neither kNull nor kLiveHandle, nothing is stored and the variable
    // still holds the descriptor pointer the module passed in.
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

// Looks the text up under the lock, then logs and reports after releasing it. A call that cannot
// be resolved returns an empty string and adds a problem.
const char* GetString(StringTableHandle table, std::int32_t index, std::int32_t reserved1,
                      std::int32_t reserved2) {
    Host::State& s = Current();
    std::unique_lock<std::mutex> guard(s.lock);
    const Host::State::StringTable* t = s.FindTable(table);
    const std::string name = s.Name(table);
    std::string text;
    // A call can misuse the interface in more than one way; each is reported.
    std::vector<std::string> problems;
    // The record of a closed table stays in the list, so finding it is not enough and live is
    // tested as well.
    if (t == nullptr || !t->live) {
        problems.push_back("getString on " + name + ", which is not an open string table");
    } else if (t->descriptor == nullptr || index < 0 || index >= t->descriptor->entryCount - 1) {
        // The last entry is the terminator, which has no text.
        problems.push_back("getString of index " + std::to_string(index) + " outside the table");
    } else if (const auto found = s.owner.options().translations.find(index);
               found != s.owner.options().translations.end()) {
        // A translation takes precedence over the module's own text, whose "=" is then not looked
        // at. It is consulted only for an index inside the table.
        text = found->second;
    } else {
        const char* entry = t->descriptor->entries[index].text;
        // The text can be null here, since openStrings reports such a table but still registers
        // it.
        const char* equals = entry == nullptr ? nullptr : std::strchr(entry, '=');
        if (equals == nullptr) {
            problems.push_back("getString of entry " + std::to_string(index) +
                               ", which has no \"=\"");
        } else {
            // Cuts at the first "=", so an entry "Key=A=B" gives "A=B".
            text = equals + 1;
        }
    }
    // Independent of the lookup above: the text is still returned, and one call can add two
    // problems.
    if (reserved1 != 0 || reserved2 != 0)
        problems.push_back("getString with non-zero reserved arguments");
    // The host owns the returned characters. This frees those of the previous call, so a module
    // must copy a text it wants to keep past the next getString.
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

// Returns 0 even for misuse, which shows only as a problem. The module's variable is not cleared,
// so it still holds the old handle afterwards.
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
        // The record is kept rather than erased, which lets a second close or a late getString be
        // told from a handle the host never made.
        t->live = false;
    }
    guard.unlock();
    s.Log({"closeStrings", {name}, "0"});
    if (!problem.empty()) s.Problem(problem);
    return 0;
}

}  // namespace host::internal
