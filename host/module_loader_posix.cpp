// Loading a module with the POSIX dynamic loader.
#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "host/elf_section.h"
#include "host/module_loader.h"

namespace host {

namespace {

class PosixModule final : public Module {
  public:
    PosixModule(void* library, EffectMainFunc entry, std::string path)
        : library_(library), entryPoint_(entry), path_(std::move(path)) {}
    ~PosixModule() override { dlclose(library_); }

    EffectMainFunc entryPoint() const override { return entryPoint_; }
    const std::string& path() const override { return path_; }

  private:
    void* library_;
    EffectMainFunc entryPoint_;
    std::string path_;
};

// dlerror hands back the latest error and clears it, so this is called once per failure; a second
// call would give "unknown reason". The null test is needed because a std::string cannot be built
// from a null pointer.
std::string LoaderMessage() {
    const char* message = dlerror();
    return message == nullptr ? "unknown reason" : message;
}

}  // namespace

std::vector<std::uint8_t> ReadRegistrationBytes(const std::string& path) {
    std::optional<std::vector<std::uint8_t>> section;
    try {
        section = registration::ReadElfSection(std::filesystem::path(path),
                                               registration::kElfSectionName,
                                               registration::kMaxRegistrationResourceSize);
    } catch (const registration::ElfSectionTooLarge& e) {
        throw ModuleLoadError("the module " + path + ": its registration section " +
                              registration::kElfSectionName + " is " + std::to_string(e.size()) +
                              " bytes, more than the " +
                              std::to_string(registration::kMaxRegistrationResourceSize) +
                              " a registration resource may hold");
    } catch (const registration::ElfFileError& e) {
        throw ModuleLoadError("cannot read the registration resource of the module " + path + ": " +
                              e.what());
    }
    // An empty optional means that the file was read but holds no such section, which is reported
    // apart from a file that could not be read.
    if (!section)
        throw ModuleLoadError("the module " + path + " has no registration resource (no " +
                              registration::kElfSectionName + " section)");
    // *section is not a plain local variable, so without the move the vector would be copied.
    return std::move(*section);
}

std::unique_ptr<Module> LoadModule(const std::string& path) {
    // Throws on a missing or invalid resource, so the module's initialisers, which dlopen runs,
    // are not reached for such a file.
    const registration::RegistrationInfo info = ReadModuleRegistration(path);
    // dlopen looks a name without a slash up on the loader's search path; the file loaded must be
    // the one whose resource was read.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_LOCAL: the module's symbols never take part in resolving anyone else's.
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw ModuleLoadError("cannot load the module " + path + ": " + LoaderMessage());
    // Clears any older error, so that a message read after dlsym belongs to dlsym.
    dlerror();
    void* symbol = dlsym(library, info.entryPoint.c_str());
    if (symbol == nullptr) {
        // Taken before dlclose, which may replace the loader's message. No PosixModule owns the
        // handle yet, so it is closed by hand before the throw.
        const std::string reason = LoaderMessage();
        dlclose(library);
        throw ModuleLoadError("the module " + path + " does not export " + info.entryPoint +
                              ", the entry point its registration resource names: " + reason);
    }
    // POSIX guarantees that a function's address survives the round trip through void*.
    auto entryPoint = reinterpret_cast<EffectMainFunc>(symbol);
    // The PosixModule takes over the handle and closes it when destroyed. It gets path as the
    // caller wrote it: for "m.so" dlopen is given "./m.so", but path() returns "m.so".
    return std::make_unique<PosixModule>(library, entryPoint, path);
}

}  // namespace host
