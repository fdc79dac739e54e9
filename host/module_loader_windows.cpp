// Loading a module with the Windows loader.
#include <windows.h>

#include <cstring>
#include <utility>

#include "host/module_loader.h"

namespace host {

namespace {

// The system's message for the calling thread's last error, without its line break.
std::string LastErrorMessage() {
    // Read first, because later API calls may overwrite the thread's last error.
    const DWORD code = GetLastError();
    char text[512] = {};
    // FORMAT_MESSAGE_IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments
    // are passed for them. On failure the length is 0, the message stays empty and the return
    // falls back to the number, as in "error 126".
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

// Owns an HMODULE; frees it on destruction.
class Library {
  public:
    explicit Library(HMODULE handle) : handle_(handle) {}
    ~Library() {
        if (handle_ != nullptr) FreeLibrary(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    HMODULE get() const { return handle_; }
    // Gives the handle up to the caller and leaves null behind, so the destructor then frees
    // nothing.
    HMODULE release() { return std::exchange(handle_, nullptr); }

  private:
    HMODULE handle_;
};

class WindowsModule final : public Module {
  public:
    WindowsModule(HMODULE library, EffectMainFunc entry, std::string path)
        : library_(library), entryPoint_(entry), path_(std::move(path)) {}
    // Unconditional, unlike Library's destructor: LoadModule builds this object only from a handle
    // it has checked.
    ~WindowsModule() override { FreeLibrary(library_); }

    EffectMainFunc entryPoint() const override { return entryPoint_; }
    const std::string& path() const override { return path_; }

  private:
    HMODULE library_;
    EffectMainFunc entryPoint_;
    std::string path_;
};

}  // namespace

// Maps the file, finds the resource, checks its size and copies it out. The copy is needed because
// image unmaps the file on return, and the resource's memory goes with it.
std::vector<std::uint8_t> ReadRegistrationBytes(const std::string& path) {
    // Mapped as an image resource only: no code of the module runs, DllMain included.
    const Library image(LoadLibraryExA(path.c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (image.get() == nullptr)
        throw ModuleLoadError("cannot read the registration resource of the module " + path + ": " +
                              LastErrorMessage());
    HRSRC found =
        FindResourceA(image.get(), MAKEINTRESOURCEA(registration::kRegistrationResourceId),
                      registration::kResourceTypeName);
    if (found == nullptr)
        throw ModuleLoadError("the module " + path + " has no registration resource (no " +
                              registration::kResourceTypeName + " resource " +
                              std::to_string(registration::kRegistrationResourceId) + ")");
    const DWORD size = SizeofResource(image.get(), found);
    // Tested before the copy, so an oversized resource costs no allocation.
    if (size > registration::kMaxRegistrationResourceSize)
        throw ModuleLoadError("the module " + path + ": its registration resource is " +
                              std::to_string(size) + " bytes, more than the " +
                              std::to_string(registration::kMaxRegistrationResourceSize) +
                              " a registration resource may hold");
    // The HGLOBAL is not an allocation to free, and LockResource needs no unlock; both just lead
    // to the bytes inside the mapped image.
    HGLOBAL loaded = LoadResource(image.get(), found);
    const void* bytes = loaded == nullptr ? nullptr : LockResource(loaded);
    if (bytes == nullptr)
        throw ModuleLoadError("cannot read the registration resource of the module " + path + ": " +
                              LastErrorMessage());
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    return std::vector<std::uint8_t>(first, first + size);
}

std::unique_ptr<Module> LoadModule(const std::string& path) {
    // Comes first, so that a file with no valid resource is refused before LoadLibraryA can run
    // its DllMain.
    const registration::RegistrationInfo info = ReadModuleRegistration(path);
    // Held by a Library so that the module is unloaded if the export turns out to be missing. The
    // error text is built before unwinding calls FreeLibrary, which therefore cannot change the
    // error being reported.
    Library library(LoadLibraryA(path.c_str()));
    if (library.get() == nullptr)
        throw ModuleLoadError("cannot load the module " + path + ": " + LastErrorMessage());
    FARPROC symbol = GetProcAddress(library.get(), info.entryPoint.c_str());
    if (symbol == nullptr)
        throw ModuleLoadError(
            "the module " + path + " does not export " + info.entryPoint +
            ", the entry point its registration resource names: " + LastErrorMessage());
    // GetProcAddress hands every export out as FARPROC; EffectMain has the EffectMainFunc type.
    EffectMainFunc entryPoint;
    // The memcpy below carries the pointer's bits over without a cast between unrelated function
    // types, which works only if both have the same size.
    static_assert(sizeof entryPoint == sizeof symbol);
    std::memcpy(&entryPoint, &symbol, sizeof entryPoint);
    // release() empties the guard, so ownership passes to the WindowsModule and the module stays
    // loaded when library goes out of scope.
    return std::make_unique<WindowsModule>(library.release(), entryPoint, path);
}

}  // namespace host
