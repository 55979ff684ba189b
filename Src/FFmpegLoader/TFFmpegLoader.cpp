/*
 * Loads the FFmpeg and SDL shared libraries with dlopen, fills each library's ff:: pointer table
 * through dlsym, and empties the table again on unload. The per-library X-macro lists expand here
 * into the pointer definitions and into one name/store table per library. kLibraries and kTables
 * are both indexed by library id, while kLoadOrder decides the order of loading. Every public
 * method takes lock_ and works through a *Locked helper, so the helpers can call each other
 * without locking again. A library counts as loaded only when it has both a handle and a
 * completely resolved table.
 */
#include "FFmpegLoader/TFFmpegLoader.h"

#include "FFmpegLoader/FFmpegApi.h"
#include "FFmpegLogger/TFFLogger.h"
#include "UnicodeProtocol/UnicodeProtocol.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cassert>
#include <stdexcept>

#define VM_FF_DEFINE_ENTRY(name) decltype(&::name) name = nullptr;

namespace ff {
VM_AVUTIL_FUNCTIONS(VM_FF_DEFINE_ENTRY)
VM_SWRESAMPLE_FUNCTIONS(VM_FF_DEFINE_ENTRY)
VM_SWSCALE_FUNCTIONS(VM_FF_DEFINE_ENTRY)
VM_AVCODEC_FUNCTIONS(VM_FF_DEFINE_ENTRY)
VM_AVFORMAT_FUNCTIONS(VM_FF_DEFINE_ENTRY)
VM_AVFILTER_FUNCTIONS(VM_FF_DEFINE_ENTRY)
VM_AVDEVICE_FUNCTIONS(VM_FF_DEFINE_ENTRY)
VM_SDL_FUNCTIONS(VM_FF_DEFINE_ENTRY)
} // namespace ff

