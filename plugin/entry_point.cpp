// EffectMain, the module's only export: the host's one way in.
#include <type_traits>

#include "keying/render.h"
#include "plugin/host_interface.h"
#include "setup/global_setup.h"
#include "setup/params_setup.h"

// Selects the handler by the exact command number and returns its result unchanged. Commands
// without a handler need no action: they are answered with success and no record is touched.
extern "C" __attribute__((visibility("default"))) ErrorCode EffectMain(
    std::int32_t command, InData* in, OutData* out, ParamDef* params[],
    PixelWorld* output) noexcept {
    switch (command) {
        case kCmdGlobalSetup:
            return GlobalSetup(in, out, params, output);
        case kCmdGlobalSetdown:
            return GlobalSetdown(in, out);
        case kCmdParamsSetup:
            return ParamsSetup(in, out, params, output);
        case kCmdRender:
            return Render(in, out, params, output);
        default:
            return kErrNone;
    }
}

// The definition has the type the host calls it through (EffectMainFunc, host_interface.h).
static_assert(std::is_convertible_v<decltype(&EffectMain), EffectMainFunc>);
