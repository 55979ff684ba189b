/*
 * Checks how file names travel between the library and FFmpeg: plain paths, even with Chinese and
 * spaces, pass unchanged, while the prefixed form is stripped on the way back. The fixture copies
 * a sample AVI into a scratch folder whose own name holds Chinese and spaces, and each test opens,
 * writes or remuxes through OpenInputFile and OpenAvio in both the plain and the prefixed form.
 */
#include "UnicodeProtocol/UnicodeProtocol.h"
#include "AvPtr.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vm {
namespace {

TEST(UnicodeNames, ConversionsTable)
{
    struct
    {
        const char *Name;
        bool Needs;
        const char *ToFFmpeg;
    } const cases[] = {
        {"/home/u/video/a.avi", false, "/home/u/video/a.avi"},
        {"/home/u/视频/我的 电影.avi", false, "/home/u/视频/我的 电影.avi"},
        {"unicode:utf8:/tmp/中.avi", false, "unicode:utf8:/tmp/中.avi"},
        {"http://example.invalid/中.avi", false, "http://example.invalid/中.avi"},
        {"udp://127.0.0.1:1234", false, "udp://127.0.0.1:1234"},
    };
    // Every listed name, whether local with Chinese and spaces, already prefixed or a URL of
    // another protocol, is reported as not needing the Unicode form and passed through as it is.
    for (const auto &c : cases) {
        EXPECT_EQ(NeedsUnicodeName(c.Name), c.Needs) << c.Name;
        EXPECT_EQ(ToFFmpegName(c.Name), c.ToFFmpeg) << c.Name;
    }
    // FromFFmpegName strips the prefix only when a name follows it: the 13-byte prefix alone comes
    // back unchanged, while one more byte yields just "x".
    const std::pair<const char *, const char *> back[] = {
        {"unicode:utf8:/tmp/中 文.avi", "/tmp/中 文.avi"},
        {"unicode:utf8:", "unicode:utf8:"}, // 13 bytes: too short to carry a name
        {"unicode:utf8:x", "x"},
        {"/tmp/plain.avi", "/tmp/plain.avi"},
    };
    for (const auto &[text, name] : back) {
        EXPECT_EQ(FromFFmpegName(text), name) << text;
    }
    // A round trip through both conversions returns the original path.
    EXPECT_EQ(FromFFmpegName(ToFFmpegName("/tmp/中 文.avi")), "/tmp/中 文.avi");
}

class UnicodeProtocolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::LoadConverterLibraries();
        dir_ = test::ScratchDir() + "/媒体 文件夹";
        fs::create_directories(dir_);
        source_ = dir_ + "/视频 样本.avi";
        test::CopyFile(test::MediaPath("sample.avi"), source_);
    }

    // Copies every packet of `from` into `to` (FFmpeg names) as Matroska, without re-encoding.
    static int Remux(const std::string &from, const std::string &to)
    {
        AVFormatContext *rawInput = nullptr;
        int result = OpenInputFile(&rawInput, from, nullptr, nullptr);
        if (result < 0) {
            return result;
        }
        TInputContextPtr input(rawInput);
        if ((result = ff::avformat_find_stream_info(input.get(), nullptr)) < 0) {
            return result;
        }
        AVFormatContext *rawOutput = nullptr;
        if ((result = ff::avformat_alloc_output_context2(&rawOutput, nullptr, "matroska", nullptr))
            < 0) {
            return result;
        }
        TOutputContextPtr output(rawOutput);
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            AVStream *stream = ff::avformat_new_stream(output.get(), nullptr);
            ff::avcodec_parameters_copy(stream->codecpar, input->streams[i]->codecpar);
            // A zero tag lets the Matroska muxer pick its own, since the AVI tags copied with the
            // parameters may not be valid there.
            stream->codecpar->codec_tag = 0;
        }
        // OpenAvio rather than avio_open, so the target may be given in either name form.
        if ((result = OpenAvio(&output->pb, to, AVIO_FLAG_WRITE)) < 0) {
            return result;
        }
        // io is declared after output, so on an early return it is destroyed first.
        TAvioPtr io(output->pb); // closed after the trailer, before the context goes
        if ((result = ff::avformat_write_header(output.get(), nullptr)) < 0) {
            return result;
        }
        TPacketPtr packet(ff::av_packet_alloc());
        while (ff::av_read_frame(input.get(), packet.get()) >= 0) {
            const int index = packet->stream_index;
            // Packet times move from the input stream's time base to the one the muxer chose for
            // the same index.
            ff::av_packet_rescale_ts(
                packet.get(), input->streams[index]->time_base, output->streams[index]->time_base);
            if ((result = ff::av_interleaved_write_frame(output.get(), packet.get())) < 0) {
                return result;
            }
        }
        result = ff::av_write_trailer(output.get());
        io.reset();
        // Cleared so that output no longer points at the I/O context io has just closed.
        output->pb = nullptr;
        return result;
    }

    std::string dir_;
    std::string source_;
};

