// TCustomPlayer: plays one media file for the host program: pictures in a window the host
// hands over (or a window of its own), sound on the sound card. It loads FFmpeg and SDL
// through the loader, owns the playback (TPlaybackState) of the open file, runs the display's
// event loop on its play thread and delivers notifications (file opened, position, state,
// picture hook), by default in the main thread. The host calls every operation from the main
// thread. TVAVevaza publishes it under the component's name.
#pragma once

#include "AVProbe.h"
#include "AvPtr.h"
#include "Bitmap24.h"
#include "EventSlot.h"
#include "ManualEvent.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SwsContext;
struct AVFrame;

namespace vm {

struct TPlaybackState;

enum TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };
enum TAudioDriver { adDefault, adDirectSound, adWaveOut };
enum TVideoDriver { vdDefault, vdDirectDraw, vdGDI };

class TCustomPlayer;

using TFileOpenEvent = std::function<void(TCustomPlayer &sender, std::int64_t duration,
    int frameWidth, int frameHeight, int &screenWidth, int &screenHeight)>;
using TPlayerHookEvent
    = std::function<void(TCustomPlayer &sender, TBitmap24 &bitmap, std::int64_t pts)>;
using TPositionEvent = std::function<void(TCustomPlayer &sender, std::int64_t pts)>;
using TPlayStateEvent = std::function<void(TCustomPlayer &sender, TPlayState state)>;

// Seek flags (the low four bits are used).
inline constexpr std::uint8_t kSeekBackward = 1;
inline constexpr std::uint8_t kSeekByte = 2;
inline constexpr std::uint8_t kSeekAny = 4;
inline constexpr std::uint8_t kSeekFrame = 8;

class TCustomPlayer
{
public:
    TCustomPlayer();
    virtual ~TCustomPlayer();
    TCustomPlayer(const TCustomPlayer &) = delete;
    TCustomPlayer &operator=(const TCustomPlayer &) = delete;

    static std::string Version() { return "2.3"; }

    // Settings (set before Open unless noted).
    TAudioDriver AudioDriver = adDefault;
    TVideoDriver VideoDriver = vdDefault;
    std::atomic<int> AudioVolume {128}; // 0–128, at once
    bool DisableAudio = false;
    bool DisableVideo = false;
    bool DisableDisplay = false;
    std::atomic<bool> Mute {false}; // at the next audio callback
    int FrameWidth = 0, FrameHeight = 0;
    bool Hook = false;
    int ScreenWidth = 0, ScreenHeight = 0;
    bool TriggerEventInMainThread = true;
    std::string About;
    // 0 the picture's own aspect, above 0 forced, below 0 fill the window. A new value while a
    // file is open redraws at once.
    float AspectRatio() const { return aspectRatio_.load(); }
    void SetAspectRatio(float value);

    // May be set or cleared at any time: the player's threads call a copy.
    TEventSlot<TFileOpenEvent> OnFileOpen;
    TEventSlot<TPlayerHookEvent> OnHook;
    TEventSlot<TPositionEvent> OnPosition;
    TEventSlot<TPlayStateEvent> OnState;

    bool LibrariesLoaded() const;
    bool LoadLibraries(const std::string &folder);
    // Closes any open file and opens this one; hostWindow is a native (X11) window id or 0.
    bool Open(const std::string &fileName, std::uintptr_t hostWindow, bool openPaused);
    void Close(bool wait);
    void Pause();
    void Resume();
    void TogglePause();
    // position in µs from the file's start; flags as kSeek*.
    void Seek(std::uint8_t flags, bool wait, std::int64_t position);
    // A copy of the picture on screen (0 × 0 without one); owned by the player, overwritten by
    // the next call. position: the picture's µs, −1 without video.
    const TBitmap24 &CurrentFrame(std::int64_t *position = nullptr);

    // Timing of the open file so far: pictures shown when due, and the largest distance (s)
    // between a shown picture and the sound's clock (0 without sound).
    struct TTimingStats
    {
        int PicturesShown = 0;
        double LargestAvOffset = 0;
    };
    TTimingStats TimingStats() const;

