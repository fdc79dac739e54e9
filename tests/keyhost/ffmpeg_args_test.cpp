// keyhost video's argument vectors, without ffmpeg: from a job and a probe (the end-to-end
// tests' clip unless a case says otherwise) to the range keyed, the decoder's and the encoder's
// arguments and ffprobe's questions. An argument vector is written as its arguments joined by
// spaces; none of these holds a space of its own.
#include "tools/keyhost/ffmpeg_args.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/keyhost/clip_probe.h"
#include "tools/keyhost/errors.h"

namespace keyhost::testing {
namespace {

// A space inside an argument would make two different vectors read the same, so it is reported
// here. The check has to be an EXPECT: an ASSERT returns without a value and does not compile in a
// function that returns a string.
std::string Joined(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) {
        EXPECT_EQ(arg.find(' '), std::string::npos) << "'" << arg << "' would read as two";
        line += (line.empty() ? "" : " ") + arg;
    }
    return line;
}

// Only the two names are set; the rest of the job keeps its defaults. The output stays x.mov even
// in cases for WebM or a sequence, because the format is passed separately, and the name shows up
// only in the notes.
VideoJob ClipJob() {
    VideoJob job;
    job.in = "clip.mkv";
    job.out = "x.mov";
    return job;
}

// How a case's job and probe differ from the clip's.
using Differs = std::function<void(VideoJob*, Probe*)>;
// It does nothing but is still callable. An empty std::function in its place would throw when a
// test calls differs.
const Differs kAsTheClip = [](VideoJob*, Probe*) {};

// First frame, end and count. The end is exclusive, so 0 to 8 is frames 0 to 7, eight of them.
const FrameRange kEveryFrame = {0, 8, 8};

// The variable rate clip of the end-to-end tests: half a second without frames after the fourth.
void VariableRate(Probe* p) {
    // Each pair is a frame's start and end in seconds. The fourth frame ends at 0.4 and the fifth
    // starts at 0.9, so eight stored frames cover 1.3 seconds, which is 13 frames at 10 a second.
    // The counts and times expected of variable rate cases below come from these numbers.
    p->variableTiming = {{0, 0.1}, {0.1, 0.2}, {0.2, 0.3}, {0.3, 0.4},
                         {0.9, 1.0}, {1.0, 1.1}, {1.1, 1.2}, {1.2, 1.3}};
}

TEST(KeyhostArgs, RangeToKey) {
    struct Case {
        const char* name;
        // nullopt is a bound that was not given, which is different from 0.
        std::optional<std::int64_t> first, end;  // --frames
        // nullopt means the frames were not counted, so there is nothing to limit the end to.
        std::optional<std::int64_t> frames;      // as the probe counted them
        // For a variable rate kept in time, the first two members still number stored frames, but
        // the third counts frames at the constant rate. The fourth is then true, and the fifth is
        // the start time of the first frame in seconds.
        FrameRange want;
        Differs differs = kAsTheClip;
        VideoFormat format = VideoFormat::kProRes;
    };
    // An end of 100 over 8 frames is cut to 8, which leaves 5, 6 and 7. For the variable rate
    // chunk from 2 to 6, frame 2 starts at 0.2 and frame 5 ends at 1.1, so 0.9 seconds at 10 a
    // second make 9 frames out of 4 stored ones. From 5 on there is no gap, 1.0 to 1.3 seconds,
    // and the 3 stored frames stay 3.
    const Case cases[] = {
        {"every frame", {}, {}, 8, {0, 8, 8}},
        {"a chunk", 3, 6, 8, {3, 6, 3}},
        {"an end past the video's is the video's", 5, 100, 8, {5, 8, 3}},
        {"to the end", 6, {}, 8, {6, 8, 2}},
        {"from the start", {}, 2, 8, {0, 2, 2}},
        {"frames not counted: to the end, however many", {}, {}, {}, {0, {}, {}}},
        {"frames not counted: the chunk asked for", 2, 5, {}, {2, 5, 3}},
        // A variable rate, kept in time: the frames of the rate from the first frame's time to
        // the last one's end; a sequence keeps no times.
        {"a variable rate, every frame: 1.3 seconds at 10 a second", {}, {}, 8,
         {0, 8, 13, true, 0}, [](VideoJob*, Probe* p) { VariableRate(p); }},
        {"a variable rate, a chunk over the gap", 2, 6, 8, {2, 6, 9, true, 0.2},
         [](VideoJob*, Probe* p) { VariableRate(p); }, VideoFormat::kVp9},
        {"a variable rate, a chunk after the gap", 5, {}, 8, {5, 8, 3, true, 1.0},
         [](VideoJob*, Probe* p) { VariableRate(p); }},
        {"a variable rate into a sequence: the stored frames", {}, {}, 8, {0, 8, 8},
         [](VideoJob*, Probe* p) { VariableRate(p); }, VideoFormat::kPngSequence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoJob job = ClipJob();
        job.firstFrame = c.first;
        job.endFrame = c.end;
        Probe probe = ClipProbe();
        probe.frames = c.frames;
        // Runs after the row's own values are set, so that a case has the last word on both job
        // and probe.
        c.differs(&job, &probe);
        EXPECT_EQ(RangeToKey(job, probe, c.format), c.want);
    }
}

TEST(KeyhostArgs, RangeOutsideTheVideoIsRefused) {
    VideoJob job = ClipJob();
    Probe probe = ClipProbe();
    // The first frame number that does not exist, since eight frames are numbered 0 to 7.
    job.firstFrame = 8;
    try {
        RangeToKey(job, probe, VideoFormat::kProRes);
        ADD_FAILURE() << "a range past the end";
    } catch (const UsageError& e) {
        EXPECT_STREQ(e.what(), "--frames: the video has 8 frames (0 to 7), so none from 8");
    }
    // Zero means counted and none found, unlike nullopt. With the --frames bound cleared on the
    // next line, the fault lies in the file and not in an option, so a Failure naming the file is
    // expected where the range above gave a UsageError.
    probe.frames = 0;
    job.firstFrame = std::nullopt;
    try {
        RangeToKey(job, probe, VideoFormat::kProRes);
        ADD_FAILURE() << "a video without frames";
    } catch (const Failure& e) {
        EXPECT_STREQ(e.what(), "clip.mkv holds no frame");
    }
}

TEST(KeyhostArgs, Decoder) {
    // The expected lines are put together from pieces in the order of the filter chain: an
    // optional trim, the scale with its options, the conversion to bgra, an optional turn, then
    // the size check and the raw output. A case differs from the others only in the pieces it
    // adds.
    const std::string kScale = "scale=flags=accurate_rnd+full_chroma_int";
    const std::string kThreads = ":threads=0";  // the conversion on a thread per processor
    // Every frame of the probe's size, or the decoder stops.
    const std::string kRaw = ",crop@frame_size=w='if(eq(iw,64)*eq(ih,48),iw,0)':h=ih -f rawvideo "
                             "-pix_fmt bgra pipe:1";
    // -noautorotate keeps ffmpeg from turning the picture by itself, which would turn it twice
    // together with the transpose or flip written below. -fps_mode passthrough hands on each frame
    // as it comes, without repeating or dropping any to fit a rate. The piece ends in "-vf " so
    // that a case continues with its first filter.
    const std::string kClip = "ffmpeg -v error -nostdin -noautorotate -i file:clip.mkv -map 0:v:0 "
                              "-an -sn -dn -fps_mode passthrough -vf ";
    struct Case {
        const char* name;
        Differs differs;
        // Written out here instead of taken from RangeToKey, so the decoder is checked on its own.
        // A range marked as kept in time adds fps=10/1 after the trim, and -frames:v 13 ends the
        // output at the range's count.
        FrameRange range;
        std::string want;
    };
    // trim counts from 0 and leaves out its end frame: start_frame=2:end_frame=5 lets 2, 3 and 4
    // through, the 3 frames of the range. A range from 0 without an end needs no trim at all, and
    // one from 3 without an end gets only start_frame.
    const Case cases[] = {
        {"the stored frames of the first video stream, to BGRA with exact rounding", kAsTheClip,
         {0, {}, {}}, kClip + kScale + kThreads + ",format=bgra" + kRaw},
        {"a range is trimmed from the stored frames", kAsTheClip, {2, 5, 3},
         kClip + "trim=start_frame=2:end_frame=5," + kScale + kThreads + ",format=bgra" + kRaw},
        {"a range from the start", kAsTheClip, {0, 2, 2},
         kClip + "trim=start_frame=0:end_frame=2," + kScale + kThreads + ",format=bgra" + kRaw},
        {"a range to an end not known", kAsTheClip, {3, {}, {}},
         kClip + "trim=start_frame=3," + kScale + kThreads + ",format=bgra" + kRaw},
        {"interlaced 4:2:0 has its chroma interpolated within each field",
         [](VideoJob*, Probe* p) { p->fieldOrder = "tt"; }, {0, {}, {}},
         kClip + kScale + ":interl=1" + kThreads + ",format=bgra" + kRaw},
        {"so has interlaced NV12", [](VideoJob*, Probe* p) {
             // interl=1 takes both an interlaced field order and a 4:2:0 pixel format. In 4:2:0
             // one chroma row serves two rows of the picture, so neighbouring chroma rows belong
             // to different fields, and interpolating between them would mix two moments in time.
             // NV12 and P010 store their chroma differently from planar 4:2:0 but have just as few
             // rows of it.
             p->fieldOrder = "bb";
             p->pixelFormat = "nv12";
         },
         {0, {}, {}}, kClip + kScale + ":interl=1" + kThreads + ",format=bgra" + kRaw},
        {"and interlaced 10-bit P010", [](VideoJob*, Probe* p) {
             p->fieldOrder = "tb";
             p->pixelFormat = "p010le";
         },
         {0, {}, {}}, kClip + kScale + ":interl=1" + kThreads + ",format=bgra" + kRaw},
        {"interlaced 4:2:2 has a chroma row for every row", [](VideoJob*, Probe* p) {
             // The field order alone must not switch interl on: 4:2:2 halves the chroma only
             // across, so no rows have to be interpolated.
             p->fieldOrder = "tt";
             p->pixelFormat = "yuv422p10le";
         },
         {0, {}, {}}, kClip + kScale + kThreads + ",format=bgra" + kRaw},
        {"turned 90 degrees, transposed counterclockwise", [](VideoJob*, Probe* p) { p->turn = 90; },
         {0, {}, {}}, kClip + kScale + kThreads + ",format=bgra,transpose=cclock" + kRaw},
        {"turned 180 degrees, flipped both ways", [](VideoJob*, Probe* p) { p->turn = 180; },
         {0, {}, {}}, kClip + kScale + kThreads + ",format=bgra,hflip,vflip" + kRaw},
        {"turned 270 degrees, transposed clockwise", [](VideoJob*, Probe* p) { p->turn = 270; },
         {0, {}, {}}, kClip + kScale + kThreads + ",format=bgra,transpose=clock" + kRaw},
        {"VP9 with alpha is decoded by libvpx",
         [](VideoJob*, Probe* p) { p->alphaDecoder = "libvpx-vp9"; }, {0, {}, {}},
         "ffmpeg -v error -nostdin -noautorotate -c:v libvpx-vp9 -i file:clip.mkv -map 0:v:0 -an "
         "-sn -dn -fps_mode passthrough -vf " + kScale + kThreads + ",format=bgra" + kRaw},
        {"the ffmpeg given", [](VideoJob* j, Probe*) { j->ffmpeg = "/opt/ffmpeg/bin/ffmpeg"; },
         {0, {}, {}}, "/opt/ffmpeg/bin/" + kClip + kScale + kThreads + ",format=bgra" + kRaw},
        {"the size checked is the upright frame's",
         [](VideoJob*, Probe* p) {
             // The probe's width and height are those after the turn, and crop comes after
             // transpose, so the two can be compared. eq gives 1 or 0, so the product is 1 only
             // for a frame of 48 by 64, and w=iw then leaves it whole. For any other size the
             // width becomes 0, which crop does not accept.
             p->turn = 90;
             p->width = 48;
             p->height = 64;
         },
         {0, {}, {}},
         kClip + kScale + kThreads + ",format=bgra,transpose=cclock,crop@frame_size=w='if(eq(iw,48)*eq(ih,64)"
                          ",iw,0)':h=ih -f rawvideo -pix_fmt bgra pipe:1"},
        // A variable rate kept in time: the stored frames of the range to the rate, as many as
        // the range counts.
        {"a variable rate, retimed", [](VideoJob*, Probe* p) { VariableRate(p); },
         {0, 8, 13, true, 0},
         kClip + "trim=start_frame=0:end_frame=8,fps=10/1," + kScale + kThreads +
             ",format=bgra,crop@frame_size=w='if(eq(iw,64)*eq(ih,48),iw,0)':h=ih -frames:v 13 -f "
             "rawvideo -pix_fmt bgra pipe:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoJob job = ClipJob();
        Probe probe = ClipProbe();
        // Gets the job as well as the probe, because one case changes the ffmpeg to run.
        c.differs(&job, &probe);
        EXPECT_EQ(Joined(DecoderArgs(job, probe, c.range)), c.want);
    }
}

// The input as ffmpeg and ffprobe open it: a file, whatever its name looks like, unless ffmpeg is
// to open it itself.
TEST(KeyhostArgs, TheInputIsAFileWhateverItsName) {
    struct Case {
        const char* name;
        const char* in;
        const char* opened;
    };
    // The file: prefix makes ffmpeg take the rest as a path, so pipe:0 is not standard input,
    // concat: is not a list, and -report does not begin with a dash. A pattern with %05d and a
    // name with :// go through unchanged.
    const Case cases[] = {
        {"a plain name", "clip.mkv", "file:clip.mkv"},
        {"a name like an option", "-report", "file:-report"},
        {"a relative name like a protocol", "pipe:0", "file:pipe:0"},
        {"a relative name like a list of files", "concat:a.ts|b.ts", "file:concat:a.ts|b.ts"},
        {"a pattern is ffmpeg's to read", "frames/%05d.png", "frames/%05d.png"},
        {"so is a URL", "https://example.com/clip.mkv", "https://example.com/clip.mkv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoJob job = ClipJob();
        job.in = c.in;
        EXPECT_EQ(InputForFfmpeg(job), c.opened);
        const std::vector<std::string> decoder = DecoderArgs(job, ClipProbe(), {0, {}, {}});
        // The two lines below read elements 5 and 6, so a shorter vector has to end the test here.
        ASSERT_GE(decoder.size(), 7u);
        // The program, -v, error, -nostdin and -noautorotate come first, which puts -i at 5. This
        // holds because the clip names no alpha decoder: a -c:v and its value would stand before
        // -i and move it by two.
        EXPECT_EQ(decoder[5], "-i");
        EXPECT_EQ(decoder[6], c.opened);
        // ProbeArgs takes the name as it is to be opened, with any prefix already on it, so it
        // gets c.opened and not the job's name.
        const std::vector<std::string> question = ProbeArgs(job, ProbeQuestion::kVideo, c.opened);
        EXPECT_EQ(question.end()[-2], "-i") << "so that a name with a '-' is no option";
        EXPECT_EQ(question.back(), c.opened);
    }
}

// The expected lines follow one order: the raw frames as input 0, the source file as input 1 for
// its sound, the maps, a codec for each sound stream, the filters, the video codec, the field
// order, and the container with the output. Options before an -i belong to that input alone, so
// moving one changes what it applies to.
TEST(KeyhostArgs, Encoder) {
    // Raw video has no header, so the pixel format, size and rate must all stand before -i pipe:0.
    // The bgra here is what the decoder's arguments write.
    const std::string kFrames =
        "ffmpeg -v error -nostdin -f rawvideo -pix_fmt bgra -s 64x48 -framerate 10/1 -i pipe:0 ";
    // -ss and -t, where a case has them, come right before this piece and so cut the sound but not
    // the frames from the pipe.
    const std::string kSound = "-i file:clip.mkv -map 0:v -map 1:a ";
    // scale converts the pixels with the matrix, and setparams then marks the frames with it. The
    // two have to agree, or a player would undo the conversion with a different matrix. The
    // filters name the same matrix differently: bt601 in scale, smpte170m in setparams.
    const std::string kBt601 = "scale=out_color_matrix=bt601:out_range=tv:threads=0,format=yuva444p10le,"
                               "setparams=colorspace=smpte170m:range=tv";
    // The container is named with -f mov because the temporary name ends in .tmp, from which
    // ffmpeg can't tell the format.
    const std::string kProRes =
        " -c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le -alpha_bits 8 -q:v 1 -f mov -y "
        "file:out.tmp";
    // Unlike the ProRes piece, this one holds the filters as well and stops before -f, so that the
    // interlaced case can put -field_order in between.
    const std::string kVp9 = "scale=out_color_matrix=bt601:out_range=tv:threads=0,format=yuva420p,"
                             "setparams=colorspace=smpte170m:range=tv,setsar=1/1 -c:v libvpx-vp9 "
                             "-pix_fmt yuva420p -b:v 0 -crf 24 -deadline good -cpu-used 4 -row-mt 1 -auto-alt-ref 0";
    struct Case {
        const char* name;
        Differs differs;
        FrameRange range;
        VideoFormat format;
        std::string want;
        // The sentences EncoderArgs hands to its note function, in order. An empty list is a check
        // too: nothing may be said.
        std::vector<std::string> notes;
    };
    // The sound's length is the range's count over the rate: 8 frames at 10 a second give -t
    // 0.800000, and at 80/13 a second 8 * 13 / 80 gives 1.300000. Its start is the sound's lead
    // plus the time of the first frame: a lead of 0.5 and frame 2 at 10 a second give -ss
    // 0.700000. Without a count there is no -t, and the sound runs to its end.
    const Case cases[] = {
        {"ProRes 4444 with the sound copied", kAsTheClip, kEveryFrame, VideoFormat::kProRes,
         kFrames + "-t 0.800000 " + kSound + "-c:a:0 copy -vf " + kBt601 + ",setsar=1/1" + kProRes,
         {}},
        {"VP9 with PCM sound encoded as Opus", kAsTheClip, kEveryFrame, VideoFormat::kVp9,
         kFrames + "-t 0.800000 " + kSound + "-c:a:0 libopus -vf " + kVp9 +
             " -f webm -y file:out.tmp",
         {"pcm_s16le audio cannot go into this container unchanged; encoding it as Opus"}},
        {"a PNG sequence numbered from the first frame keyed, without sound", kAsTheClip,
         {3, 6, 3}, VideoFormat::kPngSequence,
         kFrames + "-vf setsar=1/1 -c:v png -pix_fmt rgba -pred paeth -compression_level 1 -start_number 3 -f image2 -y "
                   "file:out.tmp",
         {}},
        {"a chunk's sound starts at its first frame, after the sound before the video",
         [](VideoJob*, Probe* p) { p->soundLead = 0.5; }, {2, 5, 3}, VideoFormat::kProRes,
         kFrames + "-ss 0.700000 -t 0.300000 " + kSound + "-c:a:0 copy -vf " + kBt601 +
             ",setsar=1/1" + kProRes,
         {}},
        {"frames not counted: the sound to its end", kAsTheClip, {0, {}, {}},
         VideoFormat::kProRes,
         kFrames + kSound + "-c:a:0 copy -vf " + kBt601 + ",setsar=1/1" + kProRes, {}},
        {"a measured rate", [](VideoJob*, Probe* p) { p->rate = {80, 13}; }, kEveryFrame,
         VideoFormat::kProRes,
         "ffmpeg -v error -nostdin -f rawvideo -pix_fmt bgra -s 64x48 -framerate 80/13 -i "
         "pipe:0 -t 1.300000 " + kSound + "-c:a:0 copy -vf " + kBt601 + ",setsar=1/1" + kProRes,
         {}},
        {"no sound", [](VideoJob*, Probe* p) { p->audioCodecs.clear(); }, kEveryFrame,
         VideoFormat::kProRes, kFrames + "-vf " + kBt601 + ",setsar=1/1" + kProRes, {}},
        // A variable rate: the sound of the range's time, and a note of how it is keyed.
        {"a variable rate kept in time", [](VideoJob*, Probe* p) { VariableRate(p); },
         {0, 8, 13, true, 0}, VideoFormat::kProRes,
         kFrames + "-t 1.300000 " + kSound + "-c:a:0 copy -vf " + kBt601 + ",setsar=1/1" + kProRes,
         {"clip.mkv has a variable frame rate; keyed at a constant 10 frames a second, a frame "
          "repeated or left out where ffmpeg would, so that each is shown at its time"}},
        {"a chunk of a variable rate: its sound from its first frame's time",
         [](VideoJob*, Probe* p) {
             // The start is the lead of 0.5 plus the range's own start time of 0.2. The length
             // comes from the 9 frames at the constant rate, 0.9 seconds; the 4 stored frames
             // would give only 0.4 and cut the sound short.
             VariableRate(p);
             p->soundLead = 0.5;
         },
         {2, 6, 9, true, 0.2}, VideoFormat::kProRes,
         kFrames + "-ss 0.700000 -t 0.900000 " + kSound + "-c:a:0 copy -vf " + kBt601 +
             ",setsar=1/1" + kProRes,
         {"clip.mkv has a variable frame rate; keyed at a constant 10 frames a second, a frame "
          "repeated or left out where ffmpeg would, so that each is shown at its time"}},
        {"a variable rate into a sequence, which keeps no times",
         [](VideoJob*, Probe* p) { VariableRate(p); }, kEveryFrame, VideoFormat::kPngSequence,
         kFrames + "-vf setsar=1/1 -c:v png -pix_fmt rgba -pred paeth -compression_level 1 -start_number 0 -f image2 -y "
                   "file:out.tmp",
         {"clip.mkv has a variable frame rate; a sequence keeps no times: each of its files is "
          "one stored frame"}},
        // Streams beside the video and the sound.
        {"streams left out are said",
         [](VideoJob*, Probe* p) {
             // The kinds are given out of order and one of them twice, to show that the note
             // counts by kind and lists them in an order of its own: video, subtitle, data,
             // attachment. This note also comes before the one about the sound's codec.
             p->otherStreams = {"subtitle", "attachment", "subtitle", "video", "data"};
         },
         kEveryFrame, VideoFormat::kVp9,
         kFrames + "-t 0.800000 " + kSound + "-c:a:0 libopus -vf " + kVp9 +
             " -f webm -y file:out.tmp",
         {"clip.mkv: 1 more video stream, 2 subtitle streams, 1 data stream and 1 attachment "
          "left out; x.mov holds the first video stream and the sound",
          "pcm_s16le audio cannot go into this container unchanged; encoding it as Opus"}},
        {"a stream of a kind ffprobe may name later, in a silent video",
         [](VideoJob*, Probe* p) {
             // Without sound the source file is not opened as a second input, there are no maps,
             // and the note ends at the first video stream without naming the sound. A kind not
             // known by name is counted as other.
             p->audioCodecs.clear();
             p->otherStreams = {"subtitle", "unknown"};
         },
         kEveryFrame, VideoFormat::kProRes, kFrames + "-vf " + kBt601 + ",setsar=1/1" + kProRes,
         {"clip.mkv: 1 subtitle stream and 1 other stream left out; x.mov holds the first video "
          "stream"}},
        {"a sequence holds the pictures alone: nothing said",
         [](VideoJob*, Probe* p) { p->otherStreams = {"subtitle"}; }, kEveryFrame,
         VideoFormat::kPngSequence,
         kFrames + "-vf setsar=1/1 -c:v png -pix_fmt rgba -pred paeth -compression_level 1 -start_number 0 -f image2 -y "
                   "file:out.tmp",
         {}},
        // Colour.
        {"BT.709 converts with its matrix and names it, its primaries and transfer",
         [](VideoJob*, Probe* p) { p->matrix = p->primaries = p->transfer = "bt709"; },
         kEveryFrame, VideoFormat::kProRes,
         kFrames + "-t 0.800000 " + kSound +
             "-c:a:0 copy -vf scale=out_color_matrix=bt709:out_range=tv:threads=0,format=yuva444p10le,"
             "setparams=colorspace=bt709:range=tv:color_primaries=bt709:color_trc=bt709,"
             "setsar=1/1" + kProRes,
         {}},
        {"BT.470BG is the scale filter's bt470",
         [](VideoJob*, Probe* p) { p->matrix = "bt470bg"; }, kEveryFrame, VideoFormat::kProRes,
         kFrames + "-t 0.800000 " + kSound +
             "-c:a:0 copy -vf scale=out_color_matrix=bt470:out_range=tv:threads=0,format=yuva444p10le,"
             "setparams=colorspace=bt470bg:range=tv,setsar=1/1" + kProRes,
         {}},
        {"BT.2020 with a transfer keyhost does not pass on",
         [](VideoJob*, Probe* p) {
             // scale calls this matrix bt2020 while setparams keeps bt2020nc. The transfer
             // smpte428 is dropped without a note, so color_trc is missing while the primaries are
             // still written.
             p->matrix = "bt2020nc";
             p->primaries = "bt2020";
             p->transfer = "smpte428";
         },
         kEveryFrame, VideoFormat::kProRes,
         kFrames + "-t 0.800000 " + kSound +
             "-c:a:0 copy -vf scale=out_color_matrix=bt2020:out_range=tv:threads=0,format=yuva444p10le,"
             "setparams=colorspace=bt2020nc:range=tv:color_primaries=bt2020,setsar=1/1" + kProRes,
         {}},
        // Pixels and fields.
        {"wide pixels stay wide", [](VideoJob*, Probe* p) { p->pixelAspect = {3, 2}; },
         kEveryFrame, VideoFormat::kProRes,
         kFrames + "-t 0.800000 " + kSound + "-c:a:0 copy -vf " + kBt601 + ",setsar=3/2" + kProRes,
         {}},
        {"a sequence of pixels of no known shape has no filter",
         [](VideoJob*, Probe* p) { p->pixelAspect = {0, 1}; }, {0, {}, {}},
         VideoFormat::kPngSequence,
         kFrames + "-c:v png -pix_fmt rgba -pred paeth -compression_level 1 -start_number 0 -f image2 -y file:out.tmp", {}},
        {"ProRes codes the top field first, and QuickTime names the order",
         [](VideoJob*, Probe* p) { p->fieldOrder = "tt"; }, kEveryFrame, VideoFormat::kProRes,
         kFrames + "-t 0.800000 " + kSound + "-c:a:0 copy -vf setfield=tff," + kBt601 +
             ",setsar=1/1 -c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le -alpha_bits 8 -q:v 1 -flags +ildct "
             "-field_order tt -f mov -y file:out.tmp",
         {}},
        {"or the bottom field", [](VideoJob*, Probe* p) { p->fieldOrder = "bt"; }, kEveryFrame,
         VideoFormat::kProRes,
         kFrames + "-t 0.800000 " + kSound + "-c:a:0 copy -vf setfield=bff," + kBt601 +
             ",setsar=1/1 -c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le -alpha_bits 8 -q:v 1 -flags +ildct "
             "-field_order bt -f mov -y file:out.tmp",
         {}},
        {"VP9 only says that the video is interlaced",
         [](VideoJob*, Probe* p) {
             // Unlike ProRes, VP9 gets neither setfield nor +ildct, only -field_order. The Opus
             // sound is copied, which keeps the note about encoding out of this case.
             p->fieldOrder = "tt";
             p->audioCodecs = {"opus"};
         },
         kEveryFrame, VideoFormat::kVp9,
         kFrames + "-t 0.800000 " + kSound + "-c:a:0 copy -vf " + kVp9 +
             " -field_order tt -f webm -y file:out.tmp",
         {}},
        // Sound of other codecs.
        {"QuickTime takes AC3 as it is, and MP2 encoded as AAC",
         [](VideoJob*, Probe* p) { p->audioCodecs = {"ac3", "mp2"}; }, kEveryFrame,
         VideoFormat::kProRes,
         kFrames + "-t 0.800000 " + kSound + "-c:a:0 copy -c:a:1 aac -vf " + kBt601 +
             ",setsar=1/1" + kProRes,
         {"mp2 audio cannot go into this container unchanged; encoding it as AAC"}},
        {"nor the PCM of Blu-ray and DVD",
         [](VideoJob*, Probe* p) { p->audioCodecs = {"pcm_bluray", "pcm_dvd"}; }, kEveryFrame,
         VideoFormat::kProRes,
         kFrames + "-t 0.800000 " + kSound + "-c:a:0 aac -c:a:1 aac -vf " + kBt601 +
             ",setsar=1/1" + kProRes,
         {"pcm_bluray audio cannot go into this container unchanged; encoding it as AAC",
          "pcm_dvd audio cannot go into this container unchanged; encoding it as AAC"}},
        {"WebM takes Opus and Vorbis as they are",
         [](VideoJob*, Probe* p) { p->audioCodecs = {"opus", "vorbis"}; }, kEveryFrame,
         VideoFormat::kVp9,
         kFrames + "-t 0.800000 " + kSound + "-c:a:0 copy -c:a:1 copy -vf " + kVp9 +
             " -f webm -y file:out.tmp",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoJob job = ClipJob();
        Probe probe = ClipProbe();
        c.differs(&job, &probe);
        // A fresh list for each case, filled through note while EncoderArgs runs, so it can be
        // compared only after that call.
        std::vector<std::string> notes;
        const auto note = [&](const std::string& sentence) { notes.push_back(sentence); };
        // The range is the row's own, not one worked out by RangeToKey, and "out.tmp" stands in
        // the arguments where the job's x.mov does not.
        EXPECT_EQ(Joined(EncoderArgs(job, probe, c.range, c.format, "out.tmp", note)), c.want);
        EXPECT_EQ(notes, c.notes);
    }
}

// The output goes to a file: its temporary name may begin like a protocol too.
TEST(KeyhostArgs, TheOutputIsAFileWhateverItsName) {
    // The name begins like ffmpeg's pipe protocol. The prefix must go in front of the whole path
    // and leave %05d as it is, since ffmpeg fills in the frame number there.
    const std::vector<std::string> args =
        EncoderArgs(ClipJob(), ClipProbe(), kEveryFrame, VideoFormat::kPngSequence,
                    "pipe:1/.keyhost-sequence-AbCdEf/f%05d.png", [](const std::string&) {});
    // Makes sure that the second element from the end exists before it is read.
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args.end()[-2], "-y");
    EXPECT_EQ(args.back(), "file:pipe:1/.keyhost-sequence-AbCdEf/f%05d.png");
}

TEST(KeyhostArgs, FfprobesQuestions) {
    struct Case {
        const char* name;
        // A function and not a finished vector, so that one table can hold calls to both ProbeArgs
        // and FrameCountArgs, and a case can change the job first.
        std::function<std::vector<std::string>(const VideoJob&)> args;
        std::string want;
    };
    // Probe answers come as key=value lines, which tell several entries apart. The frame counts
    // ask for a single entry and add nokey=1, so that the bare number is printed. -count_packets
    // makes ffprobe read through the file without decoding it, and it is left out where nb_frames
    // is already stored in the QuickTime file.
    const Case cases[] = {
        {"the video stream, its packets counted",
         [](const VideoJob& j) { return ProbeArgs(j, ProbeQuestion::kVideo, "file:clip.mkv"); },
         "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
         "packet=pts_time,duration_time:stream=codec_name,pix_fmt,width,height,avg_frame_rate,"
         "r_frame_rate,nb_read_packets,start_time,color_space,color_primaries,color_transfer,"
         "sample_aspect_ratio,field_order:stream_side_data=displaymatrix "
         "-of default=noprint_wrappers=1 -i file:clip.mkv"},
        {"the alpha tag, asked on its own",
         [](const VideoJob& j) { return ProbeArgs(j, ProbeQuestion::kAlphaTag, "file:clip.mkv"); },
         "ffprobe -v error -select_streams v:0 -show_entries stream_tags=alpha_mode "
         "-of default=noprint_wrappers=1 -i file:clip.mkv"},
        {"every stream's kind and codec, and the file's start",
         [](const VideoJob& j) { return ProbeArgs(j, ProbeQuestion::kStreams, "file:clip.mkv"); },
         "ffprobe -v error -show_entries stream=index,codec_name,codec_type:format=start_time "
         "-of default=noprint_wrappers=1 -i file:clip.mkv"},
        {"the frames of a finished QuickTime file, from its index, nothing decoded",
         [](const VideoJob& j) { return FrameCountArgs(j, VideoFormat::kProRes, "file:tmp.mov"); },
         "ffprobe -v error -nofind_stream_info -select_streams v:0 -show_entries stream=nb_frames "
         "-of default=noprint_wrappers=1:nokey=1 -i file:tmp.mov"},
        {"the packets of a finished WebM file, counted",
         [](const VideoJob& j) { return FrameCountArgs(j, VideoFormat::kVp9, "file:tmp.webm"); },
         "ffprobe -v error -nofind_stream_info -select_streams v:0 -count_packets "
         "-show_entries stream=nb_read_packets "
         "-of default=noprint_wrappers=1:nokey=1 -i file:tmp.webm"},
        {"the ffprobe given",
         [](VideoJob j) {
             // The job is taken by value here, so the path is changed only in this case's copy.
             j.ffprobe = "/opt/bin/ffprobe";
             return ProbeArgs(j, ProbeQuestion::kAlphaTag, "file:clip.mkv");
         },
         "/opt/bin/ffprobe -v error -select_streams v:0 -show_entries stream_tags=alpha_mode "
         "-of default=noprint_wrappers=1 -i file:clip.mkv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Joined(c.args(ClipJob())), c.want);
    }
}

}  // namespace
}  // namespace keyhost::testing
