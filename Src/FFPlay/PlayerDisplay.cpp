// The player's timing and display: clocks, when each picture is due, drawing it (or the
// waveform of a file without pictures) with SDL on the play thread, pausing, seek requests
// and position reports.
#include "FFPlay/PlayerEngine.h"
#include "FFPlay/TCustomPlayer.h"

#include "FFmpegLoader/FFmpegApi.h"
#include "MainThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vm {

namespace {

// Paces and draws playback on the play thread. EventLoop waits on SDL events. On each refresh
// event, RefreshPicture takes the due picture from the picture ring under PictureLock, drops it
// when it is late, expires subtitles, draws it (or the audio waveform) through Draw, ShowPicture
// and Present, then frees the slot and reports the position. TargetTime turns a picture's pts into
// the moment it is due, following the audio clock when there is audio. TogglePausedState and
// RequestSeek are called from the component side and share TPlaybackState and the player's
// SeekDone and FrameDecoded events with the read and video threads.
constexpr double kSyncThreshold = 0.01;
// A pts step or an audio/video gap of 10 s or more counts as a break. TargetTime then reuses the
// last delay and does no syncing, and CountShownPicture ignores such offsets.
constexpr double kNoSyncThreshold = 10.0;
// A lone waiting picture is dropped only when it is more than this (0.5 s) past the next target.
constexpr double kDropMargin = 0.5;

// A negative stream index means no stream of that kind is open.
bool HasAudio(const TPlaybackState &s)
{
    return s.AudioIndex >= 0;
}

bool HasVideo(const TPlaybackState &s)
{
    return s.VideoIndex >= 0;
}

// Creates the display on first use and when its size is to change: the host's window, or a
// window of its own captioned "VAVevaza".
int OpenDisplay(TCustomPlayer &player, TPlaybackState &s, bool force)
{
    // The size comes from the component's ScreenWidth/Height when set, which window resizes also
    // update. Otherwise it is the filtered picture size, packed as width in the high 32 bits and
    // height in the low, each rounded down to even. Failing both, it is 640 × 480.
    int width = 640, height = 480;
    if (player.ScreenWidth > 0) {
        width = player.ScreenWidth;
        height = player.ScreenHeight;
    } else if (const std::uint64_t size = s.FilteredSize; size != 0) {
        // Never the video thread's sink itself: that thread may be building or freeing it.
        width = static_cast<int>(size >> 32) & ~1;
        height = static_cast<int>(size & 0xffffffffU) & ~1;
    }
    // Without force, an existing window of the same size is kept. Force (the reopen event) always
    // goes on to resize and re-read the size.
    if (!force && player.Display.Window && s.WindowWidth == width && s.WindowHeight == height) {
        return 0;
    }
    // Once Failed is set, no later call tries to create the window again.
    if (player.Display.Failed) {
        return -1; // reported once
    }
    if (!player.Display.Window) {
        // A host window handle is wrapped by SDL rather than a new window being made. Such a
        // window is never resized below; only its size is read back.
        if (player.HostWindow() != 0) {
            player.Display.Window.reset(
                ff::SDL_CreateWindowFrom(reinterpret_cast<const void *>(player.HostWindow())));
        } else {
            player.Display.Window.reset(ff::SDL_CreateWindow("VAVevaza", SDL_WINDOWPOS_UNDEFINED,
                SDL_WINDOWPOS_UNDEFINED, width, height, SDL_WINDOW_RESIZABLE));
        }
        if (player.Display.Window) {
            player.Display.Renderer.reset(
                ff::SDL_CreateRenderer(player.Display.Window.get(), -1, SDL_RENDERER_SOFTWARE));
        }
        if (!player.Display.Window || !player.Display.Renderer) {
            player.ReportError("SDL: could not set video mode.", false);
            player.Display.Failed = true;
            return -1;
        }
        // The renderer starts cleared to black.
        ff::SDL_SetRenderDrawColor(player.Display.Renderer.get(), 0, 0, 0, 255);
        ff::SDL_RenderClear(player.Display.Renderer.get());
    } else if (player.HostWindow() == 0) {
        ff::SDL_SetWindowSize(player.Display.Window.get(), width, height);
    }
    // The stored size comes from SDL, not from width/height, because the window may have been
    // given another size. Present and ShowWaveform lay out against these values.
    ff::SDL_GetWindowSize(player.Display.Window.get(), &s.WindowWidth, &s.WindowHeight);
    return 0;
}

// Y of every pixel, U and V per 2 × 2 block with the summed alpha.
void BlendSubtitle(AVFrame &picture, const AVSubtitleRect &rect)
{
    // rect is a palettised bitmap: data[0] holds one palette index per pixel, and data[1] holds
    // 32-bit entries. Each entry is read as alpha in bits 24–31, then Y, U and V in the next bytes
    // down. picture is written as planar 4:2:0, with half-size U and V planes.
    const auto *palette = reinterpret_cast<const std::uint32_t *>(rect.data[1]);
    // The loops are clipped to the picture. colour() indexes relative to the rect's origin, so
    // clipped pixels still find their source index.
    const int x0 = std::clamp(rect.x, 0, picture.width), y0 = std::clamp(rect.y, 0, picture.height);
    const int x1 = std::clamp(rect.x + rect.w, 0, picture.width);
    const int y1 = std::clamp(rect.y + rect.h, 0, picture.height);
    auto colour = [&](int x, int y) {
        return palette[rect.data[0][(y - rect.y) * rect.linesize[0] + (x - rect.x)]];
    };
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t c = colour(x, y);
            const int a = static_cast<int>(c >> 24);
            std::uint8_t &luma = picture.data[0][y * picture.linesize[0] + x];
            // Linear mix by alpha: a = 255 replaces luma with the palette's Y, and a = 0 keeps it.
            // For example, luma 200, Y 100 and a 128 give (200·127 + 100·128)/255 = 149.
            luma = static_cast<std::uint8_t>(
                (luma * (255 - a) + static_cast<int>((c >> 16) & 0xff) * a) / 255);
        }
    }
    // Blocks start on even coordinates, so each one covers exactly one chroma sample. Pixels of a
    // block that lie outside the clipped rect are skipped.
    for (int y = y0 & ~1; y < y1; y += 2) {
        for (int x = x0 & ~1; x < x1; x += 2) {
            int alpha = 0, u = 0, v = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const int px = x + dx, py = y + dy;
                    if (px < x0 || px >= x1 || py < y0 || py >= y1) {
                        continue;
                    }
                    const std::uint32_t c = colour(px, py);
                    const int a = static_cast<int>(c >> 24);
                    alpha += a;
                    u += static_cast<int>((c >> 8) & 0xff) * a;
                    v += static_cast<int>(c & 0xff) * a;
                }
            }
            // A fully transparent block leaves the chroma as it was.
            if (alpha == 0) {
                continue;
            }
            std::uint8_t &cu = picture.data[1][(y / 2) * picture.linesize[1] + x / 2];
            std::uint8_t &cv = picture.data[2][(y / 2) * picture.linesize[2] + x / 2];
            // The divisor is four full alphas, so four opaque pixels replace the chroma with their
            // mean. For example, all a = 255 and U = 80 give u = 81600 and cu = 81600/1020 = 80.
            const int total = 4 * 255;
            cu = static_cast<std::uint8_t>((cu * (total - alpha) + u) / total);
            cv = static_cast<std::uint8_t>((cv * (total - alpha) + v) / total);
        }
    }
}

