// Smoothing that cannot have its scratch memory: the frame is keyed without smoothing, which
// needs none, and the instance says so, rather than leave the output unwritten (frei0r has no
// way to refuse a frame).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "frei0r/instance.h"
#include "keying/pixel_order.h"
#include "tests/frei0r/frames.h"

// Sanitizer runtimes reserve far more address space than the limit below allows; Windows has no
// address-space limit for a process, and qemu's user-mode emulator accepts the limit without
// applying it.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(_WIN32) && \
    !defined(CHROMAKEY_USER_MODE_EMULATOR)
#include <sys/resource.h>
#include <unistd.h>

namespace {

// In the child: the bytes of address space the process holds now, the first number of statm.
rlim_t AddressSpaceHeld() {
    unsigned long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) _exit(7);
    std::fclose(statm);
    return rlim_t{pages} * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Runs in the child: a frame of 16 Mi pixels, keyed with Smoothing High in an address space
// with 8 MiB to spare, so that the edge mask (16 MiB) cannot be had. Exits 0 when the result
// says so and the frame is the key without smoothing.
[[noreturn]] void KeyWithoutMemoryForSmoothing() {
    constexpr unsigned kSide = 4096;
    const std::unique_ptr<frei0r::Instance> instance =
        frei0r::Instance::Create(kSide, kSide, PixelOrder::kRgba);
    if (instance == nullptr) _exit(3);
    const f0r_param_color_t green = {0, 1, 0};
    instance->SetValue(&green, frei0r::kColor);
    const double similarity = 0.2;
    instance->SetValue(&similarity, frei0r::kSimilarity);
    Pixels in(std::size_t{4} * kSide * kSide, 0);
    for (std::size_t i = 0; i < in.size(); i += 4) in[i + 1] = (i / 4) % 3 == 0 ? 255 : 90;
    Pixels want(in.size()), got(in.size(), 0xEE);
    if (instance->Update(in.data(), want.data()) != frei0r::UpdateResult::kKeyed) _exit(4);

    const double high = 1.0;
    instance->SetValue(&high, frei0r::kSmoothing);
    const rlim_t limitBytes = AddressSpaceHeld() + (rlim_t{8} << 20);
    const rlimit limit = {limitBytes, limitBytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(5);
    if (instance->Update(in.data(), got.data()) != frei0r::UpdateResult::kKeyedWithoutSmoothing)
        _exit(6);
    _exit(got == want ? 0 : 8);
}

TEST(Frei0rOutOfMemoryDeathTest, SmoothingWithoutMemoryKeysTheFrameWithoutIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(KeyWithoutMemoryForSmoothing(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
#endif
