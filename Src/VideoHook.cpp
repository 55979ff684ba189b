#include "VideoHook.h"

#include "FFmpegLoader/FFmpegApi.h"
#include "FFmpegLogger/TFFLogger.h"
#include "TextFormat.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>

namespace vm {
namespace {

// Loaded modules by file name as given. Modules are never unloaded: a module's code may still
// be referenced by a Release that has not run yet in another engine.
struct TModuleCache
{
    std::mutex Lock;
    std::map<std::string, void *> Modules; // guarded by Lock
};

TModuleCache &ModuleCache()
{
    static TModuleCache cache;
    return cache;
}

// FFmpeg's log at error level, or the logger when libavutil is not loaded.
void LogError(const char *format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    if (ff::av_log) {
        ff::av_log(nullptr, AV_LOG_ERROR, "%s", text.c_str());
    } else {
        std::string line = text;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        FFLogger().ReportMessage(nullptr, llError, line);
    }
}

// A bare name ("invert.so") means the file in the current folder when there is one there,
// as it did for the users of the original module loader; otherwise the system's search.
std::string ModulePath(const std::string &name)
{
    struct stat st
    {
    };
    if (name.find('/') == std::string::npos && ::stat(name.c_str(), &st) == 0
        && S_ISREG(st.st_mode)) {
        return "./" + name;
    }
    return name;
}

void *LoadModule(const std::string &name)
{
    TModuleCache &cache = ModuleCache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    if (auto found = cache.Modules.find(name); found != cache.Modules.end()) {
        return found->second;
    }
    ::dlerror();
    void *module = ::dlopen(ModulePath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *reason = ::dlerror();
        LogError("%s\n", reason ? reason : "unknown error");
        return nullptr;
    }
    cache.Modules.emplace(name, module);
    return module;
}

template<typename T> T Entry(void *module, const char *name)
{
    return reinterpret_cast<T>(::dlsym(module, name));
}

} // namespace

int AddVideoHook(TVideoHookList &list, const std::vector<std::string> &words)
{
    if (words.empty()) {
        return -2;
    }
    const std::string &fileName = words.front();
    void *module = LoadModule(fileName);
    if (!module) {
        return -1;
    }
    TVideoHookEntry entry;
    entry.Configure = Entry<TVhookConfigure>(module, "Configure");
    entry.Process = Entry<TVhookProcess>(module, "Process");
    entry.Release = Entry<TVhookRelease>(module, "Release");
    if (!entry.Process) {
        LogError("Failed to find Process entrypoint in %s\n", fileName.c_str());
        return -2;
    }
    const int argc = static_cast<int>(words.size());
    if (!entry.Configure && argc > 1) {
        LogError("Failed to find Configure entrypoint in %s\n", fileName.c_str());
        return -2;
    }
    if (entry.Configure) {
        // Modules take mutable C strings; give them copies that live through the call.
        std::vector<std::string> copies = words;
        std::vector<char *> argv;
        for (std::string &word : copies) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        if (entry.Configure(&entry.Context, argc, argv.data()) != 0) {
            LogError("Failed to Configure %s\n", fileName.c_str());
            return -22;
        }
    }
    list.push_back(entry);
    return 0;
}

void ProcessVideoHooks(TVideoHookList &list, TVhookPicture *picture, int pixelFormat, int width,
    int height, std::int64_t pts)
{
    for (TVideoHookEntry &entry : list) {
        entry.Process(entry.Context, picture, pixelFormat, width, height, pts);
    }
}

void ReleaseVideoHooks(TVideoHookList &list)
{
    for (TVideoHookEntry &entry : list) {
        if (entry.Release) {
            entry.Release(entry.Context);
        }
    }
    list.clear();
}

int LoadedVideoHookModules()
{
    TModuleCache &cache = ModuleCache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    return static_cast<int>(cache.Modules.size());
}

} // namespace vm
