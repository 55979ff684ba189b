/*
 * Runs one parameterized test per catalogue entry. Each converts a fixture file through the engine
 * with the entry's options, then asks ffprobe for the container name, the first video and audio
 * stream properties and, when given, the video codec tag, and finally checks the playing time.
 * Joined turns ffprobe's one-value-per-line answers into the comma form the table uses. The three
 * helpers declared in the fixture header decode an output with the ffmpeg command line, so other
 * tests can inspect its first picture, its audio peak and its frame count.
 */
#include "FFmpeg/TranscodeFixture.h"

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace vm::test {

namespace {

// One conversion of the catalogue's kinds and what ffprobe must find in its output.
struct TCase
{
    // Used both as the generated test's name suffix and as the text gtest prints for the
    // parameter.
    const char *Name;
    const char *Input;
    // Option name and value pairs, set on the engine after the input is added, in the order
    // listed.
    TOptions Options;
    const char *Output;
    const char *Format; // ffprobe's format_name
    const char *Video; // "codec,width,height,rate" of the first video stream, "" for none
    const char *Audio; // "codec,sample rate,channels" of the first audio stream, "" for none
    const char *VideoTag; // codec_tag_string, or null to skip
};

// Lets gtest print a failing parameter as its short name rather than as raw bytes.
std::ostream &operator<<(std::ostream &out, const TCase &c)
{
    return out << c.Name;
}

class Formats : public Transcode, public ::testing::WithParamInterface<TCase>
{
};

// Example: "mpeg4\n320\n240\n25/1" becomes "mpeg4,320,240,25/1", matching the Video column;
// audio-only entries expect the video probe to come back empty, and empty text stays empty.
std::string Joined(std::string text)
{
    for (char &c : text) {
        if (c == '\n') {
            c = ',';
        }
    }
    return text;
}

TEST_P(Formats, ConvertsAndProbes)
{
    const TCase &c = GetParam();
    const std::string out = Convert(c.Input, c.Options, c.Output);
    // Stops before probing when the conversion already failed, so one failure does not add a
    // cascade of mismatches.
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(Probe(out, "format=format_name"), c.Format);
    EXPECT_EQ(Joined(Probe(out, "stream=codec_name,width,height,r_frame_rate", "v:0")), c.Video);
    EXPECT_EQ(Joined(Probe(out, "stream=codec_name,sample_rate,channels", "a:0")), c.Audio);
    if (c.VideoTag) {
        EXPECT_EQ(Probe(out, "stream=codec_tag_string", "v:0"), c.VideoTag);
    }
    // The tone input is expected to last 2 seconds and the sample video 3 seconds, each within 0.2
    // s.
    const double expected = std::string(c.Input) == "tone.wav" ? 2.0 : 3.0;
    if (std::string(c.Format) != "swf") { // SWF files carry no duration
        EXPECT_NEAR(Duration(out), expected, 0.2);
    }
}

// clang-format off
const TCase kCases[] = {
    {"Mpeg4Dx50Avi", "sample.avi", {{"vcodec", "mpeg4"}, {"vtag", "DX50"}, {"acodec", "libmp3lame"}},
     "dx50.avi", "avi", "mpeg4,320,240,25/1", "mp3,44100,1", "DX50"},
    {"XvidAvi", "sample.avi", {{"vcodec", "libxvid"}, {"vtag", "XVID"}, {"acodec", "libmp3lame"}},
     "xvid.avi", "avi", "mpeg4,320,240,25/1", "mp3,44100,1", "XVID"},
    {"Msmpeg4Avi", "sample.avi", {{"vcodec", "msmpeg4"}, {"acodec", "mp2"}}, "ms.avi", "avi",
     "msmpeg4v3,320,240,25/1", "mp2,44100,1", nullptr},
    {"MjpegAvi", "sample.avi", {{"vcodec", "mjpeg"}, {"acodec", "pcm_s16le"}}, "mjpeg.avi", "avi",
     "mjpeg,320,240,25/1", "pcm_s16le,44100,1", nullptr},
    {"Mpeg1Ps", "sample.avi", {{"vcodec", "mpeg1video"}, {"acodec", "mp2"}, {"f", "mpeg"}},
     "m1.mpg", "mpeg", "mpeg1video,320,240,25/1", "mp2,44100,1", nullptr},
    {"Mpeg2Ps", "sample.avi", {{"vcodec", "mpeg2video"}, {"acodec", "mp2"}, {"f", "vob"}},
     "m2.vob", "mpeg", "mpeg2video,320,240,25/1", "mp2,44100,1", nullptr},
    {"X264Mp4", "sample.avi",
     {{"vcodec", "libx264"}, {"vpre", "default"}, {"acodec", "aac"}, {"ab", "96000"}},
     "x264.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "h264,320,240,25/1", "aac,44100,1", nullptr},
    {"Mov", "sample.avi", {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, "a.mov",
     "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,320,240,25/1", "aac,44100,1", nullptr},
    {"Flv", "sample.avi", {{"vcodec", "flv"}, {"acodec", "libmp3lame"}, {"ar", "22050"}}, "a.flv",
     "flv", "flv1,320,240,25/1", "mp3,22050,1", nullptr},
    {"Swf", "sample.avi", {{"vcodec", "flv"}, {"acodec", "libmp3lame"}, {"ar", "22050"}}, "a.swf",
     "swf", "flv1,320,240,25/1", "mp3,22050,1", nullptr},
    {"Wmv", "sample.avi", {{"vcodec", "wmv2"}, {"acodec", "wmav2"}}, "a.wmv", "asf",
     "wmv2,320,240,25/1", "wmav2,44100,1", nullptr},
    {"AsfMsmpeg4", "sample.avi", {{"vcodec", "msmpeg4"}, {"acodec", "wmav2"}}, "a.asf", "asf",
     "msmpeg4v3,320,240,25/1", "wmav2,44100,1", nullptr},
    {"RmRv10", "sample.avi", {{"vcodec", "rv10"}, {"acodec", "ac3"}}, "a10.rm", "rm",
     "rv10,320,240,25/1", "ac3,44100,1", nullptr},
    {"RmRv20", "sample.avi", {{"vcodec", "rv20"}, {"acodec", "ac3"}}, "a20.rm", "rm",
     "rv20,320,240,25/1", "ac3,44100,1", nullptr},
    {"Mkv", "sample.avi", {{"vcodec", "mpeg4"}, {"acodec", "libvorbis"}}, "a.mkv",
     "matroska,webm", "mpeg4,320,240,25/1", "vorbis,44100,1", nullptr},
    {"Mp3", "tone.wav", {{"acodec", "libmp3lame"}}, "a.mp3", "mp3", "", "mp3,44100,2", nullptr},
    {"Wma", "tone.wav", {{"acodec", "wmav2"}}, "a.wma", "asf", "", "wmav2,44100,2", nullptr},
    {"Wav", "tone.wav", {{"acodec", "pcm_s16le"}, {"ar", "22050"}, {"ac", "1"}}, "a.wav", "wav",
     "", "pcm_s16le,22050,1", nullptr},
    {"AacM4a", "tone.wav", {{"acodec", "aac"}}, "a.m4a", "mov,mp4,m4a,3gp,3g2,mj2", "",
     "aac,44100,2", nullptr},
    {"Ac3", "tone.wav", {{"acodec", "ac3"}}, "a.ac3", "ac3", "", "ac3,44100,2", nullptr},
    {"OggVorbis", "tone.wav", {{"acodec", "libvorbis"}}, "a.ogg", "ogg", "", "vorbis,44100,2",
     nullptr},
    {"Mp2", "tone.wav", {{"acodec", "mp2"}}, "a.mp2", "mp3", "", "mp2,44100,2", nullptr},
    {"Flac", "tone.wav", {{"acodec", "flac"}}, "a.flac", "flac", "", "flac,44100,2", nullptr},
    {"AmrNb", "tone.wav",
     {{"acodec", "libopencore_amrnb"}, {"ar", "8000"}, {"ac", "1"}, {"ab", "12200"}}, "a.amr",
     "amr", "", "amr_nb,8000,1", nullptr},
    {"PalDvd", "sample.avi", {{"target", "pal-dvd"}}, "pal.vob", "mpeg",
     "mpeg2video,720,576,25/1", "ac3,48000,2", nullptr},
    {"NtscDvd", "sample.avi", {{"target", "ntsc-dvd"}}, "ntsc.vob", "mpeg",
     "mpeg2video,720,480,30000/1001", "ac3,48000,2", nullptr},
    {"PalSvcd", "sample.avi", {{"target", "pal-svcd"}}, "pal-s.mpg", "mpeg",
     "mpeg2video,480,576,25/1", "mp2,44100,2", nullptr},
    {"NtscSvcd", "sample.avi", {{"target", "ntsc-svcd"}}, "ntsc-s.mpg", "mpeg",
     "mpeg2video,480,480,30000/1001", "mp2,44100,2", nullptr},
    {"PalVcd", "sample.avi", {{"target", "pal-vcd"}}, "pal-v.mpg", "mpeg",
     "mpeg1video,352,288,25/1", "mp2,44100,2", nullptr},
    {"NtscVcd", "sample.avi", {{"target", "ntsc-vcd"}}, "ntsc-v.mpg", "mpeg",
     "mpeg1video,352,240,30000/1001", "mp2,44100,2", nullptr},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Catalogue, Formats, ::testing::ValuesIn(kCases),
    [](const auto &param) { return std::string(param.param.Name); });

} // namespace

std::vector<std::uint8_t> FirstPictureLuma(const std::string &file)
{
    // Decodes only the first video frame to raw 8-bit gray on stdout, so the result holds width
    // times height bytes, one per pixel; a 64x64 file gives 4096.
    const std::string bytes
        = RunCommand("ffmpeg -v error -i '" + file + "' -frames:v 1 -f rawvideo -pix_fmt gray -");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

int PeakSample(const std::string &file)
{
    // Converts the first audio stream to signed 16-bit little-endian samples, with the channels
    // interleaved.
    const std::string bytes
        = RunCommand("ffmpeg -v error -i '" + file + "' -map 0:a:0 -f s16le -acodec pcm_s16le -");
    int peak = 0;
    // The i + 1 bound skips a trailing odd byte, and empty output returns 0.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Low byte first: the bytes 0x00 and 0x80 give -32768, whose magnitude 32768 fits in int,
        // so 32768 is the largest possible peak.
        const auto sample = static_cast<std::int16_t>(
            static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak;
}

int VideoFrames(const std::string &file)
{
    // Forwards to the fixture's frame counter.
    return VideoFramesOf(file);
}

} // namespace vm::test