// Uploads picture, if given, to a streaming IYUV texture, then draws the texture letterboxed in
// the window. With picture null, it presents whatever the texture last held.
void Present(
    TCustomPlayer &player, TPlaybackState &s, const AVFrame *picture, const AVRational sampleAspect)
{
    if (!player.Display.Renderer) {
        return;
    }
    if (picture) {
        // The texture is rebuilt when the picture size changes. Its size is rounded down to even
        // for the half-size chroma planes, while TextureWidth/Height keep the unrounded size for
        // the next comparison and for the aspect.
        if (!player.Display.Texture || player.Display.TextureWidth != picture->width
            || player.Display.TextureHeight != picture->height) {
            player.Display.Texture.reset();
            player.Display.Texture.reset(
                ff::SDL_CreateTexture(player.Display.Renderer.get(), SDL_PIXELFORMAT_IYUV,
                    SDL_TEXTUREACCESS_STREAMING, picture->width & ~1, picture->height & ~1));
            player.Display.TextureWidth = picture->width;
            player.Display.TextureHeight = picture->height;
        }
        if (!player.Display.Texture) {
            return;
        }
        // A null rect updates the whole texture from the frame's three planes, each with its own
        // stride.
        ff::SDL_UpdateYUVTexture(player.Display.Texture.get(), nullptr, picture->data[0],
            picture->linesize[0], picture->data[1], picture->linesize[1], picture->data[2],
            picture->linesize[2]);
    }
    if (!player.Display.Texture) {
        return;
    }
    // A positive forced ratio wins. A forced value of zero, or a window with no width yet, uses
    // the texture's shape times the sample aspect (1 when unknown). A negative forced value
    // follows the window's own ratio.
    const float forced = player.AspectRatio();
    double aspect = 0;
    if (forced >= 0 || s.WindowWidth == 0) {
        if (forced > 0) {
            aspect = forced;
        } else {
            const double sar = sampleAspect.num > 0 && sampleAspect.den > 0
                ? static_cast<double>(sampleAspect.num) / sampleAspect.den
                : 1.0;
            // For example, 720×576 with a sample aspect of 16/15 gives 1.0667 · 720/576 ≈ 1.333.
            aspect = sar * player.Display.TextureWidth / std::max(player.Display.TextureHeight, 1);
        }
    } else {
        aspect = static_cast<double>(s.WindowWidth) / std::max(s.WindowHeight, 1);
    }
    // The fit tries full height first, with the width rounded to even; on overflow it uses full
    // width instead. For example, an 800×600 window at 16/9 gives width 1066 > 800, so width 800,
    // height 450, centred at y 75.
    int height = s.WindowHeight;
    int width = static_cast<int>(std::lround(height * aspect)) & ~1;
    if (width > s.WindowWidth) {
        width = s.WindowWidth;
        height = static_cast<int>(std::lround(width / aspect)) & ~1;
    }
    const SDL_Rect target {
        (s.WindowWidth - width) / 2, (s.WindowHeight - height) / 2, width, height};
    ff::SDL_RenderCopy(
        player.Display.Renderer.get(), player.Display.Texture.get(), nullptr, &target);
    ff::SDL_RenderPresent(player.Display.Renderer.get());
}

