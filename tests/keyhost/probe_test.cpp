// ffprobe's answers read into keyhost video's probe, without ffprobe: each case gives the answers
// ffprobe gives for a stream like it (the clip of the end-to-end tests unless it says otherwise)
// and says how its probe differs from the clip's, which questions were asked, and what note was
// said.
#include "tools/keyhost/probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/keyhost/clip_probe.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/image.h"

namespace keyhost {

// GoogleTest calls this to show a probe when a comparison fails, and finds it by
// argument-dependent lookup. It must therefore stay in the namespace of Probe itself and not move
// into the testing one. An unknown frame count is printed as "?", which keeps it apart from a
// count of 0.
void PrintTo(const Probe& p, std::ostream* os) {
    *os << p.width << "x" << p.height << " " << p.codec << " " << p.pixelFormat << " alpha '"
        << p.alphaDecoder << "' rate " << p.rate.Text() << " frames "
        << (p.frames ? std::to_string(*p.frames) : "?") << " audio";
    for (const std::string& codec : p.audioCodecs) *os << " " << codec;
    *os << " lead " << p.soundLead << " colour " << p.matrix << "/" << p.primaries << "/"
        << p.transfer << " aspect " << p.pixelAspect.Text() << " fields '" << p.fieldOrder
        << "' turn " << p.turn << " timing";
    for (const FrameSpan& span : p.variableTiming) *os << " " << span.from << "-" << span.to;
    *os << " other";
    for (const std::string& kind : p.otherStreams) *os << " " << kind;
}

}  // namespace keyhost

