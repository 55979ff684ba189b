// Opening and closing a stream's decoder for playback.
#include "FFPlay/PlayerEngine.h"
#include "FFPlay/TCustomPlayer.h"

#include "FFmpegLoader/FFmpegApi.h"
#include "FFmpegLoader/TFFmpegLoader.h"

namespace vm {

namespace {

TPacketQueue &QueueOf(TPlaybackState &s, int type)
{
    // Any type other than audio or video maps to the subtitle queue; DecoderOf below follows the
    // same rule.
    return type == AVMEDIA_TYPE_AUDIO ? s.AudioQueue
        : type == AVMEDIA_TYPE_VIDEO  ? s.VideoQueue
                                      : s.SubtitleQueue;
}

TCodecContextPtr &DecoderOf(TPlaybackState &s, int type)
{
    return type == AVMEDIA_TYPE_AUDIO ? s.AudioDecoder
        : type == AVMEDIA_TYPE_VIDEO  ? s.VideoDecoder
                                      : s.SubtitleDecoder;
}

// The SDL audio device for the decoder: its rate, signed 16-bit, one or two channels.
bool OpenAudioDevice(TPlaybackState &s, const AVCodecContext &decoder)
{
    SDL_AudioSpec wanted {};
    SDL_AudioSpec obtained {};
    wanted.freq = decoder.sample_rate;
    wanted.format = AUDIO_S16SYS;
    // A mono source asks for mono; every other channel count asks for stereo, and the converter
    // downmixes or upmixes to that.
    wanted.channels = static_cast<std::uint8_t>(decoder.ch_layout.nb_channels == 1 ? 1 : 2);
    wanted.samples = 1024;
    wanted.callback = &FillAudio;
    wanted.userdata = &s;
    const SDL_AudioDeviceID device = ff::SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        s.Player.ReportError(std::string("SDL_OpenAudio() failed: ") + ff::SDL_GetError(), false);
        return false;
    }
    s.AudioDevice = device;
    // SDL may grant a different rate or channel count; the converter and the audio clock use the
    // granted values.
    s.AudioRate = obtained.freq;
    s.AudioChannels = obtained.channels;
    return true;
}

} // namespace

int OpenStreamDecoder(TPlaybackState &s, int streamIndex)
{
    // Needs Format open and streamIndex within its streams.
    AVStream *stream = s.Format->streams[streamIndex];
    const int type = stream->codecpar->codec_type;
    const AVCodec *codec = ff::avcodec_find_decoder(stream->codecpar->codec_id);
    TCodecContextPtr decoder(ff::avcodec_alloc_context3(codec));
    if (!codec || !decoder
        || ff::avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
        s.Player.ReportError("avcodec_open() failed.", false);
        return -1;
    }
    // Tells the decoder which time base the packet timestamps use.
    decoder->pkt_timebase = stream->time_base;
    decoder->workaround_bugs = 1;
    decoder->err_recognition = AV_EF_CRCCHECK;
    decoder->error_concealment = 3;
    decoder->thread_count = 1;
    decoder->lowres = 0;
    decoder->idct_algo = FF_IDCT_AUTO;
    int opened = 0;
    {
        // Decoders are opened and freed only while holding the loader's codec lock, here and again
        // at 645 and 717.
        std::lock_guard<std::mutex> codecs(TFFmpegLoader::Instance().CodecLock());
        opened = ff::avcodec_open2(decoder.get(), codec, nullptr);
    }
    if (opened < 0) {
        s.Player.ReportError("avcodec_open() failed.", false);
        return -1;
    }
    if (type == AVMEDIA_TYPE_AUDIO && !OpenAudioDevice(s, *decoder)) {
        // If the device cannot be opened, the decoder is freed and nothing is published for this
        // stream.
        std::lock_guard<std::mutex> codecs(TFFmpegLoader::Instance().CodecLock());
        decoder.reset();
        return -1;
    }
    // Lets the demuxer deliver this stream's packets again; CloseStreamDecoder sets AVDISCARD_ALL.
    stream->discard = AVDISCARD_DEFAULT;
    // The decoder is stored before the queue starts and before any thread is started, so the new
    // thread finds it in place.
    DecoderOf(s, type) = std::move(decoder);
    TPacketQueue &queue = QueueOf(s, type);
    // Start clears the abort mark and any leftover entries, then the flush marker becomes the
    // decoder's first entry.
    queue.Start();
    queue.PutFlush();
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
        s.VideoIndex = streamIndex;
        s.VideoStream = stream;
        // The thread holds s by reference; CloseStreamDecoder joins it before the decoder is
        // freed.
        s.VideoThread = std::thread([&s] { VideoThreadRun(s); });
        break;
    case AVMEDIA_TYPE_AUDIO:
        s.AudioIndex = streamIndex;
        s.AudioStream = stream;
        // The duration is rescaled to µs: 90000 ticks at a 1/90000 time base give 1000000.
        s.AudioDuration = stream->duration == AV_NOPTS_VALUE
            ? -1
            : ff::av_rescale_q(stream->duration, stream->time_base, AVRational {1, AV_TIME_BASE});
        // The block state is reset before the device is unpaused at 670, because unpausing starts
        // the callbacks that read it.
        s.AudioBufferSize = 0;
        s.AudioBufferIndex = 0;
        s.AudioPending = 0;
        s.AudioPacket.reset();
        ff::SDL_PauseAudioDevice(s.AudioDevice, 0);
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        s.SubtitleIndex = streamIndex;
        s.SubtitleStream = stream;
        s.SubtitleThread = std::thread([&s] { SubtitleThreadRun(s); });
        break;
    default:
        break;
    }
    return 0;
}