// The picture at the read position, with the due subtitle blended in.
void ShowPicture(TCustomPlayer &player, TPlaybackState &s)
{
    // The slot's frame is referenced under PictureLock, so it can be blended and drawn after the
    // lock is released.
    TFramePtr picture(ff::av_frame_alloc());
    AVRational sampleAspect {0, 1};
    double pts = 0;
    {
        std::lock_guard<std::mutex> guard(s.PictureLock);
        const TPictureSlot &slot = s.Pictures[static_cast<std::size_t>(s.PictureRead)];
        // An empty slot or a failed reference draws nothing and leaves LastShown unchanged.
        if (!slot.Overlay || ff::av_frame_ref(picture.get(), slot.Overlay.get()) < 0) {
            return;
        }
        sampleAspect = slot.SampleAspect;
        pts = slot.Pts;
    }
    // Only the subtitle at the read position is blended, once its start (pts plus
    // start_display_time in ms) is not after the picture's pts. av_frame_make_writable copies
    // shared data first, so the slot's own frame is not blended into.
    if (s.SubtitleIndex >= 0) {
        std::lock_guard<std::mutex> guard(s.SubpictureLock);
        if (s.SubpictureCount > 0) {
            const TSubpictureSlot &sub = s.Subpictures[static_cast<std::size_t>(s.SubpictureRead)];
            if (sub.Subtitle && sub.Pts + sub.Subtitle->start_display_time / 1000.0 <= pts
                && ff::av_frame_make_writable(picture.get()) >= 0) {
                for (unsigned i = 0; i < sub.Subtitle->num_rects; ++i) {
                    BlendSubtitle(*picture, *sub.Subtitle->rects[i]);
                }
            }
        }
    }
    player.SetShownPicture(*picture);
    Present(player, s, picture.get(), sampleAspect);
    // Kept for ShowLastPicture. It is the blended copy, so a redraw keeps the subtitle.
    s.LastShown = std::move(picture);
    s.LastShownAspect = sampleAspect;
}

