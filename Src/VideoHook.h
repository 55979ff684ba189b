// Video hook modules: the engine's "vhook" option loads a user's shared library that receives
// every decoded picture of a run (see VideoHookApi.h for what a module exports).
//
// A module file is loaded once per process and stays loaded (the module cache is shared by all
// engines and guarded by its own lock); each AddVideoHook configures a new instance of it.
// AddVideoHook runs on the thread that configures the engine, ProcessVideoHooks on the engine's
// worker thread; one list is never used by two threads at once.
#pragma once

#include "VideoHookApi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vm {

struct TVideoHookEntry
{
    TVhookConfigure Configure = nullptr;
    TVhookProcess Process = nullptr;
    TVhookRelease Release = nullptr;
    void *Context = nullptr; // set by Configure
};

// The hooks of one engine, in the order they were added.
using TVideoHookList = std::vector<TVideoHookEntry>;

// Loads the module words[0] (a path; a bare name is looked up in the current folder first, then
// by the system's library search), configures an instance with all words and appends it.
// Returns 0, or: -2 with no words, a module without "Process", or one without "Configure"
// given more than its name; -1 when the module cannot be loaded; -22 when Configure fails.
// Every failure is logged at FFmpeg's error level and adds nothing.
int AddVideoHook(TVideoHookList &list, const std::vector<std::string> &words);

// Calls every hook's Process with its own context, in list order.
void ProcessVideoHooks(TVideoHookList &list, TVhookPicture *picture, int pixelFormat, int width,
    int height, std::int64_t pts);

// Calls Release (where the module has one) for every hook and empties the list.
void ReleaseVideoHooks(TVideoHookList &list);

// How many distinct module files the process has loaded (for diagnostics and tests).
int LoadedVideoHookModules();

} // namespace vm
