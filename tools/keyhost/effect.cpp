/*
 * Loads the effect module into a host, renders frames through it and tears it down. The
 * constructor must finish global setup, then parameter setup, before Resolve can merge given
 * values with the defaults and Key or KeyInto can render. Both of those end in Render, which turns
 * the module's error codes into Failure and keeps one message in message_ for the destructor. That
 * message and its flag are the only members rendering changes, which is why they are mutable.
 */
#include "tools/keyhost/effect.h"

#include <cstdio>
#include <cstring>

#include "host/padded_frame.h"
#include "setup/param_table.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/log.h"

namespace keyhost {
namespace fs = std::filesystem;

namespace {

std::string WithMessage(const std::string& what, ErrorCode code, const std::string& message,
                        bool shown) {
    // The module's text is added only when it asked for it to be shown and it is not empty; the
    // error code is there either way.
    std::string text = what + " (error " + std::to_string(code) + ")";
    if (shown && !message.empty()) text += ": " + message;
    return text;
}

// The result points into defs, so it holds only while that vector is neither changed nor
// destroyed; null when no definition has the id.
const host::ParamDefinition* FindDefinition(const std::vector<host::ParamDefinition>& defs,
                                            std::int32_t paramId) {
    for (const host::ParamDefinition& d : defs)
        if (d.def.paramId == paramId) return &d;
    return nullptr;
}

// A frame in the memory layout the host chose, with canary bytes between the rows
// (host/padded_frame.h).
class LaidOutFrame {
  public:
    LaidOutFrame(std::int32_t width, std::int32_t height, const FrameLayout& layout)
        : frame_(width, height, layout.stride ? layout.stride : 4 * width, layout.bottomUp) {}

    PixelWorld World() { return frame_.World(); }
    void Fill(const Image& image) {
        // Row by row, because the frame's rows may be padded or stored last first, while an Image
        // holds them top-down without gaps. Row(y) finds the row in the frame, RowOffset(y) in the
        // Image.
        for (std::int32_t y = 0; y < frame_.height(); ++y)
            std::memcpy(frame_.Row(y), image.bgra.data() + RowOffset(y), RowSize());
    }
    Image Extract() const {
        Image image = Image::Uncleared(frame_.width(), frame_.height());
        for (std::int32_t y = 0; y < frame_.height(); ++y)
            std::memcpy(image.bgra.data() + RowOffset(y), frame_.Row(y), RowSize());
        return image;
    }
    bool PaddingIntact() const { return frame_.PaddingIntact(); }

  private:
    // A row's pixels, and where row y starts in an Image.
    std::size_t RowSize() const { return 4 * std::size_t(frame_.width()); }
    std::size_t RowOffset(std::int32_t y) const { return std::size_t(y) * RowSize(); }