// The picture on screen once more (a redraw while paused or exposed): not the read slot, which
// holds the next picture, or once it was shown, an older one.
void ShowLastPicture(TCustomPlayer &player, TPlaybackState &s)
{
    if (s.LastShown) {
        Present(player, s, s.LastShown.get(), s.LastShownAspect);
    }
}

// A white line per channel from the band's centre, one per column; white lines between bands.
void ShowWaveform(TCustomPlayer &player, TPlaybackState &s)
{
    if (!player.Display.Renderer) {
        return;
    }
    // At least one channel, so band sizes and sample strides never divide or step by zero.
    const int channels = std::max(s.AudioChannels, 1);
    const int size = TPlaybackState::kSampleArraySize;
    // Wraps any index, negative ones too, into the ring: −1 maps to size − 1.
    const auto at = [&](int i) {
        return static_cast<int>(
            s.SampleArray[static_cast<std::size_t>(((i % size) + size) % size)].load(
                std::memory_order_relaxed));
    };
    // While paused, the start found last time is reused, so the trace stands still.
    int start = s.LastWaveStart;
    if (!s.Paused) {
        // The delay is counted in samples per channel. It takes the pending bytes at 2 bytes per
        // sample per channel, less the samples played since the last callback, plus two window
        // widths. It is at least one width, so a full screen of samples lies behind the write
        // index.
        double delay = static_cast<double>(s.AudioPending) / (2.0 * channels);
        const std::int64_t callback = s.LastCallbackTime;
        if (callback) {
            delay -= static_cast<double>(NowUs() - callback) * s.AudioRate / 1e6;
        }
        delay += 2 * s.WindowWidth;
        delay = std::max(delay, static_cast<double>(s.WindowWidth));
        start = s.SampleArrayIndex - static_cast<int>(delay) * channels;
        int best = start;
        int bestScore = -65536;
        // Searches back up to 1000 interleaved samples for a zero crossing 4–5 frames on, choosing
        // the one with the largest fall over 9 frames. If no crossing is found, start stays as
        // computed.
        for (int i = 0; i < 1000; i += channels) {
            const int index = start - i;
            const int a = at(index + 4 * channels), b = at(index + 5 * channels);
            const int score = at(index) - at(index + 9 * channels);
            if (((a ^ b) < 0) && score > bestScore) {
                bestScore = score;
                best = index;
            }
        }
        start = best;
        s.LastWaveStart = start;
    }
    ff::SDL_SetRenderDrawColor(player.Display.Renderer.get(), 0, 0, 0, 255);
    ff::SDL_RenderClear(player.Display.Renderer.get());
    ff::SDL_SetRenderDrawColor(player.Display.Renderer.get(), 255, 255, 255, 255);
    // Each channel gets an equal band. Full scale (32768) reaches 9/20 of the band, so a band of
    // 240 px gives 108 px. Positive samples are drawn upward.
    const int band = s.WindowHeight / channels;
    for (int c = 0; c < channels; ++c) {
        const int centre = c * band + band / 2;
        for (int x = 0; x < s.WindowWidth; ++x) {
            // Column x of channel c reads the interleaved sample start + c + x·channels.
            const int value = at(start + c + x * channels) * (band * 9 / 20) / 32768;
            ff::SDL_RenderDrawLine(player.Display.Renderer.get(), x, centre, x, centre - value);
        }
        if (c > 0) {
            ff::SDL_RenderDrawLine(
                player.Display.Renderer.get(), 0, c * band, s.WindowWidth - 1, c * band);
        }
    }
    ff::SDL_RenderPresent(player.Display.Renderer.get());
}