    const std::string &LastError() const { return lastError_; }
    TPlayState State() const { return state_.load(); }
    bool IsOpen() const;
    std::int64_t CurrentPosition() const { return currentPosition_.load(); }
    void SetCurrentPosition(std::int64_t position) { currentPosition_ = position; }
    TAVProbe &Probe() { return probe_; }

    // Used by the playback engine.
    void ReportError(const std::string &text, bool keep);
    void SetState(TPlayState state);
    // The video thread's "paused after the first pictures" of a file opened paused; it
    // follows the play thread's psPlay even when the pictures come first.
    void PausedAfterOpen();
    void PostPosition(std::int64_t position);
    void RunPictureHook(TPlaybackState &playback, AVFrame &overlay, double pts);
    // The picture the display shows now (play thread); CurrentFrame copies it.
    void SetShownPicture(const AVFrame &picture);
    // Redraws the picture (the host window was exposed).
    void Redraw();
    std::int64_t LastReportedPosition = 0;
    bool PositionReported = false;
    std::uintptr_t HostWindow() const { return hostWindow_; }
    // False when SDL found no sound output for the open file: its sound is not played.
    bool AudioAvailable() const { return audioAvailable_; }

    TManualEvent SeekDone {true};
    TManualEvent FrameDecoded {true};
    TManualEvent PlayThreadDone {true};

    // The display: the play thread's alone (and a forced shutdown's, under the player lock).
    struct TDisplay
    {
        TSdlWindowPtr Window;
        TSdlRendererPtr Renderer;
        TSdlTexturePtr Texture;
        int TextureWidth = 0, TextureHeight = 0;
        bool Failed = false; // could not be made: not tried again for this file

        // Destroys what exists, texture first.
        void Release();
    } Display;

private:
    friend void EventLoop(TCustomPlayer &player);
    friend void ShutDownPlayback(TCustomPlayer &player);

    enum class TNotificationKind : std::uint8_t {
        Position,
        State,
        Quit // stops the notification thread
    };

    struct TNotification
    {
        TNotificationKind Kind = TNotificationKind::Position;
        TPlayState State = psStop;
        std::int64_t Position = 0;
    };

    bool InitSdl();
    void NotifyFileOpen();
    void WaitForPlayThread();
    void PostEvent(const TNotification &entry);
    bool TakeEvent(TNotification &entry);
    void NotificationLoop();
    void PlayThreadRun();
    void ResetPerFileValues();
    void JoinThreads();

    std::atomic<float> aspectRatio_ {0};
    std::atomic<std::int64_t> currentPosition_ {-1}; // µs, from the position reports
    std::string lastError_;
    std::atomic<TPlayState> state_ {psStop};
    std::string fileName_;
    std::uintptr_t hostWindow_ = 0;
    bool audioAvailable_ = true;
    TAVProbe probe_;

    // The playback of the open file. Operations hold a reference while they use it, so a
    // shutdown on the play thread never frees it under them.
    std::shared_ptr<TPlaybackState> Playback() const;
    void SetPlayback(std::shared_ptr<TPlaybackState> playback);
    mutable std::mutex playbackLock_; // guards playback_
    std::shared_ptr<TPlaybackState> playback_;
    // Held by the play thread while it handles an event, and by a forced shutdown.
    std::mutex playerLock_;

    std::mutex startLock_; // guards playStarted_ and pauseAfterStart_
    bool playStarted_ = false;
    bool pauseAfterStart_ = false;

    std::thread playThread_;
    std::thread notificationThread_;
    TManualEvent notificationDone_ {true}; // set when the notification thread has ended

    std::mutex queueLock_; // guards queue_, queueRead_, queueWrite_
    TManualEvent queueNotEmpty_ {false};
    std::array<TNotification, 10> queue_ {};
    int queueRead_ = 0, queueWrite_ = 0;

    TBitmap24 frame_; // CurrentFrame's
    TBitmap24 hookBitmap_; // the hook's (video thread)
    std::mutex shownLock_; // guards shown_ and shownPts_
    TFramePtr shown_; // a reference to the picture on screen
    double shownPts_ = 0;
};

class TVAVevaza : public TCustomPlayer
{
public:
    using TCustomPlayer::TCustomPlayer;
};

} // namespace vm
