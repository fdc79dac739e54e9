// Renders one frame through the real module, loaded once, with a host, a geometry and parameter
// values all taken from the fuzz input, on guarded buffers. Whatever the input, the module must not
// crash or touch a byte outside the rows, must return the code the host's behaviour calls for,
// must leave the pixels the scalar reference gives (or the output untouched where nothing is to
// be written), and must give back every handle, table and suite by the end of teardown.
//
// Input: a 43-byte header (see Scenario::Read), then pixel bytes, repeated to fill the frame. The
// header also picks the kernel set the module uses, so every fast path this processor runs is
// checked against the reference.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "fuzz/fuzz_check.h"
#include "host/host.h"
#include "keying/kernel_set.h"
#include "plugin/host_interface.h"
#include "setup/param_table.h"
#include "tests/support/guarded_frame.h"
#include "tests/support/reference_render.h"

namespace {

std::unique_ptr<host::Module> gModule;  // loaded once for the whole run

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t U8() { return at < size ? data[at++] : 0; }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t{U8()} << (8 * i);
        return v;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
};

// A value for each row of the module's table, in the table's order: four bytes for a colour
// (alpha, red, green, blue), any 32-bit value for the others, as a damaged project may hand
// over anything.
host::ParamValues ReadValues(Reader& r) {
    host::ParamValues values(kNumParams);
    for (const ParamRow& row : kParamTable) {
        host::ParamValue& v = values[static_cast<std::size_t>(row.paramId)];
        switch (row.type) {
            case kParamTypeColor:
                v = host::ColorValue({r.U8(), r.U8(), r.U8(), r.U8()});
                break;
            case kParamTypeSlider:
                v = host::SliderValue(r.I32());
                break;
            case kParamTypePopup:
                v = host::PopupValue(r.I32());
                break;
            default:
                v = host::CheckboxValue(r.I32());
                break;
        }
    }
    return values;
}

enum class Order { kHostOrder, kNoParamsSetup, kRenderBeforeSetup, kRenderAfterTeardown };
enum class OutputWorld { kSame, kNarrower, kShorter, kOtherRowBytes };

struct Scenario {
    FrameShape shape{"fuzzed", 0, 0, 0, false};
    GuardSide side = GuardSide::kFront;
    host::HostOptions options;
    Order order = Order::kHostOrder;
    OutputWorld outputWorld = OutputWorld::kSame;
    host::ParamValues params;
    std::uint8_t outputSeed = 0;
    const KernelSet* kernels = nullptr;
    const std::uint8_t* pixels = nullptr;
    std::size_t pixelBytes = 0;

    static Scenario Read(const std::uint8_t* data, std::size_t size) {
        Reader r{data, size};
        Scenario s;
        s.shape.width = static_cast<std::int32_t>(r.U8() % 90) - 4;   // -4 .. 85
        s.shape.height = static_cast<std::int32_t>(r.U8() % 70) - 3;  // -3 .. 66
        s.shape.padding = r.U8() % 24;
        const std::uint8_t flags = r.U8();
        s.shape.bottomUp = (flags & 1) != 0;
        s.side = (flags & 2) != 0 ? GuardSide::kBack : GuardSide::kFront;
        constexpr host::BrokerMode kBrokers[] = {
            host::BrokerMode::kSuites, host::BrokerMode::kNoBroker, host::BrokerMode::kNoSuite,
            host::BrokerMode::kErrorButStores};
        s.options.broker = kBrokers[(flags >> 2) & 3];
        const int appChoice = (flags >> 4) & 3;
        const int formatChoice = (flags >> 6) & 3;
        const std::uint8_t faults = r.U8();
        s.options.failAllocHandleAt = faults & 3;  // 0 never, 1 the global block, 2 the tables, 3
        s.order = static_cast<Order>((faults >> 2) & 3);
        s.outputWorld = static_cast<OutputWorld>((faults >> 4) & 3);
        s.options.refuseParamAt = faults >> 6;  // 0 never, else the first, second or third
        s.params = ReadValues(r);
        const std::uint32_t rawAppId = r.U32();
        const std::uint32_t rawFormat = r.U32();
        constexpr std::uint32_t kAppIds[] = {kAppIdVideoEditor, kAppIdVideoEditorAlt,
                                             FourCharCode("Othr")};
        s.options.applicationId = appChoice < 3 ? kAppIds[appChoice] : rawAppId;
        switch (formatChoice) {
            case 0:
                s.options.outputFormat = kPixelFormatBgra8;
                break;
            case 1:
                s.options.outputFormat = std::nullopt;
                break;
            case 2:
                s.options.outputFormat = kPixelFormatUnqueried;
                break;
            default:
                s.options.outputFormat = rawFormat;
                break;
        }
        s.outputSeed = r.U8();
        const KernelSetList sets = AvailableKernelSets();
        s.kernels = sets.sets[r.U8() % sets.count];
        s.options.logCalls = false;
        s.pixels = data + r.at;
        s.pixelBytes = size > r.at ? size - r.at : 0;
        return s;
    }
};