// redraw: the picture on screen again, else the read slot's, which is due.
void Draw(TCustomPlayer &player, TPlaybackState &s, bool redraw = false)
{
    // The display is opened lazily; when it cannot be opened, nothing is drawn.
    if (!player.Display.Renderer && OpenDisplay(player, s, false) < 0) {
        return;
    }
    // With audio, waveform mode wins over pictures. A state with neither stream draws nothing.
    if (HasAudio(s) && s.AudioDisplay) {
        ShowWaveform(player, s);
    } else if (HasVideo(s)) {
        if (redraw) {
            ShowLastPicture(player, s);
        } else {
            ShowPicture(player, s);
        }
    }
}

// Drops subpictures that are over, or followed by one already due.
void ExpireSubpictures(TPlaybackState &s)
{
    // drop frees the head's subtitle, advances the read index and wakes any thread waiting on
    // SubpictureChanged.
    std::lock_guard<std::mutex> guard(s.SubpictureLock);
    auto drop = [&s] {
        s.Subpictures[static_cast<std::size_t>(s.SubpictureRead)].Subtitle.reset();
        s.SubpictureRead = (s.SubpictureRead + 1) % TPlaybackState::kSubpictureSlots;
        --s.SubpictureCount;
        s.SubpictureChanged.notify_all();
    };
    // The exchange clears the flag, so the queue is emptied once per stream change.
    if (s.SubtitleStreamChanged.exchange(false)) {
        while (s.SubpictureCount > 0) {
            drop();
        }
        return;
    }
    // This is the pts of the picture about to be drawn, set in RefreshPicture. The head goes when
    // its end (pts + end_display_time in ms) has passed or the next one has started: with pts 10 s
    // and end 2000 ms, it goes once now > 12. A head without a subtitle goes only when the next is
    // due.
    const double now = s.CurrentPts;
    while (s.SubpictureCount > 0) {
        const TSubpictureSlot &first = s.Subpictures[static_cast<std::size_t>(s.SubpictureRead)];
        const bool over
            = first.Subtitle && now > first.Pts + first.Subtitle->end_display_time / 1000.0;
        bool nextDue = false;
        if (s.SubpictureCount > 1) {
            const TSubpictureSlot &second = s.Subpictures[static_cast<std::size_t>(
                (s.SubpictureRead + 1) % TPlaybackState::kSubpictureSlots)];
            nextDue = second.Subtitle
                && second.Pts + second.Subtitle->start_display_time / 1000.0 <= now;
        }
        if (!over && !nextDue) {
            return;
        }
        drop();
    }
}

// Counts shown pictures and, while playing with audio, keeps the largest audio/video offset below
// 10 s.
void CountShownPicture(TPlaybackState &s, double pts)
{
    ++s.PicturesShown;
    if (HasAudio(s) && !s.Paused) {
        const double offset = std::fabs(pts - AudioClockNow(s));
        if (offset < kNoSyncThreshold && offset > s.LargestAvOffset) {
            s.LargestAvOffset = offset;
        }
    }
}

