/*
 * Plays a WAV file by queueing all of its samples to a newly opened SDL audio device and then
 * unpausing that device. Stop closes the device and quits the audio subsystem, and Play calls Stop
 * first, so each clip replaces the one before it.
 */
#include "FFPlay/SoundClip.h"

#include "FFmpegLoader/FFmpegApi.h"

namespace vm {

bool TSoundClip::Play(const std::string &file)
{
    Stop();
    if (ff::SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
        return false;
    }
    // Set before the file is loaded, so that Stop quits the subsystem even when loading or opening
    // fails.
    audioStarted_ = true;
    SDL_AudioSpec spec {};
    std::uint8_t *samples = nullptr;
    std::uint32_t length = 0;
    if (!ff::SDL_LoadWAV_RW(ff::SDL_RWFromFile(file.c_str(), "rb"), 1, &spec, &samples, &length)) {
        return false;
    }
    spec.callback = nullptr; // queued, not pulled
    device_ = ff::SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
    const bool playing = device_ != 0 && ff::SDL_QueueAudio(device_, samples, length) == 0;
    ff::SDL_FreeWAV(samples);
    if (playing) {
        ff::SDL_PauseAudioDevice(device_, 0);
    }
    return playing;
}

void TSoundClip::Stop()
{
    if (device_ != 0) {
        ff::SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (audioStarted_) {
        ff::SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioStarted_ = false;
    }
}

} // namespace vm
