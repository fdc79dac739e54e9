// keyhost video's pipeline without ffmpeg: the bound on its frame buffers, the refusal of a job
// whose frames in flight would pass --max-memory, and frames that pass through it in their order
// in buffers made once, between children that stand in for the decoder (cat of a file of raw
// frames) and the encoder (cat into a file); and the size of the pipes that carry them.
#include "tools/keyhost/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/keyhost/temp_dir.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/frame_pool.h"

namespace keyhost::testing {
namespace {

Probe ProbeOf(std::int32_t width, std::int32_t height) {
    Probe probe;
    probe.width = width;
    probe.height = height;
    return probe;
}

std::string ReadAllOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The frames in flight beyond one working frame (an input and an output) per thread are as many
// for every -j.
TEST(KeyhostPipeline, BuffersAreAFixedNumberAndTwoPerThread) {
    struct Case {
        std::int32_t threads;
        std::int64_t want;
    } const cases[] = {{1, 6}, {2, 8}, {4, 12}, {15, 34}, {256, 516}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threads);
        EXPECT_EQ(PipelineBuffers(c.threads), c.want);
        EXPECT_EQ(PipelineBuffers(c.threads) - 2 * c.threads,
                  kFramesReadAhead + kFramesKeyedAhead - 1);
    }
}

TEST(KeyhostPipeline, FramesInFlightBeyondTheLimitAreRefusedBeforehand) {
    VideoJob job;
    job.threads = 15;
    const Probe probe = ProbeOf(3840, 2160);
    const std::int64_t need = PipelineBuffers(15) * 4 * 3840 * 2160;
    job.maxMemoryBytes = need;
    EXPECT_NO_THROW(RequirePipelineMemory(job, probe)) << "up to the limit itself";
    job.maxMemoryBytes = need - 1;  // 34 frames of 33177600 bytes, less one byte: 1075.8 MiB
    try {
        RequirePipelineMemory(job, probe);
        ADD_FAILURE() << "a byte past the limit is refused";
    } catch (const UsageError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "-j 15: up to 34 frames of 3840x2160 in flight take 1.1 GB, more than "
                  "--max-memory 1075 (MiB); use fewer threads or a higher --max-memory");
    }
    job.threads = 1;
    EXPECT_NO_THROW(RequirePipelineMemory(job, probe)) << "fewer threads fit";
}

TEST(KeyhostPipeline, PoolHandsBackTheFramesItMade) {
    FramePool pool(32, 24);
    Image a = pool.Take(), b = pool.Take();
    ASSERT_EQ(a.width, 32);
    ASSERT_EQ(a.bgra.size(), 4u * 32 * 24);
    const std::uint8_t* first = a.bgra.data();
    pool.Give(std::move(a));
    const Image again = pool.Take();
    EXPECT_EQ(again.bgra.data(), first) << "the free frame, not a new one";
    EXPECT_EQ(pool.made(), 2);
}

// Frames through the pipeline between stand-in children, on one thread and on several: each is
// keyed once (here every byte turned over) and written in its order, and the buffers made are a
// handful however many frames pass. Frames smaller than the pipe are copied into it; those as
// large as it or larger go as their own pages, each buffer back in the pool only once the encoder
// has read it, so that the next frame keyed into it cannot change what the encoder reads.
TEST(KeyhostPipeline, FramesPassInTheirOrderThroughBuffersMadeOnce) {
    // Perl is Debian's essential perl-base.
    static constexpr const char* kSlowReader =
        "open(my $out, '>', $ARGV[0]) or die; binmode(STDIN);"
        "while (sysread(STDIN, my $b, 2048)) { select(undef, undef, undef, 0.0002); print $out $b }";
    struct Case {
        const char* name;
        std::int32_t width, height;
        std::size_t pipeBytes;
    } const cases[] = {
        {"frames smaller than the pipe", 16, 8, 4096},
        {"frames four times the pipe", 64, 64, 4096},
    };
    constexpr std::int32_t kFrames = 60;
    for (const Case& c : cases) {
        const std::size_t frameBytes = 4 * std::size_t(c.width) * std::size_t(c.height);
        TempDir dir;
        std::string frames(frameBytes * kFrames, '\0');
        for (std::size_t i = 0; i < frames.size(); ++i)
            frames[i] = static_cast<char>((i * 7 + i / frameBytes) & 0xFF);
        std::ofstream(dir / "frames.bgra", std::ios::binary) << frames;
        std::string want = frames;
        for (char& b : want) b = static_cast<char>(~b);

        for (const std::int32_t threads : {1, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", -j " + std::to_string(threads));
            VideoJob job;
            job.threads = threads;
            job.timeoutSeconds = 20;
            const Probe probe = ProbeOf(c.width, c.height);
            ChildProcess decoder({"cat", dir / "frames.bgra"},
                                 {.pipeStdout = true, .pipeBytes = c.pipeBytes});
            // An encoder that reads a little at a time, so that the frame before is often still
            // in the pipe when the next one is keyed.
            ChildProcess encoder({"perl", "-e", kSlowReader, dir / "keyed.bgra"},
                                 {.pipeStdin = true, .pipeBytes = c.pipeBytes});
            ASSERT_EQ(encoder.PipeBytes(), c.pipeBytes);
            decoder.SetTimeout(std::chrono::seconds(job.timeoutSeconds));
            encoder.SetTimeout(std::chrono::seconds(job.timeoutSeconds));
            Image frame0;
            ASSERT_TRUE(ReadFrame(&decoder, job, probe, &frame0));
            const PipelineStages stages = {
                &decoder,
                [frameBytes](const Image& in, Image* out, std::int64_t) {
                    // A failure of the pipeline, seen below.
                    if (in.bgra.size() != frameBytes || out->bgra.size() != frameBytes)
                        throw Failure("a frame of " + std::to_string(in.bgra.size()) + " bytes");
                    std::transform(in.bgra.begin(), in.bgra.end(), out->bgra.begin(),
                                   [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); });
                },
                &encoder};
            Progress progress(kFrames, false);
            const PipelineEnd end =
                RunPipeline(job, probe, stages, std::move(frame0), 0, &progress);
            ASSERT_FALSE(end.error) << *end.error;
            EXPECT_EQ(end.written, kFrames);
            encoder.CloseStdin();
            ASSERT_EQ(encoder.Wait(), 0);
            EXPECT_EQ(decoder.Wait(), 0);
            EXPECT_TRUE(ReadAllOf(dir / "keyed.bgra") == want) << "every frame keyed, in order";
            EXPECT_GE(end.buffers, 2) << "an input and an output at least";
            EXPECT_LE(end.buffers, PipelineBuffers(threads));
        }
    }
}

// The pipes to and from a child hold what is asked for, where the system allows as much.
TEST(KeyhostPipeline, PipesHoldAWholeFrame) {
    std::size_t allowed = 0;
    std::ifstream("/proc/sys/fs/pipe-max-size") >> allowed;
    constexpr std::size_t kFrame = 4 * 640 * 360;
    ChildProcess writer({"true"}, {.pipeStdin = true, .pipeBytes = kFrame});
    ChildProcess reader({"true"}, {.pipeStdout = true, .pipeBytes = kFrame});
    ChildProcess plain({"true"}, {.pipeStdin = true});
    for (const ChildProcess* child : {&writer, &reader}) {
        EXPECT_GE(child->PipeBytes(), std::min(kFrame, allowed));
    }
    EXPECT_LT(plain.PipeBytes(), kFrame) << "the system's default is smaller";
}

}  // namespace
}  // namespace keyhost::testing