// advance is true for refresh events, which free the shown slot. It is false for redraws, which
// leave the queue as it is.
void RefreshPicture(TCustomPlayer &player, TPlaybackState &s, bool advance)
{
    if (HasVideo(s)) {
        for (;;) {
            std::unique_lock<std::mutex> held(s.PictureLock);
            // Pictures from before a seek go unseen (read under the lock the video thread
            // clears it with, together with queueing the first new picture).
            const bool dropMode = s.SeekHappened;
            // With no picture waiting, a redraw shows the last picture again and a refresh only
            // reports the position.
            if (s.PictureCount == 0) {
                held.unlock();
                if (!advance) {
                    Draw(player, s, true);
                }
                break;
            }
            const double now = NowSeconds();
            const TPictureSlot &slot = s.Pictures[static_cast<std::size_t>(s.PictureRead)];
            // Returns without reporting the position.
            if (now < slot.TargetTime) {
                return; // nothing due yet
            }
            // The due picture sets the video clock, and the drift lets VideoClockNow run on from
            // this pts in real time.
            s.CurrentPts = slot.Pts;
            s.CurrentPtsDrift = slot.Pts - now;
            s.CurrentPosition = slot.Position;
            // otherWaits is true when both slots are filled; the other slot is (PictureRead + 1) %
            // 2.
            const double nextTarget = NextPictureTarget(slot.TargetTime, slot.Pts,
                s.VideoClockValue, s.PictureCount == 2,
                s.Pictures[static_cast<std::size_t>((s.PictureRead + 1) % 2)].TargetTime);
            // Late pictures are dropped while playing; a paused player shows what is due.
            const TLateRule rule
                = LatePictureRule(now, nextTarget, s.PictureCount, s.IsCapture, s.Paused, dropMode);
            // Every late picture raises the skip factor by 5%, dropped or not: 1.0 becomes 1.05,
            // then 1.1025.
            if (rule.Late) {
                s.SkipFrames = s.SkipFrames * 1.05;
                if (rule.Drop) {
                    s.PictureRead = (s.PictureRead + 1) % TPlaybackState::kPictureSlots;
                    --s.PictureCount;
                    s.PictureChanged.notify_all();
                    if (s.PictureCount == 0) {
                        return; // a dropped picture reports no position
                    }
                    // The next picture is checked in the same call, so several late pictures can
                    // be dropped in one refresh.
                    continue;
                }
            }
            // Unlocked before drawing, because ShowPicture takes PictureLock itself and std::mutex
            // cannot be locked twice by one thread.
            held.unlock();
            if (s.SubtitleIndex >= 0) {
                ExpireSubpictures(s);
            }
            Draw(player, s);
            // The slot is freed only after drawing, so ShowPicture reads it while it is still
            // counted.
            if (advance) {
                CountShownPicture(s, s.CurrentPts);
                std::lock_guard<std::mutex> guard(s.PictureLock);
                s.PictureRead = (s.PictureRead + 1) % TPlaybackState::kPictureSlots;
                --s.PictureCount;
                s.PictureChanged.notify_all();
            }
            break;
        }
    } else if (HasAudio(s)) {
        Draw(player, s);
    }
    ReportPosition(s);
}

} // namespace

double NowSeconds()
{
    return static_cast<double>(NowUs()) / 1e6;
}

// AudioClock less the playing time of the pending bytes, at 2 bytes per sample per channel. For
// example, 48000 Hz stereo is 192000 bytes/s, so 19200 pending bytes take 0.1 s off.
double AudioClockNow(const TPlaybackState &s)
{
    const double bytesPerSecond = static_cast<double>(s.AudioRate) * s.AudioChannels * 2;
    return s.AudioClock - static_cast<double>(s.AudioPending) / bytesPerSecond;
}

// A drift of exactly zero counts as no picture shown yet, and the stream's start time (µs) is
// returned in seconds.
double VideoClockNow(const TPlaybackState &s)
{
    if (s.Paused) {
        return s.CurrentPts;
    }
    if (s.CurrentPtsDrift != 0) {
        return s.CurrentPtsDrift + NowSeconds();
    }
    return static_cast<double>(s.StartTime) / 1e6;
}

// Audio is the master clock whenever there is an audio stream.
double MasterClock(const TPlaybackState &s)
{
    return HasAudio(s) ? AudioClockNow(s) : VideoClockNow(s);
}

double TargetTime(TPlaybackState &s, double pts)
{
    double delay = pts - s.FrameLastPts;
    if (delay <= 0 || delay >= kNoSyncThreshold) {
        delay = s.FrameLastDelay;
    } else {
        s.FrameLastDelay = delay;
    }
    s.FrameLastPts = pts;
    if (HasAudio(s)) {
        const double diff = VideoClockNow(s) - MasterClock(s);
        if (std::fabs(diff) < kNoSyncThreshold) {
            const double threshold = std::max(kSyncThreshold, delay);
            if (diff <= -threshold) {
                delay = 0;
            } else if (diff >= threshold) {
                delay = 2 * delay;
            }
        }
    }
    s.FrameTimer += delay;
    return s.FrameTimer;
}

