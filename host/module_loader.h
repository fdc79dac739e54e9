// Loading an effect module and finding its entry point.
//
// The loader is kept behind this small interface so that each platform has its own
// implementation file (dlopen on POSIX systems) and so that checks made before a module is
// loaded (such as reading its registration resource) have one place to go.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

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

// Loads the module at path and resolves EffectMain. Throws ModuleLoadError.
std::unique_ptr<Module> LoadModule(const std::string& path);

// A "module" that is a function linked into the calling program, for tests of the host itself.
std::unique_ptr<Module> WrapEntryPoint(EffectMainFunc entryPoint, std::string name);

}  // namespace host
