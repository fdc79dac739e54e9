// Loading an effect module and finding its entry point.
//
// The loader is kept behind this small interface so that each platform has its own
// implementation file (dlopen on POSIX systems, LoadLibrary on Windows) and so that checks made
// before a module is loaded (such as reading its registration resource) have one place to go.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/registration_resource.h"
#include "plugin/host_interface.h"

namespace host {

// Thrown when a module cannot be loaded or does not export EffectMain. what() is one sentence
// naming the file and the reason.
class ModuleLoadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A loaded module. Destroying it unloads the module; its entry point must not be called after.
class Module {
  public:
    virtual ~Module() = default;
    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The module's EffectMain; never null.
    virtual EffectMainFunc entryPoint() const = 0;
    // The path the module was loaded from, or a name for a module that is not a file.
    virtual const std::string& path() const = 0;
};

// Loads the module at path, as the host application does: first its registration resource is
// read from the file (without loading or running the module) and validated, then the module is
// loaded and the entry point the resource names is resolved. A module without a valid resource
// is refused before it is loaded. Throws ModuleLoadError.
std::unique_ptr<Module> LoadModule(const std::string& path);

// The bytes of the registration resource of the module file at path, read without running the
// module: the .pipl section of an ELF file, the "PIPL" resource 16000 of a Windows DLL. Throws
// ModuleLoadError when the file cannot be read, has no resource, or declares one larger than
// registration::kMaxRegistrationResourceSize.
std::vector<std::uint8_t> ReadRegistrationBytes(const std::string& path);

// The module's registration resource, validated. Throws ModuleLoadError naming the file and the
// fault.
registration::RegistrationInfo ReadModuleRegistration(const std::string& path);

// A "module" that is a function linked into the calling program, for tests of the host itself.
std::unique_ptr<Module> WrapEntryPoint(EffectMainFunc entryPoint, std::string name);

}  // namespace host
