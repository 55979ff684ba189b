/*
 * Drives one media playback for a host application. It loads the libraries, starts SDL, opens a
 * playback state through the engine, and then runs two threads: one runs the engine's event loop,
 * and one delivers position and state notifications to the host's handlers. The playback state is
 * held in a mutex-guarded shared pointer, so every caller works on its own counted copy.
 * Notifications pass through a ten-entry ring where back-to-back positions merge. Closing posts a
 * quit event, waits for the play thread, and joins both threads before another Open can start SDL
 * again.
 */
#include "FFPlay/TCustomPlayer.h"

#include "FFPlay/PlayerEngine.h"
#include "FFmpeg/PictureGeometry.h"
#include "FFmpegLoader/FFmpegApi.h"
#include "FFmpegLoader/TFFmpegLoader.h"
#include "FFmpegLogger/TFFLogger.h"
#include "MainThread.h"
#include "TextFormat.h"

#include <chrono>
#include <cstdlib>
#include <utility>

namespace vm {

namespace {

// Tries the lock for up to the timeout (in short polls: a timed wait on a mutex is not seen by
// ThreadSanitizer, which then takes its unlock for a fault).
bool TryLockFor(std::unique_lock<std::mutex> &lock, std::chrono::milliseconds timeout)
{
    // Polls every 5 ms, so a 100 ms timeout makes about 20 attempts.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// 24-bit BGR bitmap of a YUV 4:2:0 picture (bicubic); false when no converter can be made.
bool PictureToBitmap(const AVFrame &picture, TBitmap24 &bitmap)
{
    // Scales to the bitmap's current size, so the caller resizes the bitmap first; the converter
    // is made and freed on each call.
    SwsContext *converter = ff::sws_getContext(picture.width, picture.height,
        static_cast<AVPixelFormat>(picture.format), bitmap.Width, bitmap.Height, AV_PIX_FMT_BGR24,
        SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!converter) {
        return false;
    }
    std::uint8_t *planes[] = {bitmap.Pixels.data()};
    const int strides[] = {bitmap.Stride};
    ff::sws_scale(converter, picture.data, picture.linesize, 0, picture.height, planes, strides);
    ff::sws_freeContext(converter);
    return true;
}

} // namespace

TCustomPlayer::TCustomPlayer() = default;

// The handlers are cleared first, so no notification reaches the host while closing; the shown
// picture is released last.
TCustomPlayer::~TCustomPlayer()
{
    OnPosition = nullptr;
    OnState = nullptr;
    OnHook = nullptr;
    Close(true);
    JoinThreads();
    shown_.reset();
}

void TCustomPlayer::SetAspectRatio(float value)
{
    // The exchange returns the old value, so a reopen is posted only when the ratio actually
    // changes while a file is open.
    if (aspectRatio_.exchange(value) != value && IsOpen()) {
        PostUserEvent(kReopenEvent);
    }
}

bool TCustomPlayer::IsOpen() const
{
    return Playback() != nullptr;
}

// The returned copy keeps the state alive even if SetPlayback(nullptr) runs on another thread
// meanwhile.
std::shared_ptr<TPlaybackState> TCustomPlayer::Playback() const
{
    std::lock_guard<std::mutex> guard(playbackLock_);
    return playback_;
}

void TCustomPlayer::SetPlayback(std::shared_ptr<TPlaybackState> playback)
{
    std::lock_guard<std::mutex> guard(playbackLock_);
    playback_ = std::move(playback);
}

bool TCustomPlayer::LibrariesLoaded() const
{
    return TFFmpegLoader::Instance().AllLoaded(kPlayerLibraries);
}

bool TCustomPlayer::LoadLibraries(const std::string &folder)
{
    TFFmpegLoader &loader = TFFmpegLoader::Instance();
    loader.SetLibraryPath(folder);
    if (!loader.LoadSet(kPlayerLibraries)) {
        lastError_ = loader.LastError();
        return false;
    }
    return true;
}

void TCustomPlayer::ReportError(const std::string &text, bool keep)
{
    // Always logged; only with keep is the text also left in lastError_.
    FFLogger().ReportMessage(this, llError, text);
    if (keep) {
        lastError_ = text;
    }
}

bool TCustomPlayer::InitSdl()
{
    // Software drawing works on any window, whatever its visual, and needs no OpenGL.
    ff::SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    ff::SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ff::SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "0");
    const std::uint32_t systems
        = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_EVENTS | (DisableDisplay ? 0 : SDL_INIT_VIDEO);
    audioAvailable_ = true;
    // If initialization with audio fails, it is retried without audio, and audioAvailable_ records
    // the loss.
    if (ff::SDL_Init(systems) < 0) {
        // No sound device at all: the pictures still play.
        if (ff::SDL_Init(systems & ~SDL_INIT_AUDIO) < 0) {
            return false;
        }
        audioAvailable_ = false;
    }
    if (hostWindow_ != 0) {
        const char *audio = ff::SDL_GetCurrentAudioDriver();
        const char *video = ff::SDL_GetCurrentVideoDriver();
        FFLogger().ReportMessage(
            this, llDebug, Format("using audio driver: %s\n", audio ? audio : "(none)"));
        FFLogger().ReportMessage(
            this, llDebug, Format("using video driver: %s\n", video ? video : "(none)"));
    }
    return true;
}

bool TCustomPlayer::Open(const std::string &fileName, std::uintptr_t hostWindow, bool openPaused)
{
    if (!LibrariesLoaded()) {
        ReportError("libav or libsdl not loaded.", true);
        return false;
    }
    // The previous playback is closed and its threads joined before SDL is started again.
    Close(true);
    JoinThreads();
    // The driver names of another platform's choices are not SDL's here: the default drivers.
    hostWindow_ = hostWindow;
    if (!InitSdl()) {
        ReportError(Format("Could not initialize SDL with ScreenHandle(%u): %s",
                        static_cast<unsigned>(hostWindow), ff::SDL_GetError()),
            true);
        return false;
    }
    if (DisableDisplay) {
        DisableVideo = true;
    }
    {
        // Emptying the ring keeps the previous file's notifications from reaching the host.
        std::lock_guard<std::mutex> guard(queueLock_);
        queueRead_ = queueWrite_ = 0;
        queueNotEmpty_.Reset();
    }
    {
        std::lock_guard<std::mutex> guard(startLock_);
        playStarted_ = pauseAfterStart_ = false;
    }
    ff::SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
    ff::SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
    // On failure, the SDL_Quit below undoes InitSdl.
    std::shared_ptr<TPlaybackState> playback = OpenPlayback(*this, fileName, openPaused);
    if (!playback) {
        ff::SDL_Quit();
        return false;
    }
    if (playback->VideoIndex < 0 && !DisableDisplay) {
        playback->AudioDisplay = 1;
    }
    fileName_ = fileName;
    probe_.AttachContext(playback->Format.get());
    // Published before the threads start, so the refresh, notification and play threads all find
    // it.
    SetPlayback(playback);
    StartRefreshThread(*playback);
    if (TriggerEventInMainThread) {
        RunInMainThread([this] { NotifyFileOpen(); });
    } else {
        NotifyFileOpen();
    }
    // Reset before the threads start, so waits on them see only this run's signals.
    PlayThreadDone.Reset();
    notificationDone_.Reset();
    notificationThread_ = std::thread([this] { NotificationLoop(); });
    playThread_ = std::thread([this] { PlayThreadRun(); });
    return true;
}

// Clears the previous file's shown picture and bitmaps. It reports −1 sides when there is no
// video, and a duration of 0 for image sequences.
void TCustomPlayer::NotifyFileOpen()
{
    {
        std::lock_guard<std::mutex> guard(shownLock_);
        shown_.reset();
    }
    frame_.Resize(0, 0);
    hookBitmap_.Resize(0, 0);
    const std::shared_ptr<TPlaybackState> playback = Playback();
    if (!playback) {
        return;
    }
    TPlaybackState &s = *playback;
    if (const TFileOpenEvent handler = OnFileOpen.Get()) {
        int width = -1, height = -1;
        if (s.VideoDecoder && s.VideoDecoder->width > 0) {
            width = s.VideoDecoder->width;
            height = s.VideoDecoder->height;
            // The pictures are shown upright: a quarter turn swaps their sides.
            if (s.VideoStream && SwapsSides(PictureTurnOf(*s.VideoStream))) {
                std::swap(width, height);
            }
        }
        handler(
            *this, s.IsImageSequence ? 0 : s.Duration, width, height, ScreenWidth, ScreenHeight);
    }
}

TCustomPlayer::TTimingStats TCustomPlayer::TimingStats() const
{
    TTimingStats stats;
    if (const auto playback = Playback()) {
        stats.PicturesShown = playback->PicturesShown;
        stats.LargestAvOffset = playback->LargestAvOffset;
    }
    return stats;
}

void TCustomPlayer::Close(bool wait)
{
    // A paused playback is unpaused before the quit event is posted; without wait, the call only
    // posts the quit.
    if (const auto playback = Playback()) {
        if (playback->Paused) {
            TogglePausedState(*playback);
        }
        PostUserEvent(kQuitEvent);
        if (wait) {
            WaitForPlayThread();
        }
    }
    if (wait) {
        JoinThreads();
    }
}

// The play thread is joined first; it ends by posting psStop, and the Quit entry after that ends
// the notification thread if psStop did not.
void TCustomPlayer::JoinThreads()
{
    if (playThread_.joinable()) {
        playThread_.join();
    }
    if (notificationThread_.joinable()) {
        PostEvent(TNotification {TNotificationKind::Quit, psStop, 0});
        // It may be delivering into the main thread: keep running those calls while waiting.
        while (!notificationDone_.Wait(std::chrono::milliseconds(100))) { }
        notificationThread_.join();
    }
}

void TCustomPlayer::WaitForPlayThread()
{
    // Each round waits 100 ms for the play thread, then tries playerLock_ for up to 100 ms.
    // Attempts 1 to 10 repost the quit event, and attempts 11 to 20 repost it only while no read
    // is in progress. Past that, for example on the eleventh attempt during a blocked read, the
    // playback is shut down from here.
    int attempts = 0;
    for (;;) {
        if (PlayThreadDone.Wait(std::chrono::milliseconds(100))) {
            return;
        }
        const auto playback = Playback();
        if (!playback) {
            return;
        }
        std::unique_lock<std::mutex> held(playerLock_, std::defer_lock);
        if (!TryLockFor(held, std::chrono::milliseconds(100))) {
            continue;
        }
        ++attempts;
        if (attempts <= 10 || (attempts <= 20 && !playback->InRead)) {
            PostUserEvent(kQuitEvent);
            continue;
        }
        ShutDownPlayback(*this);
        return;
    }
}

void TCustomPlayer::ResetPerFileValues()
{
    PositionReported = false;
    LastReportedPosition = 0;
    currentPosition_ = -1;
    // Left set so that no seek waiter blocks once the file is gone.
    SeekDone.Set();
}

void TCustomPlayer::TDisplay::Release()
{
    // The texture goes before its renderer and the renderer before its window; the assignment then
    // resets every other field.
    Texture.reset();
    Renderer.reset();
    Window.reset();
    *this = TDisplay {};
}

// Clearing the pointer makes IsOpen false before SDL is quit; PlayThreadRun calls this while
// holding playerLock_.
void ShutDownPlayback(TCustomPlayer &player)
{
    const auto playback = player.Playback();
    if (!playback) {
        return;
    }
    ClosePlayback(*playback);
    player.Display.Release();
    player.SetPlayback(nullptr);
    player.ResetPerFileValues();
    ff::SDL_Quit();
}

void TCustomPlayer::Pause()
{
    if (const auto playback = Playback(); playback && !playback->Paused) {
        TogglePausedState(*playback);
        SetState(psPause);
    }
}

void TCustomPlayer::Resume()
{
    if (const auto playback = Playback(); playback && playback->Paused) {
        TogglePausedState(*playback);
        SetState(psResume);
    }
}

void TCustomPlayer::TogglePause()
{
    if (const auto playback = Playback()) {
        TogglePausedState(*playback);
        SetState(playback->Paused ? psPause : psResume);
    }
}

// Byte seeks pass the position unchanged. A time seek is clamped to Duration and offset by
// StartTime: with Duration 60 000 000, position 90 000 000 and StartTime 1 000 000, the target is
// 61 000 000.
void TCustomPlayer::Seek(std::uint8_t flags, bool wait, std::int64_t position)
{
    const auto playback = Playback();
    if (!playback) {
        return;
    }
    TPlaybackState &s = *playback;
    if (flags & kSeekByte) {
        RequestSeek(s, flags, wait, 0, position);
        return;
    }
    std::int64_t target = position;
    if (s.Duration > 0 && target > s.Duration) {
        target = s.Duration;
    }
    target += s.StartTime;
    RequestSeek(s, flags, wait, position <= 0 ? 1 : 0, target);
}

// Keeps a reference to the picture's buffers together with the playback's current pts, both under
// shownLock_.
void TCustomPlayer::SetShownPicture(const AVFrame &picture)
{
    std::lock_guard<std::mutex> guard(shownLock_);
    if (!shown_) {
        shown_.reset(ff::av_frame_alloc());
    }
    ff::av_frame_unref(shown_.get());
    if (shown_ && ff::av_frame_ref(shown_.get(), &picture) < 0) {
        ff::av_frame_unref(shown_.get());
    }
    const auto playback = Playback();
    shownPts_ = playback ? playback->CurrentPts.load() : 0;
}

// Returns a member bitmap that the next call overwrites. It is first sized to the decoder and
// zeroed, so it stays black until a picture has been shown. The position is shownPts_ in
// microseconds less StartTime, so 2.5 s with StartTime 0 gives 2 500 000.
const TBitmap24 &TCustomPlayer::CurrentFrame(std::int64_t *position)
{
    const auto playback = Playback();
    if (position) {
        *position = -1;
    }
    if (!playback || playback->VideoIndex < 0 || !playback->VideoDecoder) {
        frame_.Resize(0, 0);
        return frame_;
    }
    frame_.Resize(playback->VideoDecoder->width, playback->VideoDecoder->height);
    std::fill(frame_.Pixels.begin(), frame_.Pixels.end(), 0);
    std::lock_guard<std::mutex> guard(shownLock_);
    if (position) {
        *position = std::llround(shownPts_ * 1e6) - playback->StartTime;
    }
    if (shown_ && shown_->data[0]) {
        frame_.Resize(shown_->width, shown_->height);
        if (!PictureToBitmap(*shown_, frame_)) {
            frame_.Resize(0, 0);
        }
    }
    return frame_;
}

// Converts the queued picture to BGR, lets the handler draw on it, then converts it back so the
// drawing is shown; if the handler throws, the picture is left as it was.
void TCustomPlayer::RunPictureHook(TPlaybackState &playback, AVFrame &overlay, double pts)
{
    const TPlayerHookEvent handler = Hook ? OnHook.Get() : nullptr;
    if (!handler) {
        return;
    }
    hookBitmap_.Resize(overlay.width, overlay.height);
    if (!PictureToBitmap(overlay, hookBitmap_)) {
        ReportError("Cannot initialize the toRGB conversion context", false);
        return;
    }
    try {
        handler(*this, hookBitmap_, std::llround(pts * 1e6) - playback.StartTime);
    } catch (const std::exception &error) {
        FFLogger().ReportMessage(
            this, llError, std::string("Error occurs OnHook: ") + error.what());
        return;
    }
    SwsContext *back = ff::sws_getContext(hookBitmap_.Width, hookBitmap_.Height, AV_PIX_FMT_BGR24,
        overlay.width, overlay.height, static_cast<AVPixelFormat>(overlay.format), SWS_BICUBIC,
        nullptr, nullptr, nullptr);
    if (!back) {
        ReportError("Cannot initialize the fromRGB conversion context", false);
        return;
    }
    const std::uint8_t *planes[] = {hookBitmap_.Pixels.data()};
    const int strides[] = {hookBitmap_.Stride};
    ff::sws_scale(back, planes, strides, 0, hookBitmap_.Height, overlay.data, overlay.linesize);
    ff::sws_freeContext(back);
}

void TCustomPlayer::Redraw()
{
    if (IsOpen()) {
        PostUserEvent(kReopenEvent);
    }
}

void TCustomPlayer::SetState(TPlayState state)
{
    state_ = state;
    if (OnState) {
        PostEvent(TNotification {TNotificationKind::State, state, 0});
    } else if (state == psStop) {
        PostEvent(TNotification {TNotificationKind::Quit, state, 0});
    }
}

// If the play thread has not started yet, the pause is deferred, and PlayThreadRun reports it
// after psPlay.
void TCustomPlayer::PausedAfterOpen()
{
    std::lock_guard<std::mutex> guard(startLock_);
    if (playStarted_) {
        SetState(psPause);
    } else {
        pauseAfterStart_ = true;
    }
}

void TCustomPlayer::PostPosition(std::int64_t position)
{
    if (OnPosition) {
        PostEvent(TNotification {TNotificationKind::Position, psStop, position});
    }
}

void TCustomPlayer::PostEvent(const TNotification &entry)
{
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        // The slot before the write index holds the newest entry; with queueWrite_ 3, that is slot
        // 2.
        const int newest = (queueWrite_ + 9) % 10;
        // A burst of positions collapses to the latest; every state change is delivered.
        if (queueRead_ != queueWrite_ && entry.Kind == TNotificationKind::Position
            && queue_[static_cast<std::size_t>(newest)].Kind == TNotificationKind::Position) {
            queue_[static_cast<std::size_t>(newest)] = entry;
        } else {
            queue_[static_cast<std::size_t>(queueWrite_)] = entry;
            queueWrite_ = (queueWrite_ + 1) % 10;
            // Equal indexes mean empty, so the ring holds at most nine entries.
            if (queueWrite_ == queueRead_) {
                queueRead_ = (queueRead_ + 1) % 10; // full: the oldest goes
            }
        }
    }
    queueNotEmpty_.Set();
}

