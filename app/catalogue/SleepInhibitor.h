// Keeps the machine awake while conversions run: a logind inhibitor lock (what "sleep:idle",
// who "Vidmarn", why "正在转换视频", mode "block") on the system bus, held from Hold to
// Release. Without logind (no system bus, a container) the conversions run without one and
// the reason is said once. Qt-free: the window and the command line both use it.
#pragma once

#include <functional>
#include <string>

namespace vm {

class TSleepInhibitor
{
public:
    // `say` receives the one line said when no lock can be had (once per inhibitor).
    explicit TSleepInhibitor(std::function<void(const std::string &)> say = {});
    ~TSleepInhibitor();
    TSleepInhibitor(const TSleepInhibitor &) = delete;
    TSleepInhibitor &operator=(const TSleepInhibitor &) = delete;

    // Takes the lock unless it is held; true when it is held afterwards.
    bool Hold();
    // Gives the lock back (closing its descriptor); nothing when none is held.
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    std::function<void(const std::string &)> say_;
    int fd_ = -1;
    bool said_ = false;
};

// Holds the lock for a scope.
class TSleepBlock
{
public:
    explicit TSleepBlock(TSleepInhibitor &inhibitor) : inhibitor_(inhibitor) { inhibitor_.Hold(); }
    ~TSleepBlock() { inhibitor_.Release(); }
    TSleepBlock(const TSleepBlock &) = delete;
    TSleepBlock &operator=(const TSleepBlock &) = delete;

private:
    TSleepInhibitor &inhibitor_;
};

} // namespace vm
