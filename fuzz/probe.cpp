// The probe on arbitrary bytes read through a memory I/O context: the records, the report and
// the media information texts made from it.
#include "AVProbe.h"
#include "FFmpegLoader/FFmpegApi.h"
#include "FuzzSupport.h"
#include "catalogue/MediaInfoTexts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace vm;

namespace {

// The input bytes and the read position that ReadMemory and SeekMemory share through the opaque
// pointer.
struct TMemoryFile
{
    const std::uint8_t *Data;
    std::int64_t Size;
    std::int64_t At = 0;
};

int ReadMemory(void *opaque, std::uint8_t *buffer, int size)
{
    auto *file = static_cast<TMemoryFile *>(opaque);
    const std::int64_t left = file->Size - file->At;
    // At or past the end it answers AVERROR_EOF, not 0.
    if (left <= 0) {
        return AVERROR_EOF;
    }
    // Copies the smaller of what is left and what was asked: 10000 bytes read at 8192 with size
    // 4096 give 1808.
    const int count = static_cast<int>(std::min<std::int64_t>(left, size));
    std::memcpy(buffer, file->Data + file->At, static_cast<std::size_t>(count));
    file->At += count;
    return count;
}

std::int64_t SeekMemory(void *opaque, std::int64_t offset, int whence)
{
    auto *file = static_cast<TMemoryFile *>(opaque);
    std::int64_t target = 0;
    // AVSEEK_FORCE is masked off, so a forced seek is handled like a plain one.
    switch (whence & ~AVSEEK_FORCE) {
    // A size query leaves the position where it was.
    case AVSEEK_SIZE:
        return file->Size;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = file->At + offset;
        break;
    case SEEK_END:
        target = file->Size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // Targets outside 0..Size are refused and the position stays unchanged.
    if (target < 0 || target > file->Size) {
        return AVERROR(EINVAL);
    }
    file->At = target;
    return target;
}

void Report(TCustomAVProbe &probe)
{
    TFileStreamInfo fileInfo;
    probe.GetFileStreamInfo(fileInfo);
    TAudioStreamInfo audio;
    TVideoStreamInfo video;
    // Index -1 is tried before the real indices, and the loop stops at eight streams, however many
    // the file claims.
    probe.GetAudioStreamInfo(-1, audio);
    probe.GetVideoStreamInfo(-1, video);
    for (int i = 0; i < probe.StreamCount() && i < 8; ++i) {
        probe.GetAudioStreamInfo(i, audio);
        probe.GetVideoStreamInfo(i, video);
    }
    (void)probe.FileInfoText();
    (void)probe.FormatName();
    (void)probe.FormatLongName();
    (void)MediaInfoOf(probe);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::PrepareLibraries();
    TMemoryFile file {data, static_cast<std::int64_t>(size)};
    constexpr int kBufferSize = 4096;
    // The context may replace this buffer, so it is later freed through io->buffer, not through
    // this pointer.
    auto *buffer = static_cast<std::uint8_t *>(ff::av_malloc(kBufferSize));
    AVIOContext *io
        = ff::avio_alloc_context(buffer, kBufferSize, 0, &file, ReadMemory, nullptr, SeekMemory);
    AVFormatContext *context = ff::avformat_alloc_context();
    context->pb = io;
    // With this flag, closing the input does not close pb, so the harness frees it itself below.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure avformat_open_input frees the context, so it is only closed on success.
    if (ff::avformat_open_input(&context, "", nullptr, nullptr) >= 0) {
        // Bounded like the program's own probe of a short file.
        ff::avformat_find_stream_info(context, nullptr);
        TAVProbe probe("fuzz");
        probe.AttachContext(context);
        Report(probe);
        probe.CloseFile();
        ff::avformat_close_input(&context);
    }
    // Runs whether or not the open succeeded, since the I/O context belongs to the harness.
    ff::av_freep(&io->buffer);
    ff::avio_context_free(&io);

    // The report cutter on a report that is any text (file tags end up in it).
    TMediaInfoTexts texts;
    // At most 4096 input bytes become the report text.
    texts.InfoReport.assign(
        reinterpret_cast<const char *>(data), std::min<std::size_t>(size, 4096));
    CutReportTexts(texts);
    return 0;
}
