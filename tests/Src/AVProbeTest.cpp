/*
 * Exercises the media probe over short sample files: stream counts and per-stream details, its CR
 * LF text report with metadata, program and stream lines, pictures with a display rotation, failed
 * opens, and a format context opened elsewhere with custom I/O and handed over without ownership.
 * File size formatting and media type names are checked on their own. The fixture loads the
 * converter libraries before each probe test and captures the log, so a test can see what the
 * probe reported as well as what it returned.
 */
#include "AVProbe.h"
#include "FFmpegLoader/FFmpegApi.h"
#include "MediaText.h"
#include "TestSupport.h"
#include "TimeText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vm::test {
namespace {

// Cuts the text at each CR LF and expects every line, the last included, to end with one; an empty
// text gives no lines.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string::size_type at = 0;
    while (at < text.size()) {
        const auto end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Each test gets a fresh probe and log capture; the libraries are loaded before the probe is used.
class Probe : public ::testing::Test
{
protected:
    void SetUp() override { LoadConverterLibraries(); }
    TLogCapture log_;
    TAVProbe probe_;
};

TEST(MediaText, FileSizesAndTypeNames)
{
    // The unit changes only above 1024 of the smaller one: 1024 stays bytes, 1048576 is 1024.00
    // KB, and 1610612736 is 1.5 times 1073741824, so 1.50 GB.
    const std::pair<std::int64_t, const char *> sizes[] = {
        {1024, "1024 Byte"},
        {1025, "1.00 KB"},
        {1048576, "1024.00 KB"},
        {1073741824, "1024.00 MB"},
        {-1, "-1 Byte"},
        {1610612736, "1.50 GB"},
    };
    for (const auto &[bytes, text] : sizes) {
        EXPECT_EQ(FormatFileSize(bytes), text) << bytes;
    }
    // Indexes 0 and 3 name types; -1 and 5 lie outside the known range and give Unknown.
    EXPECT_EQ(MediaTypeName(0), "Video");
    EXPECT_EQ(MediaTypeName(3), "Subtitle");
    EXPECT_EQ(MediaTypeName(-1), "Unknown");
    EXPECT_EQ(MediaTypeName(5), "Unknown");
}

TEST_F(Probe, StereoMp3HasNoVideo)
{
    const std::string file = MediaPath("stereo.mp3");
    ASSERT_TRUE(probe_.LoadFile(file)) << probe_.LastError();
    EXPECT_EQ(probe_.StreamCount(), 1);
    EXPECT_EQ(probe_.AudioStreamCount(), 1);
    EXPECT_EQ(probe_.VideoStreamCount(), 0);
    EXPECT_EQ(probe_.FirstVideoStream(), -1);
    TAudioStreamInfo audio;
    // Index -1 asks for the first stream of that type.
    ASSERT_TRUE(probe_.GetAudioStreamInfo(-1, audio));
    EXPECT_EQ(audio.Channels, 2);
    EXPECT_EQ(audio.SampleRate, 44100);
    EXPECT_EQ(audio.CodecName, "mp3float(MP3 (MPEG audio layer 3))");
    TVideoStreamInfo video;
    // A failed query still leaves -1 in the record's fields, checked below.
    EXPECT_FALSE(probe_.GetVideoStreamInfo(-1, video));
    EXPECT_EQ(probe_.LastError(), "no video stream.");
    EXPECT_EQ(video.Width, -1);
    EXPECT_FLOAT_EQ(video.DisplayAspect, -1.0f);
    EXPECT_FALSE(probe_.GetAudioStreamInfo(1, audio));
    EXPECT_EQ(probe_.LastError(), "stream index #1 is invalid.");

    const std::vector<std::string> lines = Lines(probe_.FileInfoText());
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "File Name: " + file);
    EXPECT_EQ(lines[1], "Format Name: mp3");
    EXPECT_EQ(lines[2], "Format Long Name: MP2/3 (MPEG audio layer 2/3)");
    EXPECT_EQ(lines[3], "File Size: " + FormatFileSize(probe_.FileSize()));
    // Only the start of the duration, start time and bit rate lines is fixed, as their digits
    // depend on the decoder.
    EXPECT_EQ(lines[4].rfind("Duration: 00:00:02.", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5].rfind("StartTime: 0.", 0), 0u) << lines[5];
    EXPECT_EQ(lines[6].rfind("Bit Rate: 12", 0), 0u) << lines[6];
    EXPECT_EQ(lines[6].substr(lines[6].size() - 5), " kb/s");
    // The stream line is either the last line or, when two lines follow it, the third from last.
    const std::string &stream
        = lines.back().rfind("Stream #0", 0) == 0 ? lines.back() : lines[lines.size() - 3];
    EXPECT_EQ(stream.rfind("Stream #0, 1/14112000: Audio: mp3", 0), 0u) << stream;
}

TEST_F(Probe, MetadataBlocksLanguagesAndKeys)
{
    ASSERT_TRUE(probe_.LoadFile(MediaPath("tagged.mp4"))) << probe_.LastError();
    TFileStreamInfo file;
    probe_.GetFileStreamInfo(file);
    EXPECT_EQ(file.Title, "Demo");
    EXPECT_EQ(file.Author, "Someone");
    TAudioStreamInfo audio;
    ASSERT_TRUE(probe_.GetAudioStreamInfo(-1, audio));
    EXPECT_EQ(audio.Language, "eng");

    const std::vector<std::string> lines = Lines(probe_.FileInfoText());
    const auto find = [&lines](const std::string &start) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind(start, 0) == 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    // The tags must appear at or after the Metadata heading, since find returns the first matching
    // index.
    const int metadata = find("Metadata:");
    ASSERT_GE(metadata, 0);
    EXPECT_GE(find("  title           : Demo"), metadata);
    EXPECT_GE(find("  artist          : Someone"), metadata);
    const int audioLine = find("Stream #1[0x2](eng), 1/44100: Audio: aac");
    ASSERT_GE(audioLine, 0) << probe_.FileInfoText();
    const int videoLine = find("Stream #0[0x1](und), 1/12800: Video: mpeg4");
    ASSERT_GE(videoLine, 0) << probe_.FileInfoText();
    // The video line carries rate, time base and its own duration after the codec.
    EXPECT_NE(lines[static_cast<std::size_t>(videoLine)].find(", 25 fps, 25 tbr, 12800 tbn"),
        std::string::npos)
        << lines[static_cast<std::size_t>(videoLine)];
    EXPECT_NE(lines[static_cast<std::size_t>(videoLine)].find(", Duration: 00:00:01.000"),
        std::string::npos);
}

TEST_F(Probe, AudioFirstFileAndStreamTypeErrors)
{
    ASSERT_TRUE(probe_.LoadFile(MediaPath("audiofirst.mkv")));
    EXPECT_EQ(probe_.FirstAudioStream(), 0);
    EXPECT_EQ(probe_.FirstVideoStream(), 1);
    TVideoStreamInfo video;
    ASSERT_TRUE(probe_.GetVideoStreamInfo(-1, video));
    EXPECT_EQ(video.Width, 160);
    EXPECT_EQ(video.FrameRateNum, 25);
    EXPECT_FLOAT_EQ(video.DisplayAspect, 4.0f / 3.0f);
    // An explicit index names one stream, and stream 0 of this file is audio, so the query fails
    // with a type error.
    EXPECT_FALSE(probe_.GetVideoStreamInfo(0, video));
    EXPECT_EQ(probe_.LastError(), "stream #0 is not video stream.");
    // The same error also reaches the log.
    EXPECT_TRUE(log_.Contains("stream #0 is not video stream."));
}

// A film shown turned a quarter (its display matrix) is reported in its upright size; one
// turned half way keeps its size.
TEST_F(Probe, TurnedPicturesReportTheirUprightSize)
{
    // A quarter turn swaps width and height and inverts the aspect; a half turn leaves both.
    const struct
    {
        const char *Name;
        int Width, Height;
        float Aspect;
    } cases[] = {{"turned90.mp4", 360, 640, 9.0f / 16.0f},
        {"turned270.mp4", 360, 640, 9.0f / 16.0f}, {"turned180.mp4", 640, 360, 16.0f / 9.0f}};
    for (const auto &c : cases) {
        ASSERT_TRUE(probe_.LoadFile(MediaPath(c.Name))) << c.Name;
        TVideoStreamInfo video;
        ASSERT_TRUE(probe_.GetVideoStreamInfo(-1, video)) << c.Name;
        EXPECT_EQ(video.Width, c.Width) << c.Name;
        EXPECT_EQ(video.Height, c.Height) << c.Name;
        EXPECT_FLOAT_EQ(video.DisplayAspect, c.Aspect) << c.Name;
    }
}

TEST_F(Probe, ProgramsListTheirStreamsOnce)
{
    ASSERT_TRUE(probe_.LoadFile(MediaPath("programs.ts")));
    EXPECT_EQ(probe_.ProgramCount(), 2);
    const std::vector<std::string> lines = Lines(probe_.FileInfoText());
    std::vector<std::string> structure;
    for (const std::string &line : lines) {
        // Only the text before the first comma is kept, so each program or stream must appear once
        // and in this order.
        if (line.rfind("Program", 0) == 0 || line.rfind("Stream", 0) == 0) {
            structure.push_back(line.substr(0, line.find(',')));
        }
    }
    EXPECT_EQ(structure,
        (std::vector<std::string> {"Program 1 FFmpeg@One", "Stream #0[0x100]",
            "Program 2 FFmpeg@Two", "Stream #1[0x101]"}));
}

TEST_F(Probe, OpenFailuresLeaveNothingOpen)
{
    const std::string dir = ScratchDir();
    // A text file and an empty file both exist but are not media, unlike the missing name.
    std::ofstream(dir + "/notes.txt") << "plain words, not media\n";
    std::ofstream(dir + "/empty.mp4");
    const std::pair<std::string, std::string> cases[] = {
        {dir + "/missing.avi", ": No such file or directory"},
        {dir + "/notes.txt", ": Invalid data found when processing input"},
        {dir + "/empty.mp4", ": Invalid data found when processing input"},
    };
    for (const auto &[name, reason] : cases) {
        EXPECT_FALSE(probe_.LoadFile(name));
        EXPECT_EQ(probe_.LastError(), name + reason);
        // After each failure no context is left and the stream count is back to -1.
        EXPECT_EQ(probe_.FormatContext(), nullptr);
        EXPECT_EQ(probe_.StreamCount(), -1);
    }
    EXPECT_FALSE(probe_.LoadFile(MediaPath("sample.avi"), "no_such_format"));
    EXPECT_EQ(probe_.LastError(), "Unknown input format: no_such_format");

    // Clearing the log leaves exactly the three warnings from the three calls below to count.
    log_.Clear();
    EXPECT_EQ(probe_.FileInfoText(), "");
    EXPECT_EQ(probe_.FileName(), "");
    TFileStreamInfo file;
    probe_.GetFileStreamInfo(file);
    EXPECT_EQ(file.Duration, -1);
    // Each of the three calls on an unloaded probe logs once, the last at warning level.
    EXPECT_EQ(log_.Texts(), std::vector<std::string>(3, "file not loaded."));
    EXPECT_EQ(log_.Lines().back().Level, llWarning);
}

// A seekable-less reader: the container cannot tell its size.
int ReadFile(void *opaque, std::uint8_t *buffer, int size)
{
    // Returns the bytes read, or AVERROR_EOF when none were; no seek callback is given, so the
    // size stays unknown to the container.
    auto *in = static_cast<std::ifstream *>(opaque);
    in->read(reinterpret_cast<char *>(buffer), size);
    return in->gcount() > 0 ? static_cast<int>(in->gcount()) : AVERROR_EOF;
}

TEST_F(Probe, AttachedContextsStayTheirOwnersAndDiskSizesFillIn)
{
    const std::string name = MediaPath("stereo.mp3");
    std::ifstream in(name, std::ios::binary);
    auto *buffer = static_cast<unsigned char *>(ff::av_malloc(4096));
    // A write flag of 0 makes this context read-only over the 4096-byte buffer.
    AVIOContext *io = ff::avio_alloc_context(buffer, 4096, 0, &in, &ReadFile, nullptr, nullptr);
    AVFormatContext *context = ff::avformat_alloc_context();
    context->pb = io;
    // The custom I/O flag keeps avformat_close_input from freeing io, which the test frees itself
    // at the end.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    ASSERT_EQ(ff::avformat_open_input(&context, name.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(ff::avformat_find_stream_info(context, nullptr), 0);

    // Attaching leaves the caller as owner, so the probe must not close this context.
    probe_.AttachContext(context);
    EXPECT_FALSE(probe_.OwnsContext());
    // With no size from the container, the probe takes it from the file on disk.
    EXPECT_EQ(probe_.FileSize(),
        static_cast<std::int64_t>(std::ifstream(name, std::ios::ate | std::ios::binary).tellg()));
    EXPECT_EQ(probe_.FileName(), name);
    // Closing the probe must leave the caller's context intact, as the stream count after it
    // shows.
    probe_.CloseFile();
    EXPECT_EQ(context->nb_streams, 1u) << "still open for its owner";

    ff::avformat_close_input(&context);
    // The buffer is freed through io->buffer, as the context may have replaced the one allocated
    // above.
    ff::av_freep(&io->buffer);
    ff::avio_context_free(&io);
}

} // namespace
} // namespace vm::test
