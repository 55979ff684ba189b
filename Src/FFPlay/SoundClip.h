// TSoundClip: plays a short WAV file on an SDL audio device of its own, without waiting. The
// device stays open until the next clip or the clip's end of life. Needs SDL loaded.
#pragma once

#include <cstdint>
#include <string>

namespace vm {

class TSoundClip
{
public:
    TSoundClip() = default;
    TSoundClip(const TSoundClip &) = delete;
    TSoundClip &operator=(const TSoundClip &) = delete;
    ~TSoundClip() { Stop(); }

    // False when the file cannot be read or no device opened.
    bool Play(const std::string &file);
    void Stop();

private:
    std::uint32_t device_ = 0;
    bool audioStarted_ = false;
};

} // namespace vm
