// The player's sound: decoding into signed 16-bit blocks and SDL's audio callback. The
// callback never waits: it plays silence when nothing is ready.
#include "FFPlay/PlayerEngine.h"
#include "FFPlay/TCustomPlayer.h"

#include "FFmpegLoader/FFmpegApi.h"
#include "FFmpegLogger/TFFLogger.h"
#include "SampleRates.h"
#include "TextFormat.h"

#include <algorithm>
#include <cstring>

namespace vm {

namespace {

// FillAudio zeroes this many bytes of AudioBuffer when no block is ready, so it must not exceed
// that buffer's size.
constexpr std::size_t kSilenceBytes = 1024;

// A converter from the decoded frame's layout to the device's signed 16-bit samples.
bool EnsureConverter(TPlaybackState &s, const AVFrame &frame)
{
    // The converter is reused only while the sample format, rate and channel count match the
    // previous frame's; the channels are compared only by count.
    if (s.AudioConverter && s.AudioConverterFormat == frame.format
        && s.AudioConverterRate == frame.sample_rate
        && s.AudioConverterChannels == frame.ch_layout.nb_channels) {
        return true;
    }
    // Dropped before the rebuild, so after a failure no converter is left and the next frame tries
    // again.
    s.AudioConverter.reset();
    if (!ResamplableRates(frame.sample_rate, s.AudioRate)) {
        s.Player.ReportError(
            Format("Cannot convert %d Hz audio to %d Hz", frame.sample_rate, s.AudioRate), false);
        return false;
    }
    AVChannelLayout out {};
    ff::av_channel_layout_default(&out, s.AudioChannels);
    SwrContext *converter = nullptr;
    const int made = ff::swr_alloc_set_opts2(&converter, &out, AV_SAMPLE_FMT_S16, s.AudioRate,
        const_cast<AVChannelLayout *>(&frame.ch_layout), static_cast<AVSampleFormat>(frame.format),
        frame.sample_rate, 0, nullptr);
    ff::av_channel_layout_uninit(&out);
    // On failure the half-made context is freed here, and AudioConverter stays empty.
    if (made < 0 || ff::swr_init(converter) < 0) {
        ff::swr_free(&converter);
        const char *name = ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame.format));
        s.Player.ReportError(
            Format("Cannot convert %s sample format to %s sample format", name ? name : "?", "s16"),
            false);
        return false;
    }
    s.AudioConverter.reset(converter);
    s.AudioConverterFormat = frame.format;
    s.AudioConverterRate = frame.sample_rate;
    s.AudioConverterChannels = frame.ch_layout.nb_channels;
    return true;
}

// The decoded frame as signed 16-bit samples in AudioBuffer: the byte count, or −1.
int ConvertFrame(TPlaybackState &s, const AVFrame &frame)
{
    if (!EnsureConverter(s, frame)) {
        return -1;
    }
    // One sample frame takes 2 bytes per channel, 4 for stereo. A 288000-byte buffer then has room
    // for 72000 stereo sample frames.
    const int bytesPerSample = 2 * s.AudioChannels;
    const int room = static_cast<int>(s.AudioBuffer.size()) / bytesPerSample;
    std::uint8_t *out[] = {s.AudioBuffer.data()};
    const int samples = ff::swr_convert(s.AudioConverter.get(), out, room,
        const_cast<const std::uint8_t **>(frame.extended_data), frame.nb_samples);
    if (samples < 0) {
        s.Player.ReportError("av_audio_convert() failed", false);
        return -1;
    }
    // For example, 1024 converted stereo sample frames give 4096 bytes.
    return samples * bytesPerSample;
}

} // namespace