// Never negative. For example, paused at 100, timer restarted at 103 and now 110 gives 7.
double ResumeShift(double now, double pausedAt, double frameTimerStart)
{
    return std::max(0.0, now - std::max(pausedAt, frameTimerStart));
}

// For example, slot target 5.00, pts 2.00 and decoder clock 2.04 give 5.04.
double NextPictureTarget(
    double slotTarget, double slotPts, double decoderClock, bool otherWaits, double otherTarget)
{
    return otherWaits ? otherTarget : slotTarget + decoderClock - slotPts;
}

// A picture is late only when playing a non-capture source past the next target, or always in drop
// mode. It is dropped when another picture waits, when it is over 0.5 s past, or in drop mode.
// With one waiting, next 5.0 and now 5.2, it is late but shown; at 5.6 it is dropped.
TLateRule LatePictureRule(
    double now, double nextTarget, int waiting, bool capture, bool paused, bool dropMode)
{
    const bool late = (now > nextTarget && !capture && !paused) || dropMode;
    const bool drop = late && (waiting > 1 || now > nextTarget + kDropMargin || dropMode);
    return TLateRule {late, drop};
}

// Image sequences report nothing. The position is in µs relative to StartTime, taken from the
// video clock when there is video, else from the audio clock.
void ReportPosition(TPlaybackState &s)
{
    if (s.IsImageSequence) {
        return;
    }
    std::int64_t position = 0;
    if (HasVideo(s)) {
        position = std::llround(VideoClockNow(s) * 1e6) - s.StartTime;
    } else if (HasAudio(s)) {
        position = std::llround(AudioClockNow(s) * 1e6) - s.StartTime;
        // Audio that has played through AudioDuration, but is still short of Duration, is reported
        // as the full Duration.
        if (s.AudioDuration > 0 && s.AudioDuration <= position && position < s.Duration) {
            position = s.Duration;
        }
    } else {
        return;
    }
    TCustomPlayer &player = s.Player;
    std::lock_guard<std::mutex> guard(s.ReportLock);
    player.SetCurrentPosition(position);
    // Capped at Duration. LastReportedPosition is zeroed unless it already equals Duration, so the
    // test below posts the end position once and then suppresses repeats.
    if (s.Duration > 0 && position >= s.Duration) {
        position = s.Duration;
        if (player.LastReportedPosition != s.Duration) {
            player.LastReportedPosition = 0;
        }
    }
    // Posted on the first call, then only after a move of more than 10 000 µs; SetCurrentPosition
    // above receives every value.
    if (!player.PositionReported || std::llabs(position - player.LastReportedPosition) > 10000) {
        player.PositionReported = true;
        player.LastReportedPosition = position;
        player.PostPosition(position);
    }
    // The end is reported once, until a seek clears it.
    if (!s.IsCapture && !s.EndReported && s.Ended) {
        s.EndReported = true;
        player.SetState(psEnd);
    }
}

void TogglePausedState(TPlaybackState &s)
{
    TCustomPlayer &player = s.Player;
    // Waits up to 250 ms for a pending seek to finish; on a timeout it sets SeekDone itself.
    if (!player.SeekDone.Wait(std::chrono::milliseconds(250))) {
        player.SeekDone.Set();
    }
    if (s.Paused) {
        const double now = NowSeconds();
        {
            // The pause does not count: the frame timer and the waiting pictures move on by
            // its length (not by the age of the last shown picture, which is unbounded before
            // the first one and after a seek).
            std::lock_guard<std::mutex> guard(s.PictureLock);
            const double shift = ResumeShift(now, s.PausedAt, s.FrameTimerStart);
            s.FrameTimer += shift;
            for (int i = 0; i < s.PictureCount; ++i) {
                s.Pictures[static_cast<std::size_t>((s.PictureRead + i) % 2)].TargetTime += shift;
            }
        }
        // If the demuxer's read pause worked, the clock takes the value it would have had by
        // running through the pause. With ENOSYS, it resumes from the paused pts. Either way, the
        // drift is rebuilt against now.
        if (s.ReadPauseResult != AVERROR(ENOSYS)) {
            s.CurrentPts = s.CurrentPtsDrift + now;
        }
        s.CurrentPtsDrift = s.CurrentPts - now;
        s.Paused = false;
    } else {
        // With video, pausing waits up to 250 ms for a decoded frame, and on a timeout sets
        // FrameDecoded itself.
        if (HasVideo(s) && !player.FrameDecoded.Wait(std::chrono::milliseconds(250))) {
            player.FrameDecoded.Set();
        }
        {
            std::lock_guard<std::mutex> guard(s.PictureLock);
            // Written under PictureLock, the lock under which the resume reads it.
            s.PausedAt = NowSeconds();
        }
        s.Paused = true;
    }
}

