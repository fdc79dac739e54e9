// The registration resource of a module file, validated; shared by the platform loaders.
#include "host/module_loader.h"

namespace host {

registration::RegistrationInfo ReadModuleRegistration(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadRegistrationBytes(path);
    try {
        return registration::ReadRegistrationResource(bytes);
    } catch (const registration::RegistrationResourceError& e) {
        // "the module m.so: its registration resource starts with 28526, not 1"
        throw ModuleLoadError("the module " + path + ": its " + e.what());
    }
}

}  // namespace host
