// The effect as keyhost uses it: the module loaded into the stand-in host, set up once, asked for
// its parameter definitions, then rendering frames (from many threads at once if need be), and
// torn down at the end. Every failure becomes a Failure with one sentence that includes the
// module's own message when it gave one.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/host.h"
#include "tools/keyhost/image.h"
#include "tools/keyhost/param_options.h"

namespace keyhost {

// The directory of the running keyhost executable; nothing when the system does not say.
std::optional<std::filesystem::path> KeyhostDirectory();

// The module built beside the running keyhost executable.
std::filesystem::path DefaultModulePath();

// Failure, naming the path, when it names something that exists but is no regular file (a
// directory, a pipe, a device): reading one as a module would fail obscurely, block for ever or
// never end. A path that does not exist is left to the loader, which says so.
void RequireModuleFile(const std::filesystem::path& module);

// How the host lays the frame out in memory for the module.
struct FrameLayout {
    std::int32_t stride = 0;  // bytes from one row to the next; 0: 4 * width
    bool bottomUp = false;    // rows stored last first, so rowBytes is negative

    // Rows top-down with no padding, as an Image holds them: the frame is handed over as it is.
    bool Plain(std::int32_t width) const { return !bottomUp && (stride == 0 || stride == 4 * width); }
};

class Effect {
  public:
    // Loads the module, runs global setup and parameter setup. Failure on any error.
    Effect(const std::filesystem::path& module, std::uint32_t hostId);
    // Runs global teardown; reports (on stderr) the message the module showed alongside a
    // render, an error teardown returns and handles and string tables the module did not give
    // back, unless keyhost is failing for another reason (an exception is on its way out),
    // which is then the one line the user sees.
    ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    const std::vector<host::ParamDefinition>& definitions() const { return definitions_; }
    std::int32_t version() const { return version_; }

    // The parameter values for a render: the given ones, the others at the definitions' defaults.
    host::ParamValues Resolve(const KeyValues& values) const;

    // Keys one frame. Safe to call from several threads at once. Failure when the module
    // returns an error or touches a byte between the rows; the first message it shows
    // alongside success is kept for the destructor to print. A plain layout hands the module the
    // input's own bytes and the result's; any other copies the frame into a laid-out one with
    // canary bytes in its padding (host/padded_frame.h), and the result out of it.
    Image Key(const Image& input, const host::ParamValues& params,
              const FrameLayout& layout = {}) const;

    // Keys a frame of width x height pixels, in rows with no padding (4 * width * height bytes
    // each), from in into out, which the module writes in full: the frames of a video are handed
    // over where they lie. Failure as Key.
    void KeyInto(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::int32_t width, std::int32_t height, const host::ParamValues& params) const;

  private:
    // Renders from input into output, as laid out; Failure on the module's error.
    void Render(const PixelWorld& input, const PixelWorld& output,
                const host::ParamValues& params) const;

    std::filesystem::path path_;
    std::unique_ptr<host::Host> host_;
    std::vector<host::ParamDefinition> definitions_;
    std::int32_t version_ = 0;
    mutable std::atomic<bool> messageShown_{false};
    mutable std::string message_;  // written once, by the call that set messageShown_
    int exceptionsAtStart_ = std::uncaught_exceptions();
};

}  // namespace keyhost
