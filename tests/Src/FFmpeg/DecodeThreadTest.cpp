// Pictures decoded on a thread of their own: the same pictures in the same order as decoding
// on the caller's thread, and an end at any point that neither waits forever nor leaks.
#include "FFmpeg/DecodeThread.h"
#include "FFmpeg/TranscodeRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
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

// Best-effort time stamps of every picture, decoded here.
std::vector<std::int64_t> DecodedHere(const std::string &path)
{
    TOpenedVideo video(path);
    EXPECT_TRUE(video.Decoder) << path;
    std::vector<std::int64_t> times;
    TPacketPtr packet(ff::av_packet_alloc());
    TFramePtr frame(ff::av_frame_alloc());
    bool more = true;
    while (video.Decoder && more) {
        more = video.Next(packet.get());
        ff::avcodec_send_packet(video.Decoder.get(), more ? packet.get() : nullptr);
        ff::av_packet_unref(packet.get());
        while (ff::avcodec_receive_frame(video.Decoder.get(), frame.get()) >= 0) {
            times.push_back(frame->best_effort_timestamp);
            ff::av_frame_unref(frame.get());
        }
    }
    return times;
}

// The same, through a decode thread, taking pictures as the run does: what is ready after
// each packet, everything after the end.
std::vector<std::int64_t> DecodedOnThread(const std::string &path)
{
    TOpenedVideo video(path);
    EXPECT_TRUE(video.Decoder) << path;
    std::vector<std::int64_t> times;
    if (!video.Decoder) {
        return times;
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
                times.push_back(frame->best_effort_timestamp);
                ff::av_frame_unref(frame.get());
            }
        }
    }
    EXPECT_EQ(thread.Receive(frame.get(), true), AVERROR_EOF) << "the end stays the end";
    return times;
}

TEST(ThreadedDecode, SamePicturesInTheSameOrder)
{
    LoadConverterLibraries();
    // Long GOP with B-frames, variable frame rate, a mid-stream size change, a cut-off file.
    for (const char *name : {"busy.mp4", "vfr.mp4", "changes.ts", "truncated.mkv"}) {
        const std::vector<std::int64_t> here = DecodedHere(MediaPath(name));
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