bool TCustomPlayer::TakeEvent(TNotification &entry)
{
    std::lock_guard<std::mutex> guard(queueLock_);
    if (queueRead_ == queueWrite_) {
        return false;
    }
    entry = queue_[static_cast<std::size_t>(queueRead_)];
    queueRead_ = (queueRead_ + 1) % 10;
    if (queueRead_ == queueWrite_) {
        // Reset under the lock once the ring is empty; a later Set from PostEvent only wakes the
        // loop.
        queueNotEmpty_.Reset();
    }
    return true;
}

void TCustomPlayer::NotificationLoop()
{
    // Sets notificationDone_ on every way out of the loop, which JoinThreads waits for.
    struct TDone
    {
        TManualEvent &Event;
        ~TDone() { Event.Set(); }
    } done {notificationDone_};
    for (;;) {
        TNotification entry;
        while (TakeEvent(entry)) {
            if (entry.Kind == TNotificationKind::Quit) {
                return;
            }
            // The handler is read when the call runs (on the main thread, where the window
            // clears it).
            auto deliver = [this, entry] {
                if (entry.Kind == TNotificationKind::Position) {
                    if (const TPositionEvent handler = OnPosition.Get()) {
                        handler(*this, entry.Position);
                    }
                } else if (entry.Kind == TNotificationKind::State) {
                    if (const TPlayStateEvent handler = OnState.Get()) {
                        handler(*this, entry.State);
                    }
                }
            };
            if (TriggerEventInMainThread) {
                RunInMainThread(deliver);
            } else {
                deliver();
            }
            if (entry.Kind == TNotificationKind::State && entry.State == psStop) {
                return;
            }
        }
        // Wakes at least once a second even without a signal.
        queueNotEmpty_.Wait(std::chrono::milliseconds(1000));
    }
}

void TCustomPlayer::PlayThreadRun()
{
    {
        // psPlay and any deferred pause are posted under startLock_, so PausedAfterOpen cannot
        // slip between them.
        std::lock_guard<std::mutex> guard(startLock_);
        SetState(psPlay);
        playStarted_ = true;
        if (pauseAfterStart_) {
            pauseAfterStart_ = false;
            SetState(psPause);
        }
    }
    try {
        EventLoop(*this);
    } catch (const std::exception &error) {
        FFLogger().ReportMessage(
            this, llFatal, std::string("PlayThread Exception: ") + error.what());
        // After an exception from the event loop, the playback is shut down under playerLock_; the
        // thread still reports psStop and signals PlayThreadDone.
        std::lock_guard<std::mutex> guard(playerLock_);
        ShutDownPlayback(*this);
    }
    SetState(psStop);
    PlayThreadDone.Set();
}

} // namespace vm