namespace keyhost::testing {
namespace {

// ffprobe's lines for packets at these times, each lasting duration ("N/A": not stored).
std::string Packets(const std::vector<double>& times, const char* duration = "0.100000") {
    // The times are rounded to the microsecond as they are written, so 1/30 becomes 0.033333. The
    // duration is pasted in as text, which lets "N/A" through where a number would stand.
    std::string lines;
    for (double t : times) {
        char line[64];
        // A line pair such as the one for 0.033333 takes 41 characters. A much longer duration
        // text would be cut at 63 and lose its newline, running into the next packet.
        std::snprintf(line, sizeof line, "pts_time=%.6f\nduration_time=%s\n", t, duration);
        lines += line;
    }
    return lines;
}

std::vector<double> Evenly(int count, double gap) {
    std::vector<double> times;
    // Each time is multiplied out rather than added to the one before, so rounding errors do not
    // pile up along the row.
    for (int i = 0; i < count; ++i) times.push_back(i * gap);
    return times;
}

// A display matrix as ffprobe prints it: a b c d in 16.16, the third column as a player's.
std::string DisplayMatrix(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    // The fixed text and three rows of three numbers, each padded to 12 places, come to 163
    // characters. Numbers of more than 12 digits widen their row but still leave room to spare.
    char rows[256];
    // The rows are (a b 0), (c d 0) and (0 0 1), the last 1 being 1 << 30 because the third column
    // is in 2.30 and not in 16.16. The casts are there because %lld takes a long long, which
    // std::int64_t need not be.
    std::snprintf(rows, sizeof rows,
                  "displaymatrix=\n00000000: %12lld %12lld %12d\n00000001: %12lld %12lld %12d\n"
                  "00000002: %12d %12d %12d\n\n",
                  static_cast<long long>(a), static_cast<long long>(b), 0,
                  static_cast<long long>(c), static_cast<long long>(d), 0, 0, 0, 1 << 30);
    return rows;
}

// Turns that are not by a quarter are given as ratios to this. With it on the diagonal, 1000
// beside it is a turn of about 0.87 degrees, taken as upright, and 1100 one of about 0.96, which
// is told as 1 degree. 46341 is this times the cosine of 45 degrees.
constexpr std::int64_t kOne = 65536;  // 1 in 16.16

// The first video stream as ffprobe describes it, in its order: packets, then the stream's
// fields, then its side data.
struct Stream {
    // The defaults are the clip's and agree with one another: 8 packets of 0.1 seconds, 10 frames
    // a second, a count of 8. Nothing derives one from the other, so a case that changes the
    // packets has to set the rates and the count itself where they should follow. The fields are
    // text so that a case can give "N/A" or "0/0". Cases name them with designated initializers,
    // which must keep the order of declaration, so moving a field here can stop the cases from
    // compiling.
    std::string packets = Packets(Evenly(8, 0.1));
    std::string codec = "ffv1";
    std::string width = "64", height = "48";
    std::string aspect = "1:1";
    std::string pixelFormat = "yuv420p";
    std::string space = "unknown", transfer = "unknown", primaries = "unknown";
    std::string fieldOrder = "progressive";
    std::string real = "10/1", average = "10/1";
    std::string start = "0.000000";
    std::string packetCount = "8";
    // Added word for word after the last field, so it has to bring its own newlines; empty means a
    // stream without side data.
    std::string sideData = "";
};

// The packets come first with nothing put between them and codec_name, so their text must end in a
// newline or be empty. Otherwise the first field would be joined to the last duration.
std::string Answer(const Stream& s) {
    return s.packets + "codec_name=" + s.codec + "\nwidth=" + s.width + "\nheight=" + s.height +
           "\nsample_aspect_ratio=" + s.aspect + "\npix_fmt=" + s.pixelFormat +
           "\ncolor_space=" + s.space + "\ncolor_transfer=" + s.transfer +
           "\ncolor_primaries=" + s.primaries + "\nfield_order=" + s.fieldOrder +
           "\nr_frame_rate=" + s.real + "\navg_frame_rate=" + s.average + "\nstart_time=" +
           s.start + "\nnb_read_packets=" + s.packetCount + "\n" + s.sideData;
}

// ffprobe's lines for a stream of the answer about every stream.
std::string StreamLines(int index, const std::string& codec, const std::string& type) {
    // The index is what tells a stream repeated in the answer from a new one. The case with a
    // program lists indices 2, 1, 0, 1, 2, 0 and expects two audio codecs, ac3 (1) before mp2 (2),
    // whatever the order of the lines.
    return "index=" + std::to_string(index) + "\ncodec_name=" + codec + "\ncodec_type=" + type +
           "\n";
}

// This has to be defined before kClipStreams, which is built from it: constants of one source file
// are initialised from top to bottom.
const std::string kClipVideoStream = StreamLines(0, "ffv1", "video");
// The start_time after the streams is the whole file's, while the video's own start is in the
// other answer. The lead of the sound is the difference: a video starting at 0.5 in a file
// starting at 0 gives 0.5, and two starts of 1.4 give none.
const std::string kClipStreams =
    kClipVideoStream + StreamLines(1, "pcm_s16le", "audio") + "start_time=0.000000\n";

// The spans of frames at these times (from 0) as ffprobe gives them, to the microsecond, each
// lasting duration.
std::vector<FrameSpan> Spans(const std::vector<double>& times, double duration) {
    // The times go through the same "%.6f" text as in Packets, so the expected starts carry the
    // rounding of the answer they are compared with.
    std::vector<FrameSpan> spans;
    for (double t : times) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", t);
        // The end is counted from the rounded start: for the second frame at 30 a second that is
        // 0.033333 + 0.033333 = 0.066666, not 0.066667.
        spans.push_back({std::atof(text), std::atof(text) + duration});
    }
    return spans;
}

// Frames at 30 a second for a second, then at 15 for one more.
std::vector<double> Thirty() { return Evenly(30, 1.0 / 30); }
// Starts at 1, where the last frame of Thirty ends (29/30 + 1/30), so the two halves join without
// a gap. Together they are 45 frames in 2 seconds.
std::vector<double> ThenFifteen() {
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) times.push_back(1 + i / 15.0);
    return times;
}

