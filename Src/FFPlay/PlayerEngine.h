// The playback engine's steps, shared by its files: opening and reading (PlayerRead.cpp), the
// decoders (PlayerVideo.cpp, PlayerAudio.cpp) and timing and display (PlayerDisplay.cpp).
#pragma once

#include "FFPlay/PlaybackState.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vm {

// SDL user events the engine posts to the play thread's event loop (the event's code).
inline constexpr int kRefreshEvent = 25;
inline constexpr int kQuitEvent = 26;
inline constexpr int kReopenEvent = 27;
void PostUserEvent(int code);

// The engine's fixed polls (10 ms, 100 ms …).
void SleepMs(int ms);

// Opens the file on a new read thread and returns once it is open (the state) or failed
// (null; the reason is in the player's LastError).
std::shared_ptr<TPlaybackState> OpenPlayback(
    TCustomPlayer &player, const std::string &fileName, bool openPaused);
// Stops and joins the threads; the decoders were closed by the read thread's end.
void ClosePlayback(TPlaybackState &state);
void StartRefreshThread(TPlaybackState &state);

// Decoders.
int OpenStreamDecoder(TPlaybackState &state, int streamIndex);
void CloseStreamDecoder(TPlaybackState &state, int streamIndex);
void VideoThreadRun(TPlaybackState &state);
void SubtitleThreadRun(TPlaybackState &state);
// The next block of sound into AudioBuffer: its byte count, or −1.
int DecodeAudioFrame(TPlaybackState &state);
// SDL's audio callback.
void FillAudio(void *userdata, std::uint8_t *stream, int length);

// Clocks (s) and timing.
double AudioClockNow(const TPlaybackState &state);
double VideoClockNow(const TPlaybackState &state);
double MasterClock(const TPlaybackState &state);
double TargetTime(TPlaybackState &state, double pts);
void ReportPosition(TPlaybackState &state);

// The late-picture rule of the display, for the picture that is due now.
struct TLateRule
{
    bool Late; // the skip factor grows
    bool Drop; // the picture goes unseen
};
// When the picture after the due one is to be shown: the other waiting picture's target, or
// else the due picture's target plus the time the decoder's video clock has moved on past the
// due picture (one frame while decoding keeps up).
double NextPictureTarget(
    double slotTarget, double slotPts, double decoderClock, bool otherWaits, double otherTarget);
TLateRule LatePictureRule(
    double now, double nextTarget, int waiting, bool capture, bool paused, bool dropMode);

// How far a resume moves the picture timing on: the time the pause lasted, counted from the
// last restart of the frame timer when that came later (a seek while paused).
double ResumeShift(double now, double pausedAt, double frameTimerStart);

// Control from the component.
void TogglePausedState(TPlaybackState &state);
void RequestSeek(TPlaybackState &state, int flags, bool wait, int rel, std::int64_t target);

// The play thread.
void EventLoop(TCustomPlayer &player);
void ShutDownPlayback(TCustomPlayer &player);

} // namespace vm