void RequestSeek(TPlaybackState &s, int flags, bool wait, int rel, std::int64_t target)
{
    // Ignored while a seek is pending or after the read loop has ended. SeekDone is reset before
    // SeekRequest is set, the flag the read loop polls, so the wait below sees only this seek's
    // answer. Only the low four flag bits are kept.
    if (s.SeekRequest || s.ReadEnded) {
        return;
    }
    TCustomPlayer &player = s.Player;
    s.PausedBeforeSeek = s.Paused.load();
    s.SeekTarget = target;
    s.SeekRel = rel;
    s.SeekFlags = flags & 0xF;
    player.SeekDone.Reset();
    s.SeekRequest = true;
    if (!wait) {
        return;
    }
    // Polls in 100 ms steps until DoSeek sets SeekDone, then, with video, until a frame is
    // decoded. An abort, the read loop's end or the end of video stops the wait.
    const auto unanswered = [&s] { return s.AbortRequest || s.ReadEnded; };
    while (!player.SeekDone.Wait(std::chrono::milliseconds(100)) && !unanswered()) { }
    if (HasVideo(s)) {
        while (!player.FrameDecoded.Wait(std::chrono::milliseconds(100)) && !unanswered()
            && !s.VideoEnded) { }
    }
}

void EventLoop(TCustomPlayer &player)
{
    // Each event, and each 100 ms timeout, is handled under playerLock_. A missing playback state
    // ends the loop even when no event came.
    for (;;) {
        SDL_Event event {};
        const bool got = ff::SDL_WaitEventTimeout(&event, 100) != 0;
        std::lock_guard<std::mutex> guard(player.playerLock_);
        const std::shared_ptr<TPlaybackState> playback = player.Playback();
        if (!playback) {
            return;
        }
        if (!got) {
            continue;
        }
        TPlaybackState &s = *playback;
        if (event.type == SDL_QUIT
            || (event.type == SDL_USEREVENT && event.user.code == kQuitEvent)) {
            ShutDownPlayback(player);
            return;
        }
        if (event.type == SDL_WINDOWEVENT) {
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                // Both sizes are updated, so the next OpenDisplay finds them equal and keeps the
                // window.
                player.ScreenWidth = s.WindowWidth = event.window.data1;
                player.ScreenHeight = s.WindowHeight = event.window.data2;
                // Paused: redraw now at the new size. Playing: the next refresh draws.
                if (s.Paused) {
                    RefreshPicture(player, s, false);
                }
            } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                if (s.Paused) {
                    RefreshPicture(player, s, false);
                } else {
                    Draw(player, s, true);
                }
            }
            continue;
        }
        if (event.type != SDL_USEREVENT) {
            continue;
        }
        switch (event.user.code) {
        case kRefreshEvent:
            // Cleared after handling, so the refresh thread keeps at most one refresh event
            // outstanding.
            RefreshPicture(player, s, true);
            s.RefreshPending = false;
            break;
        case kReopenEvent:
            if (OpenDisplay(player, s, true) == 0) {
                if (s.Paused) {
                    // Paused: the texture is presented again unchanged, with slot 0's sample
                    // aspect.
                    Present(player, s, nullptr, s.Pictures[0].SampleAspect);
                } else {
                    Draw(player, s, true);
                }
            }
            break;
        default:
            break;
        }
    }
}

} // namespace vm