namespace vm {
namespace {

// One slot of a function table: the symbol's name and how to store or clear its address.
struct TTableEntry
{
    const char *Name;
    // A captureless lambda per name, so one plain function pointer can set any of the differently
    // typed ff:: pointers from a void address.
    void (*Store)(void *address);
};

#define VM_FF_TABLE_ENTRY(name)                                                                    \
    TTableEntry {                                                                                  \
        #name, [](void *address) { ff::name = reinterpret_cast<decltype(ff::name)>(address); }},

const TTableEntry kAvUtilTable[] = {VM_AVUTIL_FUNCTIONS(VM_FF_TABLE_ENTRY)};
const TTableEntry kSwResampleTable[] = {VM_SWRESAMPLE_FUNCTIONS(VM_FF_TABLE_ENTRY)};
const TTableEntry kSwScaleTable[] = {VM_SWSCALE_FUNCTIONS(VM_FF_TABLE_ENTRY)};
const TTableEntry kAvCodecTable[] = {VM_AVCODEC_FUNCTIONS(VM_FF_TABLE_ENTRY)};
const TTableEntry kAvFormatTable[] = {VM_AVFORMAT_FUNCTIONS(VM_FF_TABLE_ENTRY)};
const TTableEntry kAvFilterTable[] = {VM_AVFILTER_FUNCTIONS(VM_FF_TABLE_ENTRY)};
const TTableEntry kAvDeviceTable[] = {VM_AVDEVICE_FUNCTIONS(VM_FF_TABLE_ENTRY)};
const TTableEntry kSDLTable[] = {VM_SDL_FUNCTIONS(VM_FF_TABLE_ENTRY)};

#undef VM_FF_TABLE_ENTRY

struct TTable
{
    const TTableEntry *Begin;
    const TTableEntry *End;
};

// N is deduced from the array, so adding a name to a list lengthens its table with no count to
// keep in step.
template<std::size_t N> constexpr TTable MakeTable(const TTableEntry (&entries)[N])
{
    return TTable {entries, entries + N};
}

// Indexed by TLibraryId.
const std::array<TLibraryItem, liCount> kLibraries {{
    {liAvCodec, "avcodec", LIBAVCODEC_VERSION_MAJOR},
    {liAvDevice, "avdevice", LIBAVDEVICE_VERSION_MAJOR},
    {liAvFilter, "avfilter", LIBAVFILTER_VERSION_MAJOR},
    {liAvFormat, "avformat", LIBAVFORMAT_VERSION_MAJOR},
    {liAvUtil, "avutil", LIBAVUTIL_VERSION_MAJOR},
    {liSwScale, "swscale", LIBSWSCALE_VERSION_MAJOR},
    {liSwResample, "swresample", LIBSWRESAMPLE_VERSION_MAJOR},
    {liSDL, "SDL2-2.0", 0},
}};

// This array is in id order like kLibraries (avcodec first), not in load order. A swapped line
// would resolve one library's names against another library's handle.
const std::array<TTable, liCount> kTables {{
    MakeTable(kAvCodecTable),
    MakeTable(kAvDeviceTable),
    MakeTable(kAvFilterTable),
    MakeTable(kAvFormatTable),
    MakeTable(kAvUtilTable),
    MakeTable(kSwScaleTable),
    MakeTable(kSwResampleTable),
    MakeTable(kSDLTable),
}};

// "Load library %s error: %s"
std::string LoadLibraryError(const std::string &path, const std::string &reason)
{
    return "Load library " + path + " error: " + reason;
}

// "Load function %s@%s error: %s"
std::string LoadFunctionError(
    const std::string &name, const std::string &file, const std::string &reason)
{
    return "Load function " + name + "@" + file + " error: " + reason;
}

bool IsRegularFile(const std::string &path)
{
    struct stat st
    {
    };
    // stat follows symbolic links, so a link in the folder that points at a regular file is
    // accepted. A missing file, a directory or a failing stat gives false, which sends the load to
    // the system's search.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string DlErrorText()
{
    const char *text = ::dlerror();
    // dlerror gives null when nothing has failed since it was last read, for example when dlsym
    // finds a symbol whose address is null.
    return text ? text : "unknown error";
}

// What a library needs once its table is complete.
void AfterResolve(TLibraryId id)
{
    switch (id) {
    case liAvDevice:
        ff::avdevice_register_all();
        break;
    default:
        break;
    }
}

// What the program installs into a library after every successful load (idempotent).
void AfterLoad(TLibraryId id)
{
    // avutil comes first in kLoadOrder, so the log callback is in place before any other FFmpeg
    // library loads in a LoadSet call. This runs again each time LoadOneLocked succeeds, including
    // on a library that was already loaded.
    switch (id) {
    case liAvUtil:
        TFFLogger::InstallCallback();
        break;
    case liAvFormat:
        RegisterUnicodeProtocol();
        break;
    default:
        break;
    }
}

} // namespace

TFFmpegLoader &TFFmpegLoader::Instance()
{
    // A function-local static: created on first use, with its initialisation serialised by the
    // language, and destroyed at process exit.
    static TFFmpegLoader loader;
    return loader;
}

TFFmpegLoader::TFFmpegLoader()
{
    // Saves the environment, clears the flags and masks every floating-point exception.
    std::feholdexcept(&savedFpEnv_);
    // The floating-point environment belongs to a thread, so these settings apply to the thread
    // that first calls Instance().
    std::fesetround(FE_TONEAREST);
}

TFFmpegLoader::~TFFmpegLoader()
{
    {
        // Taking and releasing the codec lock waits until any thread inside a codec open, close or
        // probe has left it, before the tables are emptied.
        std::lock_guard<std::mutex> hold(codecLock_);
    }
    std::fesetenv(&savedFpEnv_);
    // The libraries stay mapped (they are opened with RTLD_NODELETE); only the tables empty.
    for (TLibraryId id : kLoadOrder) {
        // Only the pointers are cleared here; status_ keeps its handles and no dlclose is done.
        for (const TTableEntry *e = kTables[id].Begin; e != kTables[id].End; ++e) {
            e->Store(nullptr);
        }
    }
}

std::string TFFmpegLoader::LastError() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return lastError_;
}

void TFFmpegLoader::SetLibraryPath(const std::string &folder)
{
    std::lock_guard<std::mutex> guard(lock_);
    libraryPath_ = folder;
}

std::string TFFmpegLoader::LibraryPath() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return libraryPath_;
}

const TLibraryItem &TFFmpegLoader::Item(TLibraryId id)
{
    return kLibraries.at(static_cast<std::size_t>(id));
}

std::string TFFmpegLoader::LibraryFileName(TLibraryId id)
{
    const TLibraryItem &item = Item(id);
    std::string name = std::string("lib") + item.BaseName + ".so";
    // A version of -1 leaves the suffix off, so base "x" gives "libx.so"; SDL's version 0 gives
    // "libSDL2-2.0.so.0".
    if (item.Version >= 0) {
        name += "." + std::to_string(item.Version);
    }
    return name;
}

bool TFFmpegLoader::LoadOne(TLibraryId id)
{
    std::lock_guard<std::mutex> guard(lock_);
    return LoadOneLocked(id);
}

bool TFFmpegLoader::LoadOneLocked(TLibraryId id)
{
    TLibraryStatus &status = status_[id];
    // A library whose handle is already open skips dlopen, and one that is also resolved skips
    // ResolveLocked, so a repeated load only reruns AfterLoad.
    if (!status.Handle) {
        const std::string fileName = LibraryFileName(id);
        std::string folder = libraryPath_;
        if (!folder.empty() && folder.back() != '/') {
            folder += '/';
        }
        // The folder first; a library it does not hold comes from the system's search.
        std::string path = fileName;
        // With folder "/opt/ff" and libavcodec.so.59 present there, path becomes
        // "/opt/ff/libavcodec.so.59". Otherwise the bare file name is handed to dlopen's own
        // search.
        if (!folder.empty() && IsRegularFile(folder + fileName)) {
            path = folder + fileName;
        }
        ::dlerror();
        // RTLD_NODELETE: FFmpeg and the libraries it pulls in register process-wide state
        // (log callbacks, thread-local data) that must outlive an unload.
        status.Handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!status.Handle) {
            lastError_ = LoadLibraryError(path, DlErrorText());
            return false;
        }
    }
    if (!status.Resolved) {
        status.Resolved = ResolveLocked(id);
    }
    // A failed resolve has already cleared the table. Closing the handle as well means a later
    // load starts again from dlopen.
    if (!status.Resolved) {
        UnloadOneLocked(id);
        return false;
    }
    AfterLoad(id);
    return true;
}