int DecodeAudioFrame(TPlaybackState &s)
{
    AVCodecContext *decoder = s.AudioDecoder.get();
    if (!s.AudioFrame) {
        s.AudioFrame.reset(ff::av_frame_alloc());
    }
    for (;;) {
        // Returning −1 while paused or aborted makes the callback play silence.
        if (s.Paused || s.AudioQueue.Aborted()) {
            return -1;
        }
        // Frames the decoder already holds are taken before another packet is sent, so one packet
        // can give several blocks.
        const int received = ff::avcodec_receive_frame(decoder, s.AudioFrame.get());
        if (received == 0) {
            const int bytes = ConvertFrame(s, *s.AudioFrame);
            ff::av_frame_unref(s.AudioFrame.get());
            // A frame that gives no samples, or cannot be converted, is skipped and the loop tries
            // the next one.
            if (bytes <= 0) {
                continue; // no samples, or a block that could not be converted
            }
            // The clock advances by the block's duration: 4096 bytes at 2 channels and 44100 Hz
            // adds 4096 / 176400 ≈ 0.0232 s.
            s.AudioClock
                = s.AudioClock + static_cast<double>(bytes) / (2.0 * s.AudioChannels * s.AudioRate);
            return bytes;
        }
        TQueuedPacket entry;
        // A non-blocking Get: an empty or aborted queue ends the attempt with −1, so the audio
        // callback never waits on the read thread.
        if (s.AudioQueue.Get(entry, false) <= 0) {
            return -1;
        }
        if (entry.Flush) {
            ff::avcodec_flush_buffers(decoder);
            continue;
        }
        if (entry.Packet->pts != AV_NOPTS_VALUE) {
            // A packet's pts resets the clock to stream time, and the following blocks add their
            // durations to it.
            s.AudioClock
                = av_q2d(s.AudioStream->time_base) * static_cast<double>(entry.Packet->pts);
        }
        // A rejected packet is only logged, and the loop goes on to receive frames or take the
        // next packet.
        if (ff::avcodec_send_packet(decoder, entry.Packet.get()) < 0) {
            FFLogger().ReportMessage(&s.Player, llInfo, "avcodec_decode_audio2() failed");
        }
    }
}

void FillAudio(void *userdata, std::uint8_t *stream, int length)
{
    TPlaybackState &s = *static_cast<TPlaybackState *>(userdata);
    s.LastCallbackTime = NowUs();
    // The output is zeroed first because SDL_MixAudioFormat mixes into the destination; when
    // muted, that silence is what plays.
    std::memset(stream, 0, static_cast<std::size_t>(length));
    while (length > 0) {
        // Once the current block is used up, the next one is decoded.
        if (s.AudioBufferIndex >= s.AudioBufferSize) {
            if (s.AudioQueue.Aborted()) {
                return;
            }
            const int bytes = DecodeAudioFrame(s);
            if (bytes < 0) {
                // A silence block stands in for a failed decode, so the loop still advances
                // through the requested length.
                std::memset(s.AudioBuffer.data(), 0, kSilenceBytes);
                s.AudioBufferSize = kSilenceBytes;
            } else {
                s.AudioBufferSize = static_cast<std::size_t>(bytes);
                if (s.AudioDisplay) {
                    const auto *samples
                        = reinterpret_cast<const std::int16_t *>(s.AudioBuffer.data());
                    int index = s.SampleArrayIndex;
                    // Each 16-bit sample goes into the waveform ring, wrapping at
                    // kSampleArraySize.
                    for (std::size_t i = 0; i < s.AudioBufferSize / 2; ++i) {
                        s.SampleArray[static_cast<std::size_t>(index)].store(
                            samples[i], std::memory_order_relaxed);
                        index = (index + 1) % TPlaybackState::kSampleArraySize;
                    }
                    s.SampleArrayIndex = index;
                }
            }
            s.AudioBufferIndex = 0;
        }
        // The chunk is the smaller of what SDL still wants and what is left of the block; the
        // remainder carries over to the next callback.
        const std::size_t chunk
            = std::min(static_cast<std::size_t>(length), s.AudioBufferSize - s.AudioBufferIndex);
        if (!s.Player.Mute) {
            ff::SDL_MixAudioFormat(stream, s.AudioBuffer.data() + s.AudioBufferIndex, AUDIO_S16SYS,
                static_cast<std::uint32_t>(chunk), s.Player.AudioVolume);
        }
        stream += chunk;
        length -= static_cast<int>(chunk);
        s.AudioBufferIndex += chunk;
    }
    // The unplayed part of the current block is published for readers on other threads.
    s.AudioPending = s.AudioBufferSize - s.AudioBufferIndex;
}

} // namespace vm
