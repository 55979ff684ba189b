/*
 * Turns a 24-bit picture into one RGB8 frame, encodes that frame with FFmpeg's GIF encoder and
 * muxes the packets into a gif file. The file is opened through OpenAvio, so the path may become a
 * unicode URL. The file is written to "<path>.part" and renamed over `path` only when every step
 * succeeded. Opening and freeing the encoder happen under the loader's codec lock.
 */
#include "PictureFile.h"

#include "AvPtr.h"
#include "FFmpegLoader/FFmpegApi.h"
#include "FFmpegLoader/TFFmpegLoader.h"
#include "MainThread.h"
#include "UnicodeProtocol/UnicodeProtocol.h"

#include <cstdio>

namespace vm {

namespace {

// The picture in the encoder's 3-3-2 format.
TFramePtr EightBitFrame(const TBitmap24 &bitmap)
{
    // The format, width and height must be set before av_frame_get_buffer, which sizes the planes
    // from them; an alignment of 0 lets FFmpeg choose one.
    TFramePtr frame(ff::av_frame_alloc());
    frame->format = AV_PIX_FMT_RGB8;
    frame->width = bitmap.Width;
    frame->height = bitmap.Height;
    if (ff::av_frame_get_buffer(frame.get(), 0) < 0) {
        return nullptr;
    }
    // The source and target sizes are equal, so only the pixel format changes, from BGR24 to the
    // 3-3-2 RGB8 layout.
    SwsContext *converter = ff::sws_getContext(bitmap.Width, bitmap.Height, AV_PIX_FMT_BGR24,
        bitmap.Width, bitmap.Height, AV_PIX_FMT_RGB8, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!converter) {
        return nullptr;
    }
    // The bitmap is a single packed plane; its own Stride is passed, so padded rows are read
    // correctly.
    const std::uint8_t *planes[] = {bitmap.Pixels.data()};
    const int strides[] = {bitmap.Stride};
    ff::sws_scale(converter, planes, strides, 0, bitmap.Height, frame->data, frame->linesize);
    ff::sws_freeContext(converter);
    return frame;
}

bool WriteGif(const TBitmap24 &bitmap, const std::string &path)
{
    TFramePtr frame = EightBitFrame(bitmap);
    const AVCodec *codec = ff::avcodec_find_encoder(AV_CODEC_ID_GIF);
    if (!frame || !codec) {
        return false;
    }
    // Only one frame at pts 0 is encoded, so the 1/25 time base below only has to be valid.
    TCodecContextPtr encoder(ff::avcodec_alloc_context3(codec));
    encoder->width = bitmap.Width;
    encoder->height = bitmap.Height;
    encoder->pix_fmt = AV_PIX_FMT_RGB8;
    encoder->time_base = AVRational {1, 25};
    {
        TMainThreadLockGuard codecs(TFFmpegLoader::Instance().CodecLock());
        if (ff::avcodec_open2(encoder.get(), codec, nullptr) < 0) {
            return false;
        }
    }
    AVFormatContext *raw = nullptr;
    // The muxer is chosen by the name "gif" and gets no file name, because its I/O is attached
    // separately through OpenAvio.
    if (ff::avformat_alloc_output_context2(&raw, nullptr, "gif", nullptr) < 0) {
        return false;
    }
    TOutputContextPtr muxer(raw);
    AVStream *stream = ff::avformat_new_stream(muxer.get(), nullptr);
    // The stream's parameters must be copied from the opened encoder before the header is written.
    if (!stream || ff::avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0) {
        return false;
    }
    stream->time_base = encoder->time_base;
    if (OpenAvio(&muxer->pb, ToFFmpegName(path), AVIO_FLAG_WRITE) < 0) {
        return false;
    }
    // Each step runs only if all earlier ones succeeded, but the close and the encoder release
    // below run in any case.
    bool written = ff::avformat_write_header(muxer.get(), nullptr) >= 0;
    frame->pts = 0;
    // Sending nullptr after the frame puts the encoder into draining, so the loop receives every
    // packet and then stops on AVERROR_EOF.
    written = written && ff::avcodec_send_frame(encoder.get(), frame.get()) >= 0
        && ff::avcodec_send_frame(encoder.get(), nullptr) >= 0;
    TPacketPtr packet(ff::av_packet_alloc());
    while (written && ff::avcodec_receive_packet(encoder.get(), packet.get()) >= 0) {
        packet->stream_index = stream->index;
        // avformat_write_header may change the stream's time base, so packet times are rescaled
        // from the encoder's base.
        ff::av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        written = ff::av_interleaved_write_frame(muxer.get(), packet.get()) >= 0;
    }
    written = written && ff::av_write_trailer(muxer.get()) >= 0;
    CloseAvio(&muxer->pb);
    // The explicit reset frees the codec context while this guard is held; the remaining handles
    // are destroyed after the guard at return.
    TMainThreadLockGuard codecs(TFFmpegLoader::Instance().CodecLock());
    encoder.reset();
    return written;
}

} // namespace

bool SaveBitmapAsGif(const TBitmap24 &bitmap, const std::string &path)
{
    // An empty picture is rejected before any file is created.
    if (bitmap.Width <= 0 || bitmap.Height <= 0) {
        return false;
    }
    const std::string partial = path + ".part";
    // std::remove also runs when WriteGif failed before creating the part file; it then simply
    // fails. A successful rename replaces an existing file at `path`.
    if (!WriteGif(bitmap, partial) || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

} // namespace vm
