// A built frei0r plug-in loaded as a host loads it: the file opened with dlopen (LoadLibrary on
// Windows) and each frei0r function looked up by its C name.
#pragma once

#include <stdexcept>
#include <string>

#include "frei0r/api.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// Opens a built plug-in and fills one pointer for each frei0r function, so that tests call it
// through the same C interface as a host. Construction throws if the file or any of the functions
// cannot be found, so a finished object has all its pointers set. Frei0rInstance builds on those
// pointers to construct, set, read and destruct one instance. It only refers to the plug-in, which
// must therefore outlive it.
class Frei0rPlugin {
  public:
    explicit Frei0rPlugin(const std::string& path) : path_(path) {
#if defined(_WIN32)
        handle_ = LoadLibraryA(path.c_str());
#else
        // RTLD_NOW makes an unresolved function fail here and not at its first call. RTLD_LOCAL
        // keeps the f0r_ names private to each file, so the RGBA and BGRA builds can be loaded
        // side by side.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
        if (handle_ == nullptr) throw std::runtime_error(path + ": cannot be loaded");
        Find(init, "f0r_init");
        Find(deinit, "f0r_deinit");
        Find(getPluginInfo, "f0r_get_plugin_info");
        Find(getParamInfo, "f0r_get_param_info");
        Find(construct, "f0r_construct");
        Find(destruct, "f0r_destruct");
        Find(setParamValue, "f0r_set_param_value");
        Find(getParamValue, "f0r_get_param_value");
        Find(update, "f0r_update");
        Find(update2, "f0r_update2");
    }
    ~Frei0rPlugin() {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle_));
#else
        dlclose(handle_);
#endif
    }
    Frei0rPlugin(const Frei0rPlugin&) = delete;
    Frei0rPlugin& operator=(const Frei0rPlugin&) = delete;

    // The types come from the declarations in the API header. decltype does not evaluate its
    // operand, so the tests need not link against these functions.
    decltype(&f0r_init) init = nullptr;
    decltype(&f0r_deinit) deinit = nullptr;
    decltype(&f0r_get_plugin_info) getPluginInfo = nullptr;
    decltype(&f0r_get_param_info) getParamInfo = nullptr;
    decltype(&f0r_construct) construct = nullptr;
    decltype(&f0r_destruct) destruct = nullptr;
    decltype(&f0r_set_param_value) setParamValue = nullptr;
    decltype(&f0r_get_param_value) getParamValue = nullptr;
    decltype(&f0r_update) update = nullptr;
    decltype(&f0r_update2) update2 = nullptr;

  private:
    template <typename Function>
    void Find(Function& function, const char* name) {
#if defined(_WIN32)
        // GetProcAddress returns a function pointer; as a void* it can share the check and the
        // cast below with dlsym's result.
        void* symbol =
            reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
        void* symbol = dlsym(handle_, name);
#endif
        if (symbol == nullptr) throw std::runtime_error(path_ + ": no " + name);
        function = reinterpret_cast<Function>(symbol);
    }

    std::string path_;
    // Holds an HMODULE on Windows and dlopen's handle elsewhere.
    void* handle_ = nullptr;
};

// An instance made by the plug-in, destroyed with it.
class Frei0rInstance {
  public:
    Frei0rInstance(const Frei0rPlugin& plugin, unsigned width, unsigned height)
        : plugin_(plugin), instance_(plugin.construct(width, height)) {}
    ~Frei0rInstance() {
        // construct may have returned null, and then there is nothing to destruct.
        if (instance_ != nullptr) plugin_.destruct(instance_);
    }
    Frei0rInstance(const Frei0rInstance&) = delete;
    Frei0rInstance& operator=(const Frei0rInstance&) = delete;

    f0r_instance_t get() const { return instance_; }

    // For the numeric and boolean parameters, which frei0r passes as doubles; index 0 is the
    // colour and goes through SetColor.
    void Set(int index, double value) const { plugin_.setParamValue(instance_, &value, index); }
    void SetColor(float r, float g, float b) const {
        f0r_param_color_t color = {r, g, b};
        plugin_.setParamValue(instance_, &color, 0);
    }
    double Get(int index) const {
        // Starts outside 0..1, so a call that writes nothing can be told from a real value.
        double value = -1;
        plugin_.getParamValue(instance_, &value, index);
        return value;
    }
    f0r_param_color_t GetColor() const {
        f0r_param_color_t color = {-1, -1, -1};
        plugin_.getParamValue(instance_, &color, 0);
        return color;
    }

  private:
    const Frei0rPlugin& plugin_;
    f0r_instance_t instance_;
};
