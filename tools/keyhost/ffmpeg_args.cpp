#include "tools/keyhost/ffmpeg_args.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "tools/keyhost/encoder_settings.h"
#include "tools/keyhost/errors.h"

namespace keyhost {
namespace {

// The conversions between the video's YUV and the frames' BGRA on a thread per processor, in
// slices of rows that give the bytes of one thread: on one, the conversion is the slowest stage
// of the decoder and of the encoder (docs/video-speed.md).
constexpr const char* kScaleThreads = ":threads=0";

// ffprobe with the question's arguments on file, each of its answers "key=value" on a line.
std::vector<std::string> AskingOf(const VideoJob& job, std::vector<std::string> question,
                                  const std::string& file) {
    question.insert(question.begin(), {job.ffprobe, "-v", "error"});
    // After -i, a pattern that begins with '-' is not taken for an option either.
    question.insert(question.end(), {"-i", file});
    return question;
}

// Whether a QuickTime file takes audio of this codec unchanged. Of PCM not the planar kinds, nor
// Blu-ray's or DVD's, which it refuses or (Blu-ray's) stores unreadable.
bool MovTakes(std::string_view codec) {
    static constexpr std::string_view kCodecs[] = {
        "aac",       "mp3",       "alac",      "ac3",       "pcm_s16le", "pcm_s16be",
        "pcm_s24le", "pcm_s24be", "pcm_s32le", "pcm_s32be", "pcm_f32le", "pcm_f32be",
        "pcm_f64le", "pcm_f64be", "pcm_s8",    "pcm_u8",    "pcm_alaw",  "pcm_mulaw"};
    return std::find(std::begin(kCodecs), std::end(kCodecs), codec) != std::end(kCodecs);
}

// Whether an MP4 file takes audio of this codec unchanged (of what players read in it).
bool Mp4Takes(std::string_view codec) {
    return codec == "aac" || codec == "mp3" || codec == "ac3" || codec == "eac3" ||
           codec == "alac";
}

// Whether a Matroska file takes audio of this codec unchanged (all but the PCM of discs).
bool MatroskaTakes(std::string_view codec) {
    return codec != "pcm_bluray" && codec != "pcm_dvd";
}

// What to do with each of the input's audio streams in the chosen container: copy it, or (where
// the container does not take its codec) encode it with the container's usual codec.
std::vector<std::string> AudioArgs(const Probe& probe, VideoFormat format, const SayNote& note) {
    if (probe.audioCodecs.empty() || format == VideoFormat::kPngSequence) return {};
    const bool webm = format == VideoFormat::kVp9;
    const char* encoder = webm ? "libopus" : "aac";
    std::vector<std::string> args = {"-map", "1:a"};
    for (std::size_t i = 0; i < probe.audioCodecs.size(); ++i) {
        const std::string& codec = probe.audioCodecs[i];
        const bool copy = webm                                  ? codec == "opus" || codec == "vorbis"
                          : format == VideoFormat::kH264        ? Mp4Takes(codec)
                          : format == VideoFormat::kH264Matroska ? MatroskaTakes(codec)
                                                                 : MovTakes(codec);
        if (!copy)
            note(codec + " audio cannot go into this container unchanged; encoding it as " +
                 (webm ? "Opus" : "AAC"));
        args.insert(args.end(), {"-c:a:" + std::to_string(i), copy ? "copy" : encoder});
    }
    return args;
}

// The conversion of the keyed frames to the output's YUV, and the tags that say how it was made.
// The matrix is the input's where ffmpeg converts with it, so that the pixels the key leaves
// alone keep their values, and otherwise BT.601, which the decoder took for an input without a
// tag. The output names its matrix: without a tag a player guesses, and most take BT.709 for
// high-definition video. Primaries and transfer pass through, where the input names them.
std::string ColourFilter(const Probe& probe, const char* pixelFormat) {
    struct Matrix {
        const char* tag;    // ffprobe's and setparams' name
        const char* scale;  // the scale filter's name
    };
    static constexpr Matrix kMatrices[] = {{"bt709", "bt709"},         {"smpte170m", "smpte170m"},
                                           {"bt470bg", "bt470"},       {"smpte240m", "smpte240m"},
                                           {"fcc", "fcc"},             {"bt2020nc", "bt2020"}};
    static constexpr const char* kPrimaries[] = {"bt709",     "bt470m", "bt470bg", "smpte170m",
                                                 "smpte240m", "film",   "bt2020"};
    static constexpr const char* kTransfers[] = {
        "bt709",  "gamma22",      "gamma28",   "smpte170m", "smpte240m",   "linear",
        "iec61966-2-1", "bt2020-10", "bt2020-12", "smpte2084", "arib-std-b67"};
    Matrix matrix{"smpte170m", "bt601"};
    for (const Matrix& m : kMatrices)
        if (probe.matrix == m.tag) matrix = m;
    std::string filter = std::string("scale=out_color_matrix=") + matrix.scale +
                         ":out_range=tv" + kScaleThreads + ",format=" + pixelFormat +
                         ",setparams=colorspace=" +
                         matrix.tag + ":range=tv";
    for (const char* p : kPrimaries)
        if (probe.primaries == p) filter += std::string(":color_primaries=") + p;
    for (const char* t : kTransfers)
        if (probe.transfer == t) filter += std::string(":color_trc=") + t;
    return filter;
}

// The encoder's sound: the audio of the frames being keyed, so that chunks line up when joined,
// from the time of the first of them (the video's start and the frames before it).
std::vector<std::string> SoundArgs(const VideoJob& job, const Probe& probe,
                                   const FrameRange& range, VideoFormat format,
                                   const SayNote& note) {
    const std::vector<std::string> audio = AudioArgs(probe, format, note);
    if (audio.empty()) return {};
    std::vector<std::string> args;
    const double start =
        probe.soundLead + (range.retimed ? range.start : double(range.first) / probe.rate.Value());
    if (start > 0) args.insert(args.end(), {"-ss", std::to_string(start)});
    if (range.total)
        args.insert(args.end(), {"-t", std::to_string(double(*range.total) / probe.rate.Value())});
    args.insert(args.end(), {"-i", InputForFfmpeg(job), "-map", "0:v"});
    args.insert(args.end(), audio.begin(), audio.end());
    return args;
}

// The encoder's video in the output's format, with the codec and quality the job asks for
// (encoder_settings.h). Pixels that are not square stay so: the picture keeps its shape.
// Interlaced video stays so, its fields in their order: ProRes codes the two fields of a frame
// apart and QuickTime names their order; WebM only says that the video is interlaced. A PNG
// holds a frame, its two fields woven as they were.
std::vector<std::string> PictureArgs(const VideoJob& job, const Probe& probe,
                                     const FrameRange& range, VideoFormat format) {
    const EncoderSettings settings = ChooseEncoder(format, job.codec, job.quality);
    const std::vector<std::string> codec = CodecArgs(settings);
    const char* pixelFormat = EncoderPixelFormat(settings.codec);
    const std::string aspect =
        probe.pixelAspect.Valid() ? ",setsar=" + probe.pixelAspect.Text() : "";
    const std::string& fields = probe.fieldOrder;
    const std::string firstField =  // the field coded first, for the ProRes encoder
        fields.empty()     ? ""
        : fields[0] == 't' ? "setfield=tff,"
                           : "setfield=bff,";
    std::vector<std::string> args;
    switch (settings.codec) {
        case VideoCodec::kProRes:
            args = {"-vf", firstField + ColourFilter(probe, pixelFormat) + aspect};
            args.insert(args.end(), codec.begin(), codec.end());
            if (!fields.empty())
                args.insert(args.end(), {"-flags", "+ildct", "-field_order", fields});
            break;
        case VideoCodec::kVp9:
            args = {"-vf", ColourFilter(probe, pixelFormat) + aspect};
            args.insert(args.end(), codec.begin(), codec.end());
            if (!fields.empty()) args.insert(args.end(), {"-field_order", fields});
            break;
        case VideoCodec::kPngInMov:
        case VideoCodec::kPng:
            // The keyed frames as they are, RGBA.
            if (!aspect.empty()) args.insert(args.end(), {"-vf", aspect.substr(1)});
            args.insert(args.end(), codec.begin(), codec.end());
            if (format == VideoFormat::kPngSequence)
                args.insert(args.end(),
                            {"-start_number", std::to_string(job.startNumber + range.first)});
            else if (!fields.empty())
                args.insert(args.end(), {"-field_order", fields});
            break;
        case VideoCodec::kH264:
            // 4:2:0, which every player decodes; fields coded apart where the input has them.
            args = {"-vf", ColourFilter(probe, pixelFormat) + aspect};
            args.insert(args.end(), codec.begin(), codec.end());
            if (!fields.empty())
                args.insert(args.end(), {"-flags", "+ildct+ilme", "-field_order", fields});
            break;
    }
    switch (format) {
        case VideoFormat::kProRes: args.insert(args.end(), {"-f", "mov"}); break;
        case VideoFormat::kVp9: args.insert(args.end(), {"-f", "webm"}); break;
        case VideoFormat::kPngSequence: args.insert(args.end(), {"-f", "image2"}); break;
        case VideoFormat::kH264: args.insert(args.end(), {"-f", "mp4"}); break;
        case VideoFormat::kH264Matroska: args.insert(args.end(), {"-f", "matroska"}); break;
    }
    return args;
}

// "2 subtitle streams", "1 attachment", "1 more video stream": the count, and the kind as
// ffprobe names it.
std::string Counted(std::size_t count, const std::string& kind) {
    const std::string noun = kind == "attachment" ? "attachment"
                             : kind == "video"    ? "more video stream"
                                                  : kind + " stream";
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// "2.5", "29.97", "30": a rate as people write it.
std::string RateText(const Rational& rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", rate.Value());
    return text;
}

// The notes on what the output does not hold of the input: the streams beside the first video
// stream and the sound, which a .mov or .webm could have held (a sequence holds the pictures
// alone), and the times of frames at a variable rate, and how the frames are keyed instead.
void SayWhatIsLeftOut(const VideoJob& job, const Probe& probe, const FrameRange& range,
                      VideoFormat format, const SayNote& note) {
    if (!probe.otherStreams.empty() && format != VideoFormat::kPngSequence) {
        std::vector<std::string> counts;
        std::size_t said = 0;
        for (const char* kind : {"video", "subtitle", "data", "attachment"}) {
            const auto count = std::size_t(
                std::count(probe.otherStreams.begin(), probe.otherStreams.end(), kind));
            if (count > 0) counts.push_back(Counted(count, kind));
            said += count;
        }
        if (said < probe.otherStreams.size())
            counts.push_back(Counted(probe.otherStreams.size() - said, "other"));
        std::string list;
        for (std::size_t i = 0; i < counts.size(); ++i)
            list += (i == 0 ? "" : i + 1 == counts.size() ? " and " : ", ") + counts[i];
        note(job.in + ": " + list + " left out; " + job.out + " holds the first video stream" +
             (probe.audioCodecs.empty() ? "" : " and the sound"));
    }
    if (probe.variableTiming.empty()) return;
    if (format == VideoFormat::kPngSequence)
        note(job.in + " has a variable frame rate; a sequence keeps no times: each of its files "
                      "is one stored frame");
    else if (range.retimed)
        note(job.in + " has a variable frame rate; keyed at a constant " + RateText(probe.rate) +
             " frames a second, a frame repeated or left out where ffmpeg would, so that each is "
             "shown at its time");
}

}  // namespace

FrameRange RangeToKey(const VideoJob& job, const Probe& probe, VideoFormat format) {
    FrameRange range;
    range.first = job.firstFrame.value_or(0);
    range.end = job.endFrame;
    if (probe.frames) {
        if (*probe.frames == 0) throw Failure(job.in + " holds no frame");
        if (range.first >= *probe.frames)
            throw UsageError("--frames: the video has " + std::to_string(*probe.frames) +
                             " frames (0 to " + std::to_string(*probe.frames - 1) +
                             "), so none from " + std::to_string(range.first));
        range.end = std::min(range.end.value_or(*probe.frames), *probe.frames);
    }
    if (range.end) range.total = *range.end - range.first;
    // A sequence keeps no times: its files are the stored frames.
    const std::vector<FrameSpan>& spans = probe.variableTiming;
    const std::int64_t timed = std::int64_t(spans.size());
    if (format == VideoFormat::kPngSequence || range.first >= timed) return range;
    const std::int64_t last = std::min(range.end.value_or(timed), timed) - 1;
    // The fps filter shows a frame from its time, counted from the file's start, to the nearest
    // frame of the rate, and the last to the end of its span.
    const auto slot = [&](double seconds) {
        return std::llround((probe.soundLead + seconds) * probe.rate.Value());
    };
    range.retimed = true;
    range.start = spans[std::size_t(range.first)].from;
    range.total = std::max<std::int64_t>(
        1, slot(spans[std::size_t(last)].to) - slot(spans[std::size_t(range.first)].from));
    return range;
}

bool IsPlainPath(const std::string& in) {
    return in.find('%') == std::string::npos && in.find("://") == std::string::npos;
}

std::string FileForFfmpeg(const std::string& path) { return "file:" + path; }

std::string InputForFfmpeg(const VideoJob& job) {
    return IsPlainPath(job.in) ? FileForFfmpeg(job.in) : job.in;
}

std::vector<std::string> ProbeArgs(const VideoJob& job, ProbeQuestion question,
                                   const std::string& file) {
    switch (question) {
        case ProbeQuestion::kVideo:
            return AskingOf(
                job,
                {"-select_streams", "v:0", "-count_packets", "-show_entries",
                 "packet=pts_time,duration_time:"
                 "stream=codec_name,pix_fmt,width,height,avg_frame_rate,r_frame_rate,"
                 "nb_read_packets,start_time,"
                 "color_space,color_primaries,color_transfer,sample_aspect_ratio,field_order:"
                 "stream_side_data=displaymatrix",
                 "-of", "default=noprint_wrappers=1"},
                file);
        case ProbeQuestion::kAlphaTag:
            return AskingOf(job,
                            {"-select_streams", "v:0", "-show_entries", "stream_tags=alpha_mode",
                             "-of", "default=noprint_wrappers=1"},
                            file);
        case ProbeQuestion::kStreams:
            return AskingOf(job,
                            {"-show_entries", "stream=index,codec_name,codec_type:format=start_time",
                             "-of", "default=noprint_wrappers=1"},
                            file);
    }
    return {};
}

std::vector<std::string> FrameCountArgs(const VideoJob& job, VideoFormat format,
                                        const std::string& written) {
    // WebM and Matroska files keep no count of their frames. The count is the container's (or
    // its packets'): nothing is decoded to guess at what the file does not say, which would
    // take ffprobe twice as long as it takes to start.
    const bool webm = format == VideoFormat::kVp9 || format == VideoFormat::kH264Matroska;
    std::vector<std::string> args = {"-nofind_stream_info", "-select_streams", "v:0"};
    if (webm) args.push_back("-count_packets");
    args.insert(args.end(), {"-show_entries", webm ? "stream=nb_read_packets" : "stream=nb_frames",
                             "-of", "default=noprint_wrappers=1:nokey=1"});
    return AskingOf(job, std::move(args), written);
}

std::vector<std::string> DecoderArgs(const VideoJob& job, const Probe& probe,
                                     const FrameRange& range) {
    std::vector<std::string> args = {job.ffmpeg, "-v", "error", "-nostdin", "-noautorotate"};
    if (!probe.alphaDecoder.empty()) args.insert(args.end(), {"-c:v", probe.alphaDecoder});
    args.insert(args.end(), {"-i", InputForFfmpeg(job), "-map", "0:v:0", "-an", "-sn", "-dn",
                             "-fps_mode", "passthrough"});
    std::string filter;
    if (range.first > 0 || range.end) {
        filter = "trim=start_frame=" + std::to_string(range.first);
        if (range.end) filter += ":end_frame=" + std::to_string(*range.end);
        filter += ",";
    }
    if (range.retimed) filter += "fps=" + probe.rate.Text() + ",";
    // To RGB with exact rounding and the chroma interpolated: ffmpeg's default conversion is
    // off by up to 2 levels, which the pixels the key leaves alone would carry into the output,
    // and repeats each chroma sample of 4:2:0 video over its 2x2 pixels. Each field of
    // interlaced 4:2:0 video has chroma rows of its own, interpolated within the field: across
    // the fields they would give each field the other's colours. (Only there: ffmpeg's field by
    // field conversion of RGB corrupts its memory.)
    const std::string& in = probe.pixelFormat;
    const bool chromaByField =
        !probe.fieldOrder.empty() &&
        (in.find("420") != std::string::npos || in == "nv12" || in == "nv21" ||
         in.rfind("p010", 0) == 0 || in.rfind("p016", 0) == 0);
    filter += std::string("scale=flags=accurate_rnd+full_chroma_int") +
              (chromaByField ? ":interl=1" : "") + kScaleThreads + ",format=bgra";
    // The turn is ours, from the probe: ffmpeg's own would also follow a matrix that only the
    // frames carry, and give frames of a size the probe did not see.
    if (probe.turn == 90) filter += ",transpose=cclock";
    if (probe.turn == 180) filter += ",hflip,vflip";
    if (probe.turn == 270) filter += ",transpose=clock";
    // A frame of another size (the stream changes its size, or ffprobe told another) would be
    // read as pieces of the frames the probe's size makes: this crop of nothing is one of no
    // width then, which ffmpeg refuses, ending the decoder.
    const std::string w = std::to_string(probe.width), h = std::to_string(probe.height);
    filter += std::string(",") + kFrameSizeCheck + "=w='if(eq(iw," + w + ")*eq(ih," + h +
              "),iw,0)':h=ih";
    args.insert(args.end(), {"-vf", filter});
    if (range.retimed && range.total)
        args.insert(args.end(), {"-frames:v", std::to_string(*range.total)});
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "bgra", "pipe:1"});
    return args;
}

std::vector<std::string> EncoderArgs(const VideoJob& job, const Probe& probe,
                                     const FrameRange& range, VideoFormat format,
                                     const std::string& destination, const SayNote& note) {
    SayWhatIsLeftOut(job, probe, range, format, note);
    std::vector<std::string> args = {
        job.ffmpeg, "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
        std::to_string(probe.width) + "x" + std::to_string(probe.height), "-framerate",
        probe.rate.Text(), "-i", "pipe:0"};
    // -an: no sound at all (a chunk to be joined, whose sound comes from the original).
    const std::vector<std::string> sound =
        job.noAudio ? std::vector<std::string>{} : SoundArgs(job, probe, range, format, note);
    args.insert(args.end(), sound.begin(), sound.end());
    const std::vector<std::string> picture = PictureArgs(job, probe, range, format);
    args.insert(args.end(), picture.begin(), picture.end());
    args.insert(args.end(), {"-y", FileForFfmpeg(destination)});
    return args;
}

}  // namespace keyhost