TEST_F(UnicodeProtocolTest, ChineseNameWithSpacesReadsInBothForms)
{
    // The source opens both by its plain path and with the prefix, and in both cases input->url
    // converts back to the plain path.
    for (const std::string &name : {source_, std::string(kUnicodeUrlPrefix) + source_}) {
        AVFormatContext *raw = nullptr;
        ASSERT_EQ(OpenInputFile(&raw, name, nullptr, nullptr), 0) << name;
        TInputContextPtr input(raw);
        ASSERT_GE(ff::avformat_find_stream_info(input.get(), nullptr), 0);
        EXPECT_EQ(input->nb_streams, 2u);
        EXPECT_STREQ(input->iformat->name, "avi");
        EXPECT_EQ(FromFFmpegName(input->url), source_);
    }
}

TEST_F(UnicodeProtocolTest, ChineseNameWithSpacesWritesInBothForms)
{
    // Each pair is the FFmpeg name passed to Remux and the file it must create, which is the same
    // path for both forms.
    const std::pair<std::string, std::string> targets[] = {
        {dir_ + "/输出 一.mkv", dir_ + "/输出 一.mkv"},
        {std::string(kUnicodeUrlPrefix) + dir_ + "/输出 二.mkv", dir_ + "/输出 二.mkv"},
    };
    for (const auto &[ffName, file] : targets) {
        ASSERT_EQ(Remux(std::string(kUnicodeUrlPrefix) + source_, ffName), 0) << ffName;
        // Remuxing keeps the sample's mpeg4 video and mp2 sound and its duration of about 3 s.
        EXPECT_EQ(test::Probe(file, "stream=codec_name"), "mpeg4\nmp2") << file;
        EXPECT_NEAR(std::stod(test::Probe(file, "format=duration")), 3.0, 0.1) << file;
    }
}

TEST_F(UnicodeProtocolTest, MissingInputFailsWithNoSuchFile)
{
    AVFormatContext *raw = nullptr;
    EXPECT_EQ(
        OpenInputFile(&raw, std::string(kUnicodeUrlPrefix) + dir_ + "/没有.avi", nullptr, nullptr),
        AVERROR(ENOENT));
    EXPECT_EQ(raw, nullptr);
    // A context the caller allocated is freed (the leak checker sees it otherwise).
    raw = ff::avformat_alloc_context();
    EXPECT_EQ(
        OpenInputFile(&raw, std::string(kUnicodeUrlPrefix) + dir_ + "/没有.avi", nullptr, nullptr),
        AVERROR(ENOENT));
    EXPECT_EQ(raw, nullptr);
    AVIOContext *pb = nullptr;
    EXPECT_EQ(
        OpenAvio(&pb, std::string(kUnicodeUrlPrefix) + dir_ + "/没有.avi", AVIO_FLAG_READ), -2);
    EXPECT_EQ(pb, nullptr);
}

TEST_F(UnicodeProtocolTest, OutputsAreCreatedEmptyEachTimeAndSeekReportsTheSize)
{
    const std::string file = dir_ + "/写 两次.bin";
    const std::string url = kUnicodeUrlPrefix + file;
    // Both write flags truncate: old content is replaced, and after five bytes avio_size reports 5
    // and seeking to 1 returns 1.
    for (int flags : {AVIO_FLAG_WRITE, AVIO_FLAG_READ_WRITE}) {
        std::ofstream(file) << "old content that must go";
        AVIOContext *pb = nullptr;
        ASSERT_EQ(OpenAvio(&pb, url, flags), 0);
        EXPECT_EQ(ff::avio_size(pb), 0) << "opening for writing truncates";
        const unsigned char bytes[] = {1, 2, 3, 4, 5};
        ff::avio_write(pb, bytes, sizeof bytes);
        ff::avio_flush(pb);
        EXPECT_EQ(ff::avio_size(pb), 5);
        EXPECT_EQ(ff::avio_seek(pb, 1, SEEK_SET), 1);
        CloseAvio(&pb);
        EXPECT_EQ(pb, nullptr);
        EXPECT_EQ(fs::file_size(file), 5u);
    }
    AVIOContext *reader = nullptr;
    ASSERT_EQ(OpenAvio(&reader, url, AVIO_FLAG_READ), 0);
    unsigned char got[8] = {};
    // Asking for 8 bytes returns the 5 that exist, and the next step meets the end of the file.
    EXPECT_EQ(ff::avio_read(reader, got, sizeof got), 5);
    EXPECT_EQ(got[4], 5);
    EXPECT_TRUE(ff::avio_feof(reader) || ff::avio_read(reader, got, 1) < 0);
    CloseAvio(&reader);
}

} // namespace
} // namespace vm
