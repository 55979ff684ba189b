// TFFmpegLoader: loads the FFmpeg and SDL shared libraries at run time and fills the function
// tables of FFmpegApi.h.
//
// One loader exists per process (Instance()). Creating it saves the floating-point environment
// and sets the one FFmpeg expects (every exception masked, round to nearest) and creates the
// codec lock; destroying it at process exit takes and releases the codec lock once and restores
// the saved environment.
//
// All methods may be called from any thread; loading is serialised by the loader's own lock.
#pragma once

#include <array>
#include <cfenv>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>

namespace vm {

// Library ids. The order is the id order; libraries load in dependency order (kLoadOrder).
enum TLibraryId : int {
    liAvCodec = 0,
    liAvDevice,
    liAvFilter,
    liAvFormat,
    liAvUtil,
    liSwScale,
    liSwResample,
    liSDL,
    liCount
};

// A set of library ids (bit i stands for id i).
class TLibrarySet
{
public:
    constexpr TLibrarySet() = default;
    constexpr TLibrarySet(std::initializer_list<TLibraryId> ids)
    {
        for (TLibraryId id : ids) {
            bits_ |= 1u << id;
        }
    }
    constexpr bool Contains(TLibraryId id) const { return (bits_ >> id) & 1u; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr TLibrarySet operator+(TLibrarySet other) const
    {
        TLibrarySet s;
        s.bits_ = bits_ | other.bits_;
        return s;
    }

private:
    std::uint32_t bits_ = 0;
};

// What the conversion component needs; the preview player adds SDL. avdevice is in no set.
inline constexpr TLibrarySet kConverterLibraries {
    liAvCodec, liAvFilter, liAvFormat, liAvUtil, liSwScale, liSwResample};
inline constexpr TLibrarySet kPlayerLibraries = kConverterLibraries + TLibrarySet {liSDL};

// Dependency order: a library's own FFmpeg dependencies are loaded before it, so that they are
// taken from the same folder.
inline constexpr std::array<TLibraryId, liCount> kLoadOrder {
    liAvUtil, liSwResample, liSwScale, liAvCodec, liAvFormat, liAvFilter, liAvDevice, liSDL};

struct TLibraryItem
{
    TLibraryId Id;
    const char *BaseName;
    int Version; // the major version the program was built against; -1 for none
};

class TFFmpegLoader
{
public:
    static TFFmpegLoader &Instance();

    TFFmpegLoader(const TFFmpegLoader &) = delete;
    TFFmpegLoader &operator=(const TFFmpegLoader &) = delete;

    // The text of the last failure ("Load library %s error: %s", "Load function %s@%s error:
    // %s").
    std::string LastError() const;

    // Folder searched first by later loads (UTF-8); empty means the system's search only.
    void SetLibraryPath(const std::string &folder);
    std::string LibraryPath() const;

    static const TLibraryItem &Item(TLibraryId id);
    // "lib" + base name + ".so." + version, e.g. "libavcodec.so.59", "libSDL2-2.0.so.0".
    static std::string LibraryFileName(TLibraryId id);

    // Loads one library and resolves its whole table. False with LastError on failure, the
    // library then being unloaded again.
    bool LoadOne(TLibraryId id);
    // Loads every library of a non-empty set in dependency order; on the first failure the
    // libraries this call loaded are unloaded again and false returned. Libraries that were
    // loaded before the call stay: other code may be using them.
    bool LoadSet(TLibrarySet set);
    bool IsLoaded(TLibraryId id) const;
    bool AllLoaded(TLibrarySet set) const;
    void UnloadOne(TLibraryId id);
    void UnloadSet(TLibrarySet set);

    // The module handle of a loaded library (nullptr when not loaded).
    void *ModuleHandle(TLibraryId id) const;

    // Held around every codec open and close and around stream probing, by every engine and
    // by the player.
    std::mutex &CodecLock() { return codecLock_; }

private:
    struct TLibraryStatus
    {
        void *Handle = nullptr;
        bool Resolved = false;
    };

    TFFmpegLoader();
    ~TFFmpegLoader();

    bool LoadOneLocked(TLibraryId id);
    void UnloadOneLocked(TLibraryId id);
    bool ResolveLocked(TLibraryId id);

    mutable std::mutex lock_;
    std::array<TLibraryStatus, liCount> status_ {}; // guarded by lock_
    std::string lastError_; // guarded by lock_
    std::string libraryPath_; // guarded by lock_
    std::mutex codecLock_;
    std::fenv_t savedFpEnv_ {}; // written once by the constructor
};

} // namespace vm