bool IsVideoEditingHost(std::uint32_t id) {
    return id == kAppIdVideoEditor || id == kAppIdVideoEditorAlt;
}

// The output buffer a host of this scenario hands over.
FrameShape OutputShape(const Scenario& s) {
    FrameShape out = s.shape;
    switch (s.outputWorld) {
        case OutputWorld::kSame:
            break;
        case OutputWorld::kNarrower:
            out.padding += 4;  // same rowBytes, one pixel less a row
            out.width -= 1;
            break;
        case OutputWorld::kShorter:
            out.height -= 1;
            break;
        case OutputWorld::kOtherRowBytes:
            out.padding += 4;
            break;
    }
    return out;
}

void Fill(GuardedFrame& frame, const std::uint8_t* bytes, std::size_t count, std::uint8_t seed) {
    std::size_t i = 0;
    for (std::int32_t y = 0; y < frame.height(); ++y)
        for (std::int32_t x = 0; x < frame.width(); ++x) {
            std::uint8_t* p = frame.Pixel(x, y);
            for (int c = 0; c < 4; ++c, ++i)
                p[c] = count != 0 ? bytes[i % count] : static_cast<std::uint8_t>(seed + i * 37);
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string path;
    if (const char* env = std::getenv("CHROMAKEY_MODULE")) {
        path = env;
    } else {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        FUZZ_CHECK(n > 0, "cannot find the fuzzer's own path");
        self[n] = '\0';
        path = std::string(self, std::strrchr(self, '/') + 1) + "chromakey.so";
    }
    gModule = host::LoadModule(path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Scenario s = Scenario::Read(data, size);
    // The module asks for the set at every render.
    setenv(kKernelsEnvironmentVariable, s.kernels->name, 1);
    const bool videoHost = IsVideoEditingHost(s.options.applicationId);
    const bool hasSuite = s.options.broker == host::BrokerMode::kSuites ||
                          s.options.broker == host::BrokerMode::kErrorButStores;

    GuardedFrame in(s.shape, s.side);
    Fill(in, s.pixels, s.pixelBytes, s.outputSeed);
    in.MakeReadOnly();
    const FrameShape outShape = OutputShape(s);
    GuardedFrame out(outShape, s.side);
    Fill(out, nullptr, 0, s.outputSeed);
    const ReferenceFrame input = CompactCopy(in.data(), in.rowBytes(), in.width(), in.height());
    const ReferenceFrame given = CompactCopy(out.data(), out.rowBytes(), out.width(), out.height());

    const PixelWorld inputWorld{in.data(), in.rowBytes(), in.width(), in.height()};
    const PixelWorld outputWorld{out.data(), out.rowBytes(), out.width(), out.height()};

    host::Host h(host::WrapEntryPoint(gModule->entryPoint(), gModule->path()), s.options);
    const std::int32_t unchangedParams = -12345;
    h.out().numParams = unchangedParams;

    ErrorCode setup = -1;
    host::RenderResult render;
    bool tables = false;
    if (s.order == Order::kRenderBeforeSetup) render = h.Render(inputWorld, outputWorld, s.params);

    setup = h.GlobalSetup();
    ErrorCode wantSetup = kErrNone;
    if (s.options.failAllocHandleAt == 1) {
        wantSetup = kErrOutOfMemory;
    } else if (videoHost && !hasSuite) {
        wantSetup = kErrNoPixelFormatSuite;
    } else if (s.options.failAllocHandleAt == 2) {
        wantSetup = kErrTablesUnavailable;
    }
    FUZZ_CHECK(setup == wantSetup, "global setup returned %d, want %d", setup, wantSetup);

    if (s.order != Order::kNoParamsSetup && s.order != Order::kRenderBeforeSetup) {
        const ErrorCode params = h.ParamsSetup();
        if (setup == kErrNone) {
            const ErrorCode wantParams =
                s.options.refuseParamAt != 0 ? s.options.refuseParamCode : 0;
            FUZZ_CHECK(params == wantParams, "parameter setup returned %d, want %d", params,
                       wantParams);
            FUZZ_CHECK((h.out().numParams == kNumParams) == (wantParams == 0),
                       "numParams %d after parameter setup returned %d", h.out().numParams, params);
        }
    }
    if (s.order == Order::kHostOrder || s.order == Order::kNoParamsSetup) {
        render = h.Render(inputWorld, outputWorld, s.params);
        tables = setup == kErrNone;
    }
    FUZZ_CHECK(h.GlobalSetdown() == kErrNone, "teardown failed");
    FUZZ_CHECK(h.GlobalSetdown() == kErrNone, "a second teardown failed");
    if (s.order == Order::kRenderAfterTeardown)
        render = h.Render(inputWorld, outputWorld, s.params);

    // The render's code and message.
    const bool frameEmpty = s.shape.SpanBytes() == 0;
    const bool outputFits = frameEmpty || s.outputWorld == OutputWorld::kSame;
    ErrorCode wantRender = kErrNone;
    bool written = true;
    if (videoHost && hasSuite && s.options.outputFormat != kPixelFormatBgra8) {
        wantRender = kErrWrongPixelFormat;
        written = false;
    } else if (!outputFits) {
        wantRender = kErrWrongPixelFormat;
        written = false;
    } else if (videoHost && !hasSuite) {
        wantRender = kErrSuiteUnavailable;
    }
    FUZZ_CHECK(render.code == wantRender, "render returned %d, want %d", render.code, wantRender);
    FUZZ_CHECK(render.ShowsMessage() == (videoHost && !hasSuite),
               "render message flag %d with code %d", render.ShowsMessage() ? 1 : 0, render.code);

    // The pixels.
    FUZZ_CHECK(in.OutsideIntact() && out.OutsideIntact(), "bytes outside the rows changed");
    const ReferenceFrame got = CompactCopy(out.data(), out.rowBytes(), out.width(), out.height());
    if (!written) {
        FUZZ_CHECK(got.pixels == given.pixels, "an output that must stay untouched changed");
    } else if (!frameEmpty) {
        const std::unique_ptr<host::Host::ParamList> list = h.MakeParamList(inputWorld, s.params);
        const ReferenceFrame want = ReferenceRender(input, given, list->list.data(), tables);
        for (std::size_t i = 0; i < want.pixels.size(); ++i) {
            FUZZ_CHECK(got.pixels[i] == want.pixels[i],
                       "pixel (%zu, %zu) byte %zu is %d, the reference gives %d",
                       (i / 4) % std::size_t(want.width), (i / 4) / std::size_t(want.width), i % 4,
                       got.pixels[i], want.pixels[i]);
        }
    }

    // Nothing left behind, and the host's interface used as it should be.
    FUZZ_CHECK(h.Leaks().empty(), "left behind: %s", h.Leaks().front().c_str());
    FUZZ_CHECK(h.OutstandingSuites() == 0, "%d suites not given back", h.OutstandingSuites());
    FUZZ_CHECK(h.Problems().empty(), "host interface misused: %s", h.Problems().front().c_str());
    return 0;
}