bool TFFmpegLoader::ResolveLocked(TLibraryId id)
{
    void *handle = status_[id].Handle;
    const TTable &table = kTables[id];
    for (const TTableEntry *e = table.Begin; e != table.End; ++e) {
        ::dlerror();
        // dlerror is cleared just before each lookup, so a failure reports the reason for this
        // symbol.
        void *address = ::dlsym(handle, e->Name);
        if (!address) {
            lastError_ = LoadFunctionError(e->Name, LibraryFileName(id), DlErrorText());
            // One missing name clears every pointer of the table, including those already stored,
            // so a table is never left half filled.
            for (const TTableEntry *c = table.Begin; c != table.End; ++c) {
                c->Store(nullptr);
            }
            return false;
        }
        e->Store(address);
    }
    AfterResolve(id);
    return true;
}

bool TFFmpegLoader::LoadSet(TLibrarySet set)
{
    assert(!set.Empty() && "LoadSet with an empty set");
    std::lock_guard<std::mutex> guard(lock_);
    // Only what this call loaded is released on a failure: a library that was loaded before
    // belongs to another set too (the converter's, under running conversions).
    TLibrarySet loadedHere;
    for (TLibraryId id : kLoadOrder) {
        if (!set.Contains(id)) {
            continue;
        }
        // Example: set {avutil, avcodec} with avutil already loaded. If avcodec then fails,
        // loadedHere is empty and avutil stays, while avcodec itself was already unloaded by
        // LoadOneLocked.
        const bool wasLoaded = status_[id].Handle && status_[id].Resolved;
        if (!LoadOneLocked(id)) {
            for (TLibraryId other : kLoadOrder) {
                if (loadedHere.Contains(other)) {
                    UnloadOneLocked(other);
                }
            }
            return false;
        }
        if (!wasLoaded) {
            loadedHere = loadedHere + TLibrarySet {id};
        }
    }
    return true;
}

bool TFFmpegLoader::IsLoaded(TLibraryId id) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return status_[id].Handle && status_[id].Resolved;
}

bool TFFmpegLoader::AllLoaded(TLibrarySet set) const
{
    assert(!set.Empty() && "AllLoaded with an empty set");
    std::lock_guard<std::mutex> guard(lock_);
    for (TLibraryId id : kLoadOrder) {
        if (set.Contains(id) && !(status_[id].Handle && status_[id].Resolved)) {
            return false;
        }
    }
    return true;
}

void TFFmpegLoader::UnloadOne(TLibraryId id)
{
    std::lock_guard<std::mutex> guard(lock_);
    UnloadOneLocked(id);
}

void TFFmpegLoader::UnloadOneLocked(TLibraryId id)
{
    TLibraryStatus &status = status_[id];
    // Pointers are cleared before dlclose, and only for a resolved table. A handle left open by a
    // failed resolve already had its table cleared in ResolveLocked.
    if (status.Resolved) {
        for (const TTableEntry *e = kTables[id].Begin; e != kTables[id].End; ++e) {
            e->Store(nullptr);
        }
        status.Resolved = false;
    }
    // Closing the handle lets a later LoadOneLocked dlopen the library again; with RTLD_NODELETE
    // the library itself stays mapped.
    if (status.Handle) {
        ::dlclose(status.Handle);
        status.Handle = nullptr;
    }
}

void TFFmpegLoader::UnloadSet(TLibrarySet set)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (TLibraryId id : kLoadOrder) {
        if (set.Contains(id)) {
            UnloadOneLocked(id);
        }
    }
}

void *TFFmpegLoader::ModuleHandle(TLibraryId id) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return status_[id].Handle;
}

} // namespace vm
