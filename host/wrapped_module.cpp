/*
 * Presents an entry point the caller already has as a Module, with the given name standing in for
 * its path; a null entry point throws ModuleLoadError, so a wrapped module has one to call.
 */
#include <utility>

#include "host/module_loader.h"

namespace host {

namespace {

class WrappedModule final : public Module {
  public:
    WrappedModule(EffectMainFunc entry, std::string name)
        : entryPoint_(entry), name_(std::move(name)) {}
    EffectMainFunc entryPoint() const override { return entryPoint_; }
    const std::string& path() const override { return name_; }

  private:
    EffectMainFunc entryPoint_;
    std::string name_;
};

}  // namespace

std::unique_ptr<Module> WrapEntryPoint(EffectMainFunc entryPoint, std::string name) {
    if (entryPoint == nullptr) throw ModuleLoadError(name + " has no entry point");
    return std::make_unique<WrappedModule>(entryPoint, std::move(name));
}

}  // namespace host
