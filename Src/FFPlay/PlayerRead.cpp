// Opening a file for playback and its read thread: stream choice, decoders, the packet queues
// and seeking.
#include "FFPlay/PlayerEngine.h"
#include "FFPlay/TCustomPlayer.h"

#include "FFmpegErrors.h"
#include "FFmpegLoader/FFmpegApi.h"
#include "FFmpegLoader/TFFmpegLoader.h"
#include "FFmpegLogger/TFFLogger.h"
#include "MainThread.h"
#include "TextFormat.h"
#include "UnicodeProtocol/UnicodeProtocol.h"

#include <chrono>
#include <climits>
#include <cstring>

namespace vm {

namespace {

// Runs the read side of playback. OpenPlayback starts the read thread and waits, letting
// main-thread calls run, until OpenInput reports through OpenState: 1 open, −1 failed, −2 failed
// and cleaned up. ReadLoop then hands pause changes to the demuxer, serves seeks through DoSeek,
// sleeps while the queues are full and routes packets by stream index into the three queues until
// AbortRequest. The thread then waits for ClosePlayback's abort before closing the decoders and
// freeing the format context. ClosePlayback aborts the queues, wakes picture waiters and joins the
// read and refresh threads.
constexpr std::int64_t kQueueLimit = 15 * 1024 * 1024;
constexpr std::int64_t kAudioEnough = 320 * 1024;
constexpr int kPacketsEnough = 5;

// A nonzero return makes blocking FFmpeg I/O give up, so setting AbortRequest also ends a read in
// progress.
int InterruptCallback(void *opaque)
{
    return static_cast<TPlaybackState *>(opaque)->AbortRequest.load() ? 1 : 0;
}

// True when all queues together hold over 15 MiB. Otherwise it is true only when each open stream
// has enough: audio over 320 KiB, video and subtitle over 5 packets. A stream that is not open
// always counts as enough.
bool QueuesHaveEnough(const TPlaybackState &s)
{
    if (s.AudioQueue.Size() + s.VideoQueue.Size() + s.SubtitleQueue.Size() > kQueueLimit) {
        return true;
    }
    const bool audio = s.AudioIndex < 0 || s.AudioQueue.Size() > kAudioEnough;
    const bool video = s.VideoIndex < 0 || s.VideoQueue.Count() > kPacketsEnough;
    const bool subtitle = s.SubtitleIndex < 0 || s.SubtitleQueue.Count() > kPacketsEnough;
    return audio && video && subtitle;
}

void DoSeek(TPlaybackState &s)
{
    const std::int64_t target = s.SeekTarget;
    const int rel = s.SeekRel;
    const int flags = s.SeekFlags;
    // The landing window is bounded on one side by rel. A forward move keeps above target − rel +
    // 2 and a backward move keeps below target − rel − 2; with rel 0 the window is unbounded.
    const std::int64_t low = rel > 0 ? target - rel + 2 : INT64_MIN;
    const std::int64_t high = rel < 0 ? target - rel - 2 : INT64_MAX;
    int result = ff::avformat_seek_file(s.Format.get(), -1, low, target, high, flags);
    // If that seek fails, av_seek_frame is tried with the same flags, then with the backward flag
    // flipped.
    if (result < 0) {
        result = ff::av_seek_frame(s.Format.get(), -1, target, flags);
    }
    if (result < 0) {
        result = ff::av_seek_frame(s.Format.get(), -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
    }
    // On failure the queues are left untouched, and FrameDecoded is set so that a waiting
    // RequestSeek does not wait for a frame.
    if (result < 0) {
        s.Player.ReportError(Format("%s: error while seeking", s.FileName.c_str()), false);
        if (s.VideoIndex >= 0) {
            s.Player.FrameDecoded.Set();
        }
    } else {
        if (s.VideoIndex >= 0) {
            // Before the flush marker is queued: the video thread sets FirstFrameAfterFlush
            // when it meets the marker, and its first picture after it ends the dropping. Under
            // the picture lock, which that picture is queued with.
            std::lock_guard<std::mutex> guard(s.PictureLock);
            s.FirstFrameAfterFlush = false;
            s.SeekHappened = true;
            s.Player.FrameDecoded.Reset();
        }
        // Each open stream's queue is emptied and then given a flush marker.
        const std::pair<TPacketQueue *, int> queues[] = {{&s.AudioQueue, s.AudioIndex},
            {&s.SubtitleQueue, s.SubtitleIndex}, {&s.VideoQueue, s.VideoIndex}};
        for (const auto &[queue, index] : queues) {
            if (index >= 0) {
                queue->Flush();
                queue->PutFlush();
            }
        }
    }
    // Cleared whatever the result, so end detection and reporting start over. SeekDone is set
    // last, after SeekRequest is cleared.
    s.EofReported = false;
    s.FileEnded = false;
    s.Ended = false;
    s.EndReported = false; // the end comes again after a seek
    s.SeekRequest = false;
    s.Player.SeekDone.Set();
}

// Opens the input and its decoders; false with LastError when nothing can be played.
bool OpenInput(TPlaybackState &s)
{
    TCustomPlayer &player = s.Player;
    s.Format.reset(ff::avformat_alloc_context());
    if (!s.Format) {
        player.ReportError("av_mallocz() failed.", true);
        return false;
    }
    // The callback is set before opening, so the open itself can be aborted.
    s.Format->interrupt_callback = AVIOInterruptCB {&InterruptCallback, &s};
    AVDictionary *options = nullptr;
    // video_size is passed only when both frame sizes are set; framerate is always passed as 25.
    if (player.FrameWidth > 0 && player.FrameHeight > 0) {
        ff::av_dict_set(&options, "video_size",
            Format("%dx%d", player.FrameWidth, player.FrameHeight).c_str(), 0);
    }
    ff::av_dict_set(&options, "framerate", "25", 0);
    // Opening frees the context when it fails.
    AVFormatContext *raw = s.Format.release();
    const int opened = OpenInputFile(&raw, ToFFmpegName(s.FileName), nullptr, &options);
    // The pointer is released before the call and taken back after it, so the smart pointer never
    // frees a context the call already freed.
    s.Format.reset(raw);
    ff::av_dict_free(&options);
    if (opened < 0) {
        player.ReportError(FormatAvError(s.FileName, opened), true);
        return false;
    }
    int found = 0;
    {
        // Stream probing runs under the loader's codec lock.
        std::lock_guard<std::mutex> codecs(TFFmpegLoader::Instance().CodecLock());
        found = ff::avformat_find_stream_info(s.Format.get(), nullptr);
    }
    if (found < 0) {
        player.ReportError(Format("%s: could not find codec parameters", s.FileName.c_str()), true);
        return false;
    }
    if (s.Format->pb) {
        // Cleared after probing, so ReadLoop's end test starts false.
        s.Format->pb->eof_reached = 0;
    }
    const char *demuxer = s.Format->iformat ? s.Format->iformat->name : "";
    // Image sequences report no position or end-of-file message. Capture sources are never late
    // and never report an end.
    s.IsImageSequence = std::strcmp(demuxer, "image2") == 0;
    s.IsCapture = std::strcmp(demuxer, "video4linux2,v4l2") == 0;
    // StartTime keeps its earlier value when the file gives none. An unknown Duration becomes −1.
    if (s.Format->start_time != AV_NOPTS_VALUE) {
        s.StartTime = s.Format->start_time;
    }
    s.Duration = s.Format->duration == AV_NOPTS_VALUE ? -1 : s.Format->duration;

    // The richest stream of each kind (most frames met while probing; the first on a tie).
    int chosen[3] = {-1, -1, -1}; // video, audio, subtitle
    std::int64_t frames[3] = {-1, -1, -1};
    for (unsigned i = 0; i < s.Format->nb_streams; ++i) {
        AVStream *stream = s.Format->streams[i];
        // Every stream starts discarded; the streams not chosen stay discarded.
        stream->discard = AVDISCARD_ALL;
        const int type = stream->codecpar->codec_type;
        const int kind = type == AVMEDIA_TYPE_VIDEO ? 0
            : type == AVMEDIA_TYPE_AUDIO            ? 1
            : type == AVMEDIA_TYPE_SUBTITLE         ? 2
                                                    : -1;
        // Audio is skipped when disabled or unavailable. Video and subtitle streams are both
        // skipped by DisableVideo.
        const bool disabled
            = kind == 1 ? player.DisableAudio || !player.AudioAvailable() : player.DisableVideo;
        if (kind < 0 || disabled) {
            continue;
        }
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            continue; // a cover picture is not a video to play
        }
        // An unknown count is 0, which still beats the initial −1. The strict > keeps the first
        // stream on a tie.
        const std::int64_t count = stream->nb_frames > 0 ? stream->nb_frames : 0;
        if (count > frames[kind]) {
            frames[kind] = count;
            chosen[kind] = static_cast<int>(i);
        }
    }
    // Opened in the order audio, video, subtitle. Only the resulting indexes are checked, not each
    // open's result.
    for (int kind : {1, 0, 2}) {
        if (chosen[kind] >= 0) {
            OpenStreamDecoder(s, chosen[kind]);
        }
    }
    if (s.AudioIndex < 0 && s.VideoIndex < 0) {
        player.ReportError(
            Format("%s: could not open codecs, no stream to play.", s.FileName.c_str()), true);
        return false;
    }
    return true;
}

void ReadLoop(TPlaybackState &s)
{
    TCustomPlayer &player = s.Player;
    TPacketPtr packet(ff::av_packet_alloc());
    while (!s.AbortRequest) {
        // Each pause change is passed to the demuxer once. ReadPauseResult is kept for
        // TogglePausedState.
        if (s.Paused != s.LastPaused) {
            s.LastPaused = s.Paused;
            if (s.LastPaused) {
                s.ReadPauseResult = ff::av_read_pause(s.Format.get());
            } else {
                ff::av_read_play(s.Format.get());
            }
        }
        if (s.SeekRequest) {
            DoSeek(s);
        }
        // While the queues are full, the loop sleeps 10 ms, still serving pause changes and seeks
        // on each pass.
        if (QueuesHaveEnough(s)) {
            SleepMs(10);
            continue;
        }
        // At the end, each pass queues an empty packet for the video stream and sets FrameDecoded.
        // Ended is set once all three queues are drained.
        if (s.FileEnded || (s.Format->pb && s.Format->pb->eof_reached)) {
            if (s.VideoIndex >= 0) {
                TPacketPtr end(ff::av_packet_alloc());
                end->stream_index = s.VideoIndex;
                s.VideoQueue.Put(std::move(end));
                player.FrameDecoded.Set();
            }
            SleepMs(10);
            if (s.AudioQueue.Count() == 0 && s.VideoQueue.Count() == 0
                && s.SubtitleQueue.Count() == 0) {
                s.Ended = true;
            }
            continue;
        }
        s.InRead = true;
        const int result = ff::av_read_frame(s.Format.get(), packet.get());
        s.InRead = false;
        // On abort during the read, the loop leaves without handling the result.
        if (s.AbortRequest) {
            break;
        }
        if (result < 0) {
            if (result == AVERROR(EAGAIN)) {
                SleepMs(10);
                continue;
            }
            if (s.VideoIndex >= 0) {
                player.FrameDecoded.Set();
            }
            // End or error is logged once until DoSeek clears EofReported; image sequences never
            // log it.
            if (!s.IsImageSequence && !s.EofReported) {
                s.EofReported = true;
                if (result == AVERROR_EOF) {
                    FFLogger().ReportMessage(
                        &player, llInfo, Format("reach end of file: %s", s.FileName.c_str()));
                } else {
                    player.ReportError(
                        Format("error #%d while reading file: %s", result, s.FileName.c_str()),
                        false);
                }
            }
            if (result == AVERROR_EOF) {
                s.FileEnded = true;
            }
            // An I/O error on the context ends the loop. Other errors are retried after 100 ms,
            // and EOF goes on to the end branch.
            if (s.Format->pb && s.Format->pb->error) {
                break;
            }
            if (result != AVERROR_EOF) {
                SleepMs(100);
            }
            continue;
        }
        // The packet is moved out, so the reusable packet is empty for the next read. Packets of
        // streams that are not open are freed with taken.
        TPacketPtr taken(ff::av_packet_alloc());
        ff::av_packet_move_ref(taken.get(), packet.get());
        if (taken->stream_index == s.AudioIndex) {
            s.AudioQueue.Put(std::move(taken));
        } else if (taken->stream_index == s.VideoIndex) {
            s.VideoQueue.Put(std::move(taken));
        } else if (taken->stream_index == s.SubtitleIndex) {
            s.SubtitleQueue.Put(std::move(taken));
        }
    }
}

void ReadThreadRun(TPlaybackState &s)
{
    // After the loop, ReadEnded and both events are set, so waits in RequestSeek and
    // TogglePausedState return.
    const bool opened = OpenInput(s);
    if (opened) {
        s.OpenState = 1;
        NotifyMainThread();
        ReadLoop(s);
        s.ReadEnded = true;
        s.Player.SeekDone.Set();
        s.Player.FrameDecoded.Set();
        // Ended by itself: the threads are joined by ClosePlayback, which sets the abort.
        while (!s.AbortRequest) {
            SleepMs(100);
        }
    } else {
        s.OpenState = -1;
        NotifyMainThread();
    }
    if (s.OpenState != 1) {
        s.OpenState = -1;
    }
    // The decoders are closed only after the thread has stopped reading.
    for (int index : {s.AudioIndex.load(), s.VideoIndex.load(), s.SubtitleIndex.load()}) {
        if (index >= 0) {
            CloseStreamDecoder(s, index);
        }
    }
    s.Player.Probe().CloseFile(); // detaches from the context
    if (s.Format) {
        // The callback is cleared before the context is freed.
        s.Format->interrupt_callback = AVIOInterruptCB {nullptr, nullptr};
        s.Format.reset();
    }
    if (!opened) {
        // −2 tells OpenPlayback that cleanup is done and the thread can be joined.
        s.OpenState = -2;
        NotifyMainThread();
    }
}

// Waits (10 ms steps, running queued main-thread calls on the main thread) until done().
template<typename TDone> void WaitFor(TDone done)
{
    // On the main thread, queued main-thread calls run while waiting, so work the read thread
    // posts there cannot stall the wait.
    while (!done()) {
        if (IsMainThread()) {
            WaitInMainThreadUntil([&] { return done(); },
                std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
        } else {
            SleepMs(10);
        }
    }
}

} // namespace

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Pushes an SDL user event carrying code, for EventLoop on the play thread.
void PostUserEvent(int code)
{
    SDL_Event event {};
    event.type = SDL_USEREVENT;
    event.user.code = code;
    ff::SDL_PushEvent(&event);
}

std::shared_ptr<TPlaybackState> OpenPlayback(
    TCustomPlayer &player, const std::string &fileName, bool openPaused)
{
    auto state = std::make_shared<TPlaybackState>(player);
    if (openPaused) {
        state->Paused = true;
        state->OpenPausedCount = 1;
    }
    state->FileName = fileName;
    state->AudioBuffer.resize(TPlaybackState::kAudioBufferSize);
    TPlaybackState &s = *state;
    try {
        // The thread uses s by reference; the state must outlive it, and ClosePlayback or the
        // failure path below joins it.
        s.ReadThread = std::thread([&s] { ReadThreadRun(s); });
    } catch (const std::system_error &) {
        player.ReportError("SDL_CreateThread() failed.", true);
        return nullptr;
    }
    // Waits for either outcome. On failure it also waits for −2, meaning cleanup is done, before
    // joining.
    WaitFor([&s] { return s.OpenState != 0; });
    if (s.OpenState == 1) {
        return state;
    }
    WaitFor([&s] { return s.OpenState == -2; });
    s.AbortRequest = true;
    s.ReadThread.join();
    return nullptr;
}

void StartRefreshThread(TPlaybackState &s)
{
    s.RefreshThread = std::thread([&s] {
        while (!s.AbortRequest) {
            // A refresh is posted only when none is outstanding; EventLoop clears RefreshPending
            // after handling it. The poll is 20 ms in waveform mode, otherwise 5 ms.
            if (!s.RefreshPending.exchange(true)) {
                PostUserEvent(kRefreshEvent);
            }
            SleepMs(s.AudioIndex >= 0 && s.AudioDisplay ? 20 : 5);
        }
    });
}

void ClosePlayback(TPlaybackState &s)
{
    // Order matters: the abort flag first, then aborting the queues and notifying PictureChanged
    // to wake blocked threads, then joining. The picture slots are freed only after both threads
    // are gone.
    s.AbortRequest = true;
    for (TPacketQueue *queue : {&s.AudioQueue, &s.VideoQueue, &s.SubtitleQueue}) {
        queue->Abort();
    }
    {
        std::lock_guard<std::mutex> guard(s.PictureLock);
        s.PictureChanged.notify_all();
    }
    if (s.ReadThread.joinable()) {
        s.ReadThread.join();
    }
    if (s.RefreshThread.joinable()) {
        s.RefreshThread.join();
    }
    for (TPictureSlot &slot : s.Pictures) {
        slot.Overlay.reset();
        slot.Allocated = false;
    }
}

} // namespace vm