// The first list is taken by value and extended, so the caller's own is left as it was. The order
// is kept and nothing is sorted, so the earlier spans must come first.
template <typename T>
std::vector<T> Joined(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Frames at 30 a second, one of them missing (the eleventh).
std::vector<double> OneDropped() {
    // Index 10 is the frame at 0.333333. Without it 29 frames remain, and the gap from 0.3 to
    // 0.366667 is twice the others.
    std::vector<double> times = Evenly(30, 1.0 / 30);
    times.erase(times.begin() + 10);
    return times;
}

using Q = ProbeQuestion;
// The order counts: the questions asked are compared as lists, and the alpha tag is expected
// between the video and the streams.
const std::vector<ProbeQuestion> kVideoAndAudio = {Q::kVideo, Q::kStreams};
const std::vector<ProbeQuestion> kEveryQuestion = {Q::kVideo, Q::kAlphaTag, Q::kStreams};

// What ReadProbe made of a case's answers.
struct Read {
    Probe probe;
    // In the order they were asked, repeats included, so a question asked twice shows up as a
    // difference.
    std::vector<ProbeQuestion> asked;
    std::vector<std::string> notes;
};

// ReadProbe gets its answers through a callback, so no process is run: the callback hands out
// prepared text and keeps a record of each question.
Read ReadAnswers(const Stream& video, const std::string& tags, const std::string& audio,
                 std::int64_t maxPixels = kDefaultMaxPixels) {
    Read read;
    const auto ask = [&](ProbeQuestion q) {
        read.asked.push_back(q);
        // A question that is neither about the video nor about the alpha tag gets the answer about
        // the streams. The lambda returns a string by value, so the answer does not depend on the
        // life of these arguments.
        return q == Q::kVideo ? Answer(video) : q == Q::kAlphaTag ? tags : audio;
    };
    const auto note = [&](const std::string& sentence) { read.notes.push_back(sentence); };
    read.probe = ReadProbe(ask, note, "in.mkv", maxPixels);
    return read;
}

// Each case starts from the clip on both sides: the answers are the clip's except for what the
// case sets, and the expected probe is ClipProbe() changed by differs. The defaults of Stream,
// kClipStreams and ClipProbe() must therefore be changed together, or nearly every case fails.
TEST(KeyhostProbe, AnswersBecomeTheProbe) {
    struct Case {
        const char* name;
        Stream video;
        std::string tags = "";  // the answer about the alpha tag
        std::string audio = kClipStreams;
        // This has no default and is called for each case, so a case whose probe equals the clip's
        // still needs an empty lambda. An empty std::function would throw std::bad_function_call.
        std::function<void(Probe*)> differs;  // how the probe differs from the clip's
        std::vector<ProbeQuestion> asked = kVideoAndAudio;
        std::string note = "";  // said after the input's name
    };
    // A std::string and not a literal, so that the cases can join it to their own text with +.
    const std::string kAsStored = "; its frames are keyed and written as they are stored";
    // Some of the rate cases rest on arithmetic. The jittered gaps run from 0.08 to 0.11, a ratio
    // of 1.375, under one and a half. Eight packets 0.2 apart cover 1.6 seconds, so the rate is 5.
    // Eight packets 0.1009 apart cover 0.8063 seconds, about 9.92 a second, near enough to keep
    // the average of 10. Sixteen packets in 0.8 seconds would make 20, but the rate stays at the
    // average of 10.
    const Case cases[] = {
        {.name = "the clip", .video = {}, .differs = [](Probe*) {}},
        {.name = "colour tags are ffprobe's names",
         .video = {.space = "bt709", .transfer = "smpte2084", .primaries = "bt2020"},
         .differs =
             [](Probe* p) {
                 p->matrix = "bt709";
                 p->transfer = "smpte2084";
                 p->primaries = "bt2020";
             }},
        {.name = "pixels three wide for two high", .video = {.aspect = "3:2"},
         .differs = [](Probe* p) { p->pixelAspect = {3, 2}; }},
        {.name = "an unknown aspect ratio (0:1) is no valid ratio", .video = {.aspect = "0:1"},
         .differs = [](Probe* p) { p->pixelAspect = {0, 1}; }},
        {.name = "interlaced, top field first", .video = {.fieldOrder = "tt"},
         .differs = [](Probe* p) { p->fieldOrder = "tt"; }},
        {.name = "a field order ffprobe does not know is progressive",
         .video = {.fieldOrder = "unknown"}, .differs = [](Probe*) {}},
        // Rates.
        {.name = "without an average the real rate", .video = {.real = "25/1", .average = "0/0",
                                                               .packetCount = "N/A"},
         .differs =
             [](Probe* p) {
                 p->rate = {25, 1};
                 // A packet count of "N/A" leaves the number of frames unknown; it is neither 0
                 // nor counted from the packet lines, of which this answer has eight.
                 p->frames = std::nullopt;
             }},
        {.name = "with neither rate 25 a second",
         .video = {.packets = "", .real = "0/0", .average = "0/0", .packetCount = "N/A"},
         .differs =
             [](Probe* p) {
                 // The packets are left out too, so there are no times to work a rate out from and
                 // only the fixed one remains.
                 p->rate = {25, 1};
                 p->frames = std::nullopt;
             }},
        // The variable rate clip of the end-to-end tests: half a second without frames after
        // the fourth, 8 frames in 1.3 seconds, where Matroska's average says 10 a second.
        {.name = "a variable rate: the real rate, and when each frame is shown",
         .video = {.packets = Packets({0, 0.1, 0.2, 0.3, 0.9, 1.0, 1.1, 1.2})},
         .differs =
             [](Probe* p) {
                 // The rate is not 8 frames / 1.3 seconds, about 6.2 a second. The gap from 0.3 to
                 // 0.9 is six times the others, which makes the timing variable, and the spans
                 // then carry the time of each frame.
                 p->rate = {10, 1};
                 p->variableTiming = Spans({0, 0.1, 0.2, 0.3, 0.9, 1.0, 1.1, 1.2}, 0.1);
             }},
        {.name = "frames without durations last the usual gap",
         .video = {.packets = Packets({0, 0.1, 0.2, 0.3, 0.9, 1.0, 1.1, 1.2}, "N/A")},
         .differs =
             [](Probe* p) {
                 p->rate = {10, 1};
                 // The usual gap is not the mean one, which would be 1.2 / 7, about 0.17. The
                 // frame at 0.3 ends at 0.4 and is not stretched to the next one at 0.9.
                 p->variableTiming = Spans({0, 0.1, 0.2, 0.3, 0.9, 1.0, 1.1, 1.2}, 0.1);
             }},
        {.name = "packets stored out of the order they are shown in",
         .video = {.packets = Packets({0, 0.3, 0.1, 0.2, 0.9, 1.2, 1.0, 1.1})},
         .differs =
             [](Probe* p) {
                 p->rate = {10, 1};
                 // The spans are in the order of their times, although the packet at 1.2 is stored
                 // before those at 1.0 and 1.1.
                 p->variableTiming = Spans({0, 0.1, 0.2, 0.3, 0.9, 1.0, 1.1, 1.2}, 0.1);
             }},
        {.name = "30 a second, then 15: keyed at 30",
         .video = {.packets = Packets(Thirty(), "0.033333") + Packets(ThenFifteen(), "0.066667"),
                   .real = "30/1",
                   .average = "30/1",
                   .packetCount = "45"},
         .differs =
             [](Probe* p) {
                 // Measured over the 2 seconds, 45 frames would make 22.5 a second, a rate at
                 // which neither half plays. Each span keeps the duration of its own half.
                 p->rate = {30, 1};
                 p->frames = 45;
                 p->variableTiming =
                     Joined(Spans(Thirty(), 0.033333), Spans(ThenFifteen(), 0.066667));
             }},
        {.name = "a real rate of fields, a frame dropped: keyed at the frames' rate",
         .video = {.packets = Packets(OneDropped(), "0.033333"),
                   .real = "60/1",
                   .average = "30/1",
                   .packetCount = "29"},
         .differs =
             [](Probe* p) {
                 // Neither the 60 given as the real rate nor the 29 frames counted in the second
                 // becomes the rate. The one double gap, from 0.3 to 0.366667, is enough to make
                 // the timing variable.
                 p->rate = {30, 1};
                 p->frames = 29;
                 p->variableTiming = Spans(OneDropped(), 0.033333);
             }},
        {.name = "a real rate that is a timebase's: keyed at the average",
         .video = {.packets = Packets(OneDropped(), "0.033333"),
                   .real = "1000/1",
                   .average = "30/1",
                   .packetCount = "29"},
         .differs =
             [](Probe* p) {
                 p->rate = {30, 1};
                 p->frames = 29;
                 p->variableTiming = Spans(OneDropped(), 0.033333);
             }},
        {.name = "gaps within a half of one another are jitter, a constant rate",
         .video = {.packets = Packets({0, 0.11, 0.19, 0.3, 0.41, 0.49, 0.6, 0.7})},
         .differs = [](Probe*) {}},
        {.name = "a constant rate below the average said plays over the time the packets cover",
         .video = {.packets = Packets(Evenly(8, 0.2), "0.200000")},
         .differs = [](Probe* p) { p->rate = {5, 1}; }},
        {.name = "packets without durations last the mean gap between them",
         .video = {.packets = Packets(Evenly(8, 0.2), "N/A")},
         .differs = [](Probe* p) { p->rate = {5, 1}; }},
        {.name = "a rate within 1 % of the average is the average",
         .video = {.packets = Packets(Evenly(8, 0.1009))}, .differs = [](Probe*) {}},
        {.name = "more packets than frames do not raise the rate",
         .video = {.packets = Packets(Evenly(16, 0.05), "0.050000"), .packetCount = "16"},
         .differs = [](Probe* p) { p->frames = 16; }},
        // Alpha.
        {.name = "VP9 tagged with alpha is decoded by libvpx",
         .video = {.codec = "vp9", .pixelFormat = "yuv420p"}, .tags = "TAG:alpha_mode=1\n",
         .differs =
             [](Probe* p) {
                 p->codec = "vp9";
                 // The pixel format is yuv420p with or without alpha, so in these answers the tag
                 // is the only sign of it.
                 p->alphaDecoder = "libvpx-vp9";
             },
         .asked = kEveryQuestion},
        {.name = "the tag as ffmpeg copies it, on VP8", .video = {.codec = "vp8"},
         .tags = "TAG:ALPHA_MODE=1\n",
         .differs =
             [](Probe* p) {
                 // The key is matched in capitals as well, and VP8 gets a decoder of another name
                 // than VP9.
                 p->codec = "vp8";
                 p->alphaDecoder = "libvpx";
             },
         .asked = kEveryQuestion},
        {.name = "VP9 without the tag is decoded as usual", .video = {.codec = "vp9"},
         .tags = "TAG:alpha_mode=0\n", .differs = [](Probe* p) { p->codec = "vp9"; },
         .asked = kEveryQuestion},
        {.name = "the tags' text passes for no field of the stream", .video = {.codec = "vp9"},
         .tags = "TAG:alpha_mode=1\nwidth=16\nheight=16\n",
         .differs =
             [](Probe* p) {
                 // The size is expected to stay 64x48: the width and height lines in the answer
                 // about the tag must not be read as the stream's.
                 p->codec = "vp9";
                 p->alphaDecoder = "libvpx-vp9";
             },
         .asked = kEveryQuestion},
        {.name = "other codecs are not asked for the tag", .video = {}, .tags = "TAG:alpha_mode=1\n",
         .differs = [](Probe*) {}},
        // Turns: the probe is of the upright frame.
        {.name = "a display matrix that does not turn",
         .video = {.sideData = DisplayMatrix(kOne, 0, 0, kOne)}, .differs = [](Probe*) {}},
        {.name = "turned 90 degrees, the frame stands upright",
         .video = {.aspect = "3:2", .sideData = DisplayMatrix(0, -kOne, kOne, 0)},
         .differs =
             [](Probe* p) {
                 // A quarter turn swaps the sides, 64x48 to 48x64, and turns the pixel shape over
                 // with them, 3:2 to 2:3.
                 p->width = 48;
                 p->height = 64;
                 p->pixelAspect = {2, 3};
                 p->turn = 90;
             }},
        {.name = "turned 270 degrees", .video = {.sideData = DisplayMatrix(0, kOne, -kOne, 0)},
         .differs =
             [](Probe* p) {
                 // The signs of the two values off the diagonal are what tell 270 from 90. The
                 // square pixels stay 1:1 when turned over, so no aspect is set here.
                 p->width = 48;
                 p->height = 64;
                 p->turn = 270;
             }},
        {.name = "turned upside down, the bottom field comes first",
         .video = {.fieldOrder = "tb", .sideData = DisplayMatrix(-kOne, 0, 0, -kOne)},
         .differs =
             [](Probe* p) {
                 // A half turn keeps the size and the pixel shape but reverses the rows, so each
                 // field changes places with the other and "tb" is expected as "bt".
                 p->fieldOrder = "bt";
                 p->turn = 180;
             }},
        {.name = "within a degree of upright is upright",
         .video = {.sideData = DisplayMatrix(kOne, -1000, 1000, kOne)}, .differs = [](Probe*) {}},
        {.name = "a degree off upright is a turn, left as stored",
         .video = {.sideData = DisplayMatrix(kOne, -1100, 1100, kOne)}, .differs = [](Probe*) {},
         .note = " is shown turned 1 degrees counterclockwise, not a quarter turn" + kAsStored},
        {.name = "a matrix of zeros is ignored", .video = {.sideData = DisplayMatrix(0, 0, 0, 0)},
         .differs = [](Probe*) {}},
        {.name = "a row that does not fit 32 bits leaves the matrix out",
         .video = {.sideData = "displaymatrix=\n00000000: 4294967296 0 0\n00000001: 65536 0 0\n"
                               "00000002: 0 0 1073741824\n"},
         .differs = [](Probe*) {}},
        {.name = "mirrored, left as stored", .video = {.sideData = DisplayMatrix(-kOne, 0, 0, kOne)},
         .differs = [](Probe*) {}, .note = " is shown mirrored" + kAsStored},
        {.name = "skewed, left as stored",
         .video = {.sideData = DisplayMatrix(kOne, 0, kOne / 2, kOne)}, .differs = [](Probe*) {},
         .note = " is shown skewed or squashed" + kAsStored},
        {.name = "turned 45 degrees, left as stored",
         .video = {.sideData = DisplayMatrix(46341, -46341, 46341, 46341)},
         .differs = [](Probe*) {},
         .note = " is shown turned 45 degrees counterclockwise, not a quarter turn" + kAsStored},
        // Sound.
        {.name = "streams listed again inside a program count once, by their indices",
         .video = {.start = "1.400000"},
         .audio = StreamLines(2, "mp2", "audio") + StreamLines(1, "ac3", "audio") +
                  StreamLines(0, "ffv1", "video") + StreamLines(1, "ac3", "audio") +
                  StreamLines(2, "mp2", "audio") + StreamLines(0, "ffv1", "video") +
                  "start_time=1.400000\n",
         .differs = [](Probe* p) { p->audioCodecs = {"ac3", "mp2"}; }},
        {.name = "sound before the video's start is its lead", .video = {.start = "0.500000"},
         .differs = [](Probe* p) { p->soundLead = 0.5; }},
        {.name = "no lead when the file's start is not known", .video = {.start = "0.500000"},
         .audio = kClipVideoStream + StreamLines(1, "pcm_s16le", "audio") + "start_time=N/A\n",
         .differs = [](Probe*) {}},
        {.name = "no lead when the video's start is not known", .video = {.start = "N/A"},
         .audio = kClipVideoStream + StreamLines(1, "pcm_s16le", "audio") +
                  "start_time=0.200000\n",
         .differs = [](Probe*) {}},
        {.name = "a silent video", .video = {}, .audio = kClipVideoStream + "start_time=0.000000\n",
         .differs = [](Probe* p) { p->audioCodecs.clear(); }},
        // Streams beside the first video stream and the sound.
        {.name = "subtitles, attachments, data and more video, in the order of their indices",
         .video = {},
         .audio = StreamLines(5, "ttf", "attachment") + kClipVideoStream +
                  StreamLines(1, "pcm_s16le", "audio") + StreamLines(2, "subrip", "subtitle") +
                  StreamLines(3, "bin_data", "data") + StreamLines(4, "png", "video") +
                  "start_time=0.000000\n",
         .differs =
             [](Probe* p) { p->otherStreams = {"subtitle", "data", "video", "attachment"}; }},
        {.name = "the first video stream is the one of the lowest index",
         .video = {},
         .audio = StreamLines(3, "ffv1", "video") + kClipStreams,
         .differs = [](Probe* p) { p->otherStreams = {"video"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = ReadAnswers(c.video, c.tags, c.audio);
        // Made anew for each case, so that what one case changes does not reach the next.
        Probe want = ClipProbe();
        c.differs(&want);
        // The whole probe is compared, so a field that changes without the case saying so fails as
        // well.
        EXPECT_EQ(read.probe, want);
        // This also shows what was not asked: for ffv1 the alpha tag must be missing from the list
        // even though the case has an answer ready for it.
        EXPECT_EQ(read.asked, c.asked);
        // A case expects one note or none, and an empty text means that nothing at all may be
        // said.
        const std::vector<std::string> notes =
            c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{"in.mkv" + c.note};
        EXPECT_EQ(read.notes, notes);
    }
}

// Each of these answers must end in a Failure with exactly the given sentence, and before a second
// question is asked.
TEST(KeyhostProbe, VideoThatCannotBeKeyedIsAFailure) {
    struct Case {
        const char* name;
        // The raw text rather than a Stream, so that a case can also give an answer without any
        // stream fields.
        std::string video;  // the answer about the video stream
        std::int64_t maxPixels;
        std::string refused;  // the failure's sentence
    };
    // The limits are tried one at a time. 32768 x 2 is 65536 pixels, well below the 1 << 20
    // allowed, so only the length of the side can refuse it. The clip's 64 x 48 is 3072 pixels,
    // one more than the 3071 allowed.
    const Case cases[] = {
        {"no video stream", "", kDefaultMaxPixels, "in.mkv holds no video stream"},
        {"packets alone", Packets(Evenly(3, 0.1)), kDefaultMaxPixels,
         "in.mkv holds no video stream"},
        {"a stream without a size", Answer({.width = "0", .height = "0"}), kDefaultMaxPixels,
         "in.mkv holds no video stream"},
        {"wider than the module counts", Answer({.width = "32768", .height = "2"}), 1 << 20,
         "in.mkv: frames larger than 32767 pixels on a side cannot be keyed"},
        {"more pixels than --max-pixels", Answer({}), 64 * 48 - 1,
         "in.mkv: frames of 64x48 pixels, more than the limit of 3071 (--max-pixels)"},
        {"interlaced and turned a quarter",
         Answer({.fieldOrder = "bb", .sideData = DisplayMatrix(0, -kOne, kOne, 0)}),
         kDefaultMaxPixels,
         "in.mkv: interlaced video shown turned by 90 degrees cannot be keyed upright; "
         "deinterlace it first (ffmpeg's yadif)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ProbeQuestion> asked;
        const auto ask = [&](ProbeQuestion q) {
            asked.push_back(q);
            // Any later question would get a sound answer, so reading on too far shows in the list
            // of questions and not as some other failure.
            return q == Q::kVideo ? c.video : kClipStreams;
        };
        try {
            ReadProbe(ask, [](const std::string&) {}, "in.mkv", c.maxPixels);
            // Reached only when ReadProbe returns. An exception of a type other than Failure is
            // not caught here and ends the whole test, with the later cases not run.
            ADD_FAILURE() << "read, not refused";
        } catch (const Failure& e) {
            // One side is a std::string, so the texts are compared and not the pointers.
            EXPECT_EQ(e.what(), c.refused);
        }
        EXPECT_EQ(asked, std::vector<ProbeQuestion>{Q::kVideo}) << "refused before the sound";
    }
}

}  // namespace
}  // namespace keyhost::testing
