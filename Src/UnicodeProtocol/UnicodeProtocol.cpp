/*
 * Provides its own AVIO over POSIX file descriptors for URLs that carry kUnicodeUrlPrefix.
 * OpenAvio and CloseAvio, and OpenInputFile and CloseInputFile, route such URLs to read, write and
 * seek callbacks on a TUnicodeFile, and send every other name to FFmpeg's own open and close
 * calls. A context is recognised as this module's by its seek callback, so contexts opened here
 * must be closed through these functions. Registration only sets a flag.
 */
#include "UnicodeProtocol/UnicodeProtocol.h"

#include "FFmpegLoader/FFmpegApi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace vm {
namespace {

constexpr int kIoBufferSize = 32768;

std::atomic<bool> gRegistered {false};

// The per-URL state behind an AVIOContext of the unicode protocol.
struct TUnicodeFile
{
    // Owned by the object and closed by its destructor; copying is deleted so the descriptor
    // cannot be closed twice.
    int Fd = -1;

    TUnicodeFile() = default;
    TUnicodeFile(const TUnicodeFile &) = delete;
    TUnicodeFile &operator=(const TUnicodeFile &) = delete;
    ~TUnicodeFile()
    {
        if (Fd >= 0) {
            ::close(Fd);
        }
    }
};

int UnicodeRead(void *opaque, uint8_t *buffer, int size)
{
    auto *file = static_cast<TUnicodeFile *>(opaque);
    ssize_t got;
    do {
        // Retried when a signal interrupts it. A read of 0 bytes means the end of the file and is
        // reported as AVERROR_EOF.
        got = ::read(file->Fd, buffer, static_cast<size_t>(size));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return AVERROR(errno);
    }
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int UnicodeWrite(void *opaque, uint8_t *buffer, int size)
{
    auto *file = static_cast<TUnicodeFile *>(opaque);
    int done = 0;
    while (done < size) {
        // Loops over short writes until all `size` bytes are written.
        ssize_t put = ::write(file->Fd, buffer + done, static_cast<size_t>(size - done));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return AVERROR(errno);
        }
        done += static_cast<int>(put);
    }
    return done;
}

int64_t UnicodeSeek(void *opaque, int64_t offset, int whence)
{
    auto *file = static_cast<TUnicodeFile *>(opaque);
    // AVSEEK_SIZE asks for the total size, which fstat answers without moving the position.
    if (whence & AVSEEK_SIZE) {
        struct stat st
        {
        };
        return ::fstat(file->Fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    // The AVSEEK_FORCE bit is stripped, and the remaining whence value goes straight to lseek.
    off_t position = ::lseek(file->Fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<int64_t>(position);
}

// Opens the file named by a "unicode:utf8:" URL with the protocol's flag semantics.
int OpenUnicodeFile(const std::string &url, int flags, TUnicodeFile &file)
{
    const std::string name = FromFFmpegName(url);
    int mode = O_RDONLY;
    // AVIO_FLAG_READ_WRITE contains the write bit, so it is tested first. Both write modes create
    // or truncate the file.
    if ((flags & AVIO_FLAG_READ_WRITE) == AVIO_FLAG_READ_WRITE) {
        mode = O_RDWR | O_CREAT | O_TRUNC;
    } else if (flags & AVIO_FLAG_WRITE) {
        mode = O_WRONLY | O_CREAT | O_TRUNC;
    }
    file.Fd = ::open(name.c_str(), mode | O_CLOEXEC, 0666);
    return file.Fd < 0 ? AVERROR(errno) : 0;
}

bool IsUnicodeContext(const AVIOContext *pb)
{
    // Only OpenAvio installs UnicodeSeek, so this pointer identifies its contexts.
    return pb && pb->seek == &UnicodeSeek;
}

} // namespace

bool NeedsUnicodeName(const std::string &name)
{
    const auto colon = name.find(':');
    if (colon != std::string::npos) {
        const std::string scheme = ":" + name.substr(0, colon) + ":";
        if (std::strstr(kKnownProtocols, scheme.c_str())) {
            return false;
        }
    }
    // The "code page" of FFmpeg's file API is UTF-8 itself: every name survives as it is.
    return false;
}

std::string ToFFmpegName(const std::string &name)
{
    return NeedsUnicodeName(name) ? kUnicodeUrlPrefix + name : name;
}

bool IsUnicodeUrl(const std::string &name)
{
    // The prefix must be followed by at least one character; the bare prefix is not a unicode URL.
    return name.size() >= std::strlen(kUnicodeUrlPrefix) + 1
        && name.compare(0, std::strlen(kUnicodeUrlPrefix), kUnicodeUrlPrefix) == 0;
}

std::string FromFFmpegName(const std::string &text)
{
    return IsUnicodeUrl(text) ? text.substr(std::strlen(kUnicodeUrlPrefix)) : text;
}

void RegisterUnicodeProtocol()
{
    gRegistered.store(true);
}

bool UnicodeProtocolRegistered()
{
    return gRegistered.load();
}

int OpenAvio(AVIOContext **pb, const std::string &ffName, int flags)
{
    *pb = nullptr;
    if (!IsUnicodeUrl(ffName)) {
        return ff::avio_open(pb, ffName.c_str(), flags);
    }
    auto file = std::make_unique<TUnicodeFile>();
    if (int error = OpenUnicodeFile(ffName, flags, *file); error < 0) {
        return error;
    }
    // The buffer comes from av_malloc because FFmpeg owns and frees it. If allocating the context
    // fails, the buffer is freed here and the unique_ptr closes the file.
    auto *buffer = static_cast<unsigned char *>(ff::av_malloc(kIoBufferSize));
    const bool writing = (flags & AVIO_FLAG_WRITE) != 0;
    AVIOContext *context = buffer ? ff::avio_alloc_context(buffer, kIoBufferSize, writing,
                               file.get(), &UnicodeRead, &UnicodeWrite, &UnicodeSeek)
                                  : nullptr;
    if (!context) {
        ff::av_free(buffer);
        return AVERROR(ENOMEM);
    }
    file.release(); // owned by the context from here on, freed by CloseAvio
    *pb = context;
    return 0;
}

void CloseAvio(AVIOContext **pb)
{
    if (!*pb) {
        return;
    }
    if (!IsUnicodeContext(*pb)) {
        ff::avio_closep(pb);
        return;
    }
    AVIOContext *context = *pb;
    // The opaque state is taken back into a unique_ptr, so its descriptor closes after the context
    // is freed.
    std::unique_ptr<TUnicodeFile> file(static_cast<TUnicodeFile *>(context->opaque));
    // Buffered output is flushed before the buffer is freed.
    if (context->write_flag) {
        ff::avio_flush(context);
    }
    // avio_context_free does not free the buffer, so it is freed separately.
    ff::av_freep(&context->buffer);
    ff::avio_context_free(pb);
}

int OpenInputFile(AVFormatContext **ps, const std::string &ffName, const AVInputFormat *format,
    AVDictionary **options)
{
    if (!IsUnicodeUrl(ffName)) {
        return ff::avformat_open_input(ps, ffName.c_str(), format, options);
    }
    AVIOContext *pb = nullptr;
    if (int error = OpenAvio(&pb, ffName, AVIO_FLAG_READ); error < 0) {
        // As avformat_open_input does: a context the caller allocated is freed on failure.
        ff::avformat_free_context(*ps);
        *ps = nullptr;
        return error;
    }
    // A context the caller allocated is used; otherwise a new one is made.
    AVFormatContext *context = *ps ? *ps : ff::avformat_alloc_context();
    if (!context) {
        CloseAvio(&pb);
        return AVERROR(ENOMEM);
    }
    context->pb = pb;
    // With AVFMT_FLAG_CUSTOM_IO set, FFmpeg does not close pb, so CloseInputFile must close it.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure avformat_open_input frees the context but leaves custom I/O to us.
    int result = ff::avformat_open_input(&context, ffName.c_str(), format, options);
    // avformat_open_input sets the context to null on failure, so *ps becomes null too.
    if (result < 0) {
        CloseAvio(&pb);
    }
    *ps = context;
    return result;
}

void CloseInputFile(AVFormatContext **ps)
{
    if (!*ps) {
        return;
    }
    AVIOContext *pb = nullptr;
    // pb is taken before avformat_close_input frees the format context. Only this module's
    // contexts are closed here; other custom I/O is left to its owner.
    if (((*ps)->flags & AVFMT_FLAG_CUSTOM_IO) && IsUnicodeContext((*ps)->pb)) {
        pb = (*ps)->pb;
    }
    ff::avformat_close_input(ps);
    CloseAvio(&pb);
}

} // namespace vm
