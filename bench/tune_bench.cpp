// keyhost tune's answer to the page, at 1080p: from the request for a picture with new settings
// to the last byte of the keyed RGBA frame received, over loopback HTTP, as the page asks while
// a control moves; beside the key alone through the module. scripts/bench-tune runs it on one
// core (the server and this client share it) and measures the page in chromium as well; the goal
// for the whole way from the control to the new picture is 50 ms.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench/frames.h"
#include "tools/keyhost/effect.h"
#include "tools/keyhost/tune_request.h"
#include "tools/keyhost/tune_server.h"
#include "tools/keyhost/tune_settings.h"
#include "tools/keyhost/values.h"

namespace {

namespace fs = std::filesystem;
using keyhost::Effect;

constexpr std::int32_t kWidth = 1920, kHeight = 1080;

// The benchmark's green-screen frame as a raw file, which tune reads as it reads any input.
const fs::path& FramePath() {
    static const fs::path path = [] {
        const fs::path p = fs::temp_directory_path() / ("keyhost-tune-bench-" +
                                                        std::to_string(getpid()) + ".bgra");
        const std::vector<std::uint8_t> frame = MakeFrame(FrameKind::kGreenScreen, kWidth, kHeight);
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
        std::atexit([] { fs::remove(FramePath()); });
        return p;
    }();
    return path;
}

const Effect& LoadedEffect() {
    static const Effect effect(CHROMAKEY_MODULE_PATH, *keyhost::ParseHostId("VdMx"));
    return effect;
}

// The settings the page sends, the similarity stepping as a dragged slider does.
std::string Settings(int step) {
    return "color=2DC846&similarity=" + std::to_string(30 + step % 2) +
           "&blend=10&threshold=40&cutoff=10&smoothing=none&mask-only=off";
}

void KeyRequest(benchmark::State& state) {
    keyhost::TuneSource source(FramePath().string(), keyhost::Size{kWidth, kHeight},
                               keyhost::kDefaultMaxPixels, 60);
    keyhost::TuneSession session;
    session.effect = &LoadedEffect();
    session.source = &source;
    session.input.path = FramePath().string();
    const std::string token = keyhost::NewToken();
    keyhost::TuneServer server(session, token);
    const int port = server.Bind(0);
    std::thread serving([&] { server.Serve(); });
    httplib::Client client("127.0.0.1", port);
    client.set_default_headers({{keyhost::kTokenHeader, token}});
    client.set_keep_alive(true);
    int step = 0;
    for (auto _ : state) {
        const httplib::Result answer = client.Get("/api/key?frame=0&" + Settings(step++));
        if (!answer || answer->status != 200 ||
            answer->body.size() != 4 * std::size_t(kWidth) * kHeight) {
            state.SkipWithError("the server did not answer with the frame");
            break;
        }
        benchmark::DoNotOptimize(answer->body.data());
    }
    client.stop();
    server.Stop();
    serving.join();
}

void KeyAlone(benchmark::State& state) {
    keyhost::TuneSource source(FramePath().string(), keyhost::Size{kWidth, kHeight},
                               keyhost::kDefaultMaxPixels, 60);
    const std::shared_ptr<const keyhost::Image> frame = source.Frame(0);
    const Effect& effect = LoadedEffect();
    int step = 0;
    for (auto _ : state) {
        const keyhost::RequestFields fields = {
            {"color", "2DC846"}, {"similarity", std::to_string(30 + step++ % 2)}, {"blend", "10"},
            {"threshold", "40"}, {"cutoff", "10"}, {"smoothing", "none"}, {"mask-only", "off"}};
        const keyhost::Image keyed = effect.Key(*frame, effect.Resolve(keyhost::SettingsOf(fields)));
        benchmark::DoNotOptimize(keyed.bgra.data());
    }
}

BENCHMARK(KeyRequest)->Name("tune 1080p: a key request over loopback")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(KeyAlone)->Name("tune 1080p: the key alone through the module")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
