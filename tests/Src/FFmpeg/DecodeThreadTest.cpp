// Pictures decoded on a thread of their own: the same pictures in the same order as decoding
// on the caller's thread, and an end at any point that neither waits forever nor leaks.
#include "FFmpeg/DecodeThread.h"
#include "FFmpeg/TranscodeRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vm::test {
namespace {

// The first video stream of a file with its decoder opened (frame threads as a run has them).
struct TOpenedVideo
{
    TInputContextPtr Input;
    TCodecContextPtr Decoder;
    int Stream = -1;

    explicit TOpenedVideo(const std::string &path)
    {
        AVFormatContext *input = nullptr;
        if (OpenInputFile(&input, path, nullptr, nullptr) < 0) {
            return;
        }
        Input.reset(input);
        ff::avformat_find_stream_info(input, nullptr);
        for (unsigned i = 0; i < input->nb_streams && Stream < 0; ++i) {
            if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                Stream = static_cast<int>(i);
            }
        }
        if (Stream < 0) {
            return;
        }
        const AVCodecParameters *parameters = input->streams[Stream]->codecpar;
        const AVCodec *codec = ff::avcodec_find_decoder(parameters->codec_id);
        Decoder.reset(ff::avcodec_alloc_context3(codec));
        ff::avcodec_parameters_to_context(Decoder.get(), parameters);
        Decoder->thread_count = CodecThreadShare();
        Decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (ff::avcodec_open2(Decoder.get(), codec, nullptr) < 0) {
            Decoder.reset();
        }
    }

    // The next packet of the video stream; false at the end.
    bool Next(AVPacket *packet)
    {
        while (ff::av_read_frame(Input.get(), packet) >= 0) {
            if (packet->stream_index == Stream) {
                return true;
            }
            ff::av_packet_unref(packet);
        }
        return false;
    }
};

// A picture as compared here: its best-effort time stamp and a hash of its luma plane.
using TPicture = std::pair<std::int64_t, std::uint64_t>;

TPicture PictureOf(const AVFrame &frame)
{
    std::uint64_t hash = 1469598103934665603ULL; // FNV-1a
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t *row
            = frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
        for (int x = 0; x < frame.width; ++x) {
            hash = (hash ^ row[x]) * 1099511628211ULL;
        }
    }
    return {frame.best_effort_timestamp, hash};
}

// Every picture, decoded here.
std::vector<TPicture> DecodedHere(const std::string &path)
{
    TOpenedVideo video(path);
    EXPECT_TRUE(video.Decoder) << path;
    std::vector<TPicture> pictures;
    TPacketPtr packet(ff::av_packet_alloc());
    TFramePtr frame(ff::av_frame_alloc());
    bool more = true;
    while (video.Decoder && more) {
        more = video.Next(packet.get());
        ff::avcodec_send_packet(video.Decoder.get(), more ? packet.get() : nullptr);
        ff::av_packet_unref(packet.get());
        while (ff::avcodec_receive_frame(video.Decoder.get(), frame.get()) >= 0) {
            pictures.push_back(PictureOf(*frame));
            ff::av_frame_unref(frame.get());
        }
    }
    return pictures;
}

// The same, through a decode thread, taking pictures as the run does: what is ready after
// each packet, everything after the end.
std::vector<TPicture> DecodedOnThread(const std::string &path)
{
    TOpenedVideo video(path);
    EXPECT_TRUE(video.Decoder) << path;
    std::vector<TPicture> pictures;
    if (!video.Decoder) {
        return pictures;
    }
    TDecodeThread thread(video.Decoder.get());
    TPacketPtr packet(ff::av_packet_alloc());
    TFramePtr frame(ff::av_frame_alloc());
    bool more = true;
    while (more) {
        more = video.Next(packet.get());
        thread.Send(more ? packet.get() : nullptr);
        ff::av_packet_unref(packet.get());
        int received = 0;
        while ((received = thread.Receive(frame.get(), !more)) != AVERROR(EAGAIN)
            && received != AVERROR_EOF) {
            if (received == 0) {
                pictures.push_back(PictureOf(*frame));
                ff::av_frame_unref(frame.get());
            }
        }
    }
    EXPECT_EQ(thread.Receive(frame.get(), true), AVERROR_EOF) << "the end stays the end";
    return pictures;
}

TEST(ThreadedDecode, SamePicturesInTheSameOrder)
{
    LoadConverterLibraries();
    // Long GOP with B-frames, variable frame rate, a mid-stream size change, a cut-off file.
    for (const char *name : {"busy.mp4", "vfr.mp4", "changes.ts", "truncated.mkv"}) {
        const std::vector<TPicture> here = DecodedHere(MediaPath(name));
        EXPECT_GT(here.size(), 10u) << name;
        EXPECT_EQ(DecodedOnThread(MediaPath(name)), here) << name;
    }
}

// Ending the thread with both queues full (nothing received) or while it waits for packets
// returns at once; what it held is freed (the leak checker of the test build sees it).
TEST(ThreadedDecode, EndsAtAnyPoint)
{
    LoadConverterLibraries();
    for (int sent : {0, 3, 40}) {
        TOpenedVideo video(MediaPath("busy.mp4"));
        ASSERT_TRUE(video.Decoder);
        TPacketPtr packet(ff::av_packet_alloc());
        const auto start = std::chrono::steady_clock::now();
        {
            TDecodeThread thread(video.Decoder.get());
            for (int i = 0; i < sent && video.Next(packet.get()); ++i) {
                thread.Send(packet.get());
                ff::av_packet_unref(packet.get());
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << sent;
    }
}

} // namespace
} // namespace vm::test