    host::PaddedFrame frame_;
};

}  // namespace

std::optional<fs::path> KeyhostDirectory() {
    std::error_code error;
    // Linux's link to the running executable, so the module is found beside it whatever the
    // working directory is.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return self.parent_path();
}

fs::path DefaultModulePath() {
    const std::optional<fs::path> directory = KeyhostDirectory();
    return directory ? *directory / "chromakey.so" : "chromakey.so";
}

void RequireModuleFile(const fs::path& module) {
    std::error_code error;
    const fs::file_status status = fs::status(module, error);
    // fs::status follows symbolic links, so a link to a regular file passes.
    if (error || !fs::exists(status) || fs::is_regular_file(status)) return;
    throw Failure("the module " + module.string() +
                  (fs::is_directory(status) ? " is a directory, not a module file"
                                            : " is not a regular file"));
}

Effect::Effect(const fs::path& module, std::uint32_t hostId) : path_(module) {
    RequireModuleFile(module);
    std::unique_ptr<host::Module> loaded;
    try {
        loaded = host::LoadModule(module.string());
    } catch (const host::ModuleLoadError& e) {
        // Callers then have one exception type to handle for a module that does not load, as for
        // one that fails its setup.
        throw Failure(e.what());
    }
    host::HostOptions options;
    options.applicationId = hostId;
    options.logCalls = false;  // a video makes millions of calls
    options.reportLeaks = false;  // in keyhost's words, by the destructor
    host_ = std::make_unique<host::Host>(std::move(loaded), options);

    const ErrorCode setup = host_->GlobalSetup();
    if (setup != 0)
        throw Failure(WithMessage("the module " + path_.string() + " failed its global setup",
                                  setup, host_->out().returnMessage,
                                  (host_->out().outFlags & kOutFlagShowMessage) != 0));
    // Taken before ParamsSetup, because the failure message after that call is read from the same
    // out().
    version_ = host_->out().version;
    const ErrorCode params = host_->ParamsSetup();
    if (params != 0)
        throw Failure(WithMessage("the module " + path_.string() +
                                      " failed to define its parameters",
                                  params, host_->out().returnMessage,
                                  (host_->out().outFlags & kOutFlagShowMessage) != 0));
    definitions_ = host_->Definitions();
    // keyhost's options are the effect's parameters: the module must define every one.
    for (const ParamRow& row : kParamTable)
        if (!FindDefinition(definitions_, row.paramId))
            throw Failure("the module " + path_.string() + " did not define parameter " +
                          std::to_string(row.paramId));
}

// Teardown runs even while an exception is on its way out; only the reports are dropped then. The
// renders must all have ended, as message_ is read here without a lock.
Effect::~Effect() {
    if (!host_) return;
    const ErrorCode code = host_->GlobalSetdown();
    // Compares with the count at construction instead of with zero, so an Effect made and
    // destroyed while another exception is being handled by unwinding still reports. Built at 0
    // and destroyed at 1, it stays silent.
    if (std::uncaught_exceptions() > exceptionsAtStart_) return;
    if (!message_.empty() && CurrentVerbosity() != Verbosity::kQuiet)
        std::fprintf(stderr, "keyhost: the module says: %s\n", message_.c_str());
    if (code != 0)
        Warn("the module's teardown returned error " + std::to_string(code));
    // Asked for after GlobalSetdown, so that what the module gives back during teardown is not
    // reported.
    for (const std::string& leak : host_->Leaks())
        Warn("the module did not give back " + leak);
}

host::ParamValues Effect::Resolve(const KeyValues& values) const {
    host::ParamValues resolved = host_->Defaults();
    // Values may reach past the defaults; growing first keeps every index written below in range.
    if (resolved.size() < values.size()) resolved.resize(values.size());
    // Index 0 is skipped and keeps whatever the defaults hold there. Elsewhere a type of 0 marks a
    // value that was not given, so the default stands.
    for (std::size_t i = 1; i < values.size(); ++i)
        if (values[i].type != 0) resolved[i] = values[i];
    return resolved;
}

void Effect::Render(const PixelWorld& input, const PixelWorld& output,
                    const host::ParamValues& params) const {
    const host::RenderResult result = host_->Render(input, output, params);
    // An error throws before messageShown_ is touched, so a failed render never uses up the one
    // message that is kept.
    if (result.code != 0)
        throw Failure(WithMessage("the module could not render the frame", result.code,
                                  result.message, result.ShowsMessage()));
    // Shown once, at the end of a job that succeeded: a video would otherwise repeat it for
    // every frame, and a job that fails ends in its one line.
    if (result.ShowsMessage() && !result.message.empty() && !messageShown_.exchange(true))
        message_ = result.message;
}

void Effect::KeyInto(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                     std::int32_t width, std::int32_t height,
                     const host::ParamValues& params) const {
    // The module reads the input through the world's pointer and never writes it.
    const PixelWorld input = {const_cast<std::uint8_t*>(in.data()), 4 * width, width, height};
    // Both worlds have a stride of exactly 4 * width, so each span must hold 4 * width * height
    // bytes; the sizes are not checked here.
    const PixelWorld output = {out.data(), 4 * width, width, height};
    Render(input, output, params);
}

Image Effect::Key(const Image& input, const host::ParamValues& params,
                  const FrameLayout& layout) const {
    // The plain path renders straight between the two images' own bytes. With no padding in them
    // there are no canaries to check, so only the other path can report a write between the rows.
    if (layout.Plain(input.width)) {
        Image result = Image::Uncleared(input.width, input.height);  // the module writes it all
        KeyInto(input.bgra, result.bgra, input.width, input.height, params);
        return result;
    }
    // The module writes every pixel of the output: only its padding needs the canary.
    LaidOutFrame in(input.width, input.height, layout), out(input.width, input.height, layout);
    in.Fill(input);
    Render(in.World(), out.World(), params);
    // The input's padding is checked too, since a stray write can land in either frame. This must
    // come after Render, and before the result is handed out.
    if (!out.PaddingIntact() || !in.PaddingIntact())
        throw Failure("the module wrote outside the frame's rows");
    return out.Extract();
}

}  // namespace keyhost