void CloseStreamDecoder(TPlaybackState &s, int streamIndex)
{
    AVStream *stream = s.Format->streams[streamIndex];
    const int type = stream->codecpar->codec_type;
    TPacketQueue &queue = QueueOf(s, type);
    // Aborting first makes blocked Get calls return −1, so the decoding threads can leave their
    // loops.
    queue.Abort();
    if (type == AVMEDIA_TYPE_VIDEO) {
        {
            // Wakes any thread waiting on PictureChanged so it can see the abort before the join.
            std::lock_guard<std::mutex> guard(s.PictureLock);
            s.PictureChanged.notify_all();
        }
        if (s.VideoThread.joinable()) {
            s.VideoThread.join();
        }
    } else if (type == AVMEDIA_TYPE_AUDIO) {
        if (s.AudioDevice != 0) {
            ff::SDL_CloseAudioDevice(s.AudioDevice); // waits for a running callback
            s.AudioDevice = 0;
        }
        // Reset only once the device is closed, so no callback can still be using the converter.
        s.AudioConverter.reset();
    } else if (type == AVMEDIA_TYPE_SUBTITLE) {
        {
            std::lock_guard<std::mutex> guard(s.SubpictureLock);
            // Set under SubpictureLock before the notify, so a waiting subtitle thread sees the
            // change when it wakes.
            s.SubtitleStreamChanged = true;
            s.SubpictureChanged.notify_all();
        }
        if (s.SubtitleThread.joinable()) {
            s.SubtitleThread.join();
        }
    }
    // The queue is emptied only after its consumer has stopped, so no packet is taken while it is
    // being dropped.
    queue.Flush();
    stream->discard = AVDISCARD_ALL;
    {
        std::lock_guard<std::mutex> codecs(TFFmpegLoader::Instance().CodecLock());
        DecoderOf(s, type).reset();
    }
    // The stream indices return to −1 last, once the decoder and its thread are gone.
    if (type == AVMEDIA_TYPE_VIDEO) {
        s.VideoIndex = -1;
        s.VideoStream = nullptr;
    } else if (type == AVMEDIA_TYPE_AUDIO) {
        s.AudioIndex = -1;
        s.AudioStream = nullptr;
        s.AudioDuration = -1;
    } else {
        s.SubtitleIndex = -1;
        s.SubtitleStream = nullptr;
    }
}

} // namespace vm
