// TCustomAVProbe / TAVProbe: what a media file holds, as records and as a text report.
//
// A probe opens a file itself (LoadFile) or looks at a context someone else opened
// (AttachContext; that context stays its owner's). All operations run on the caller's thread;
// the probe has no lock. Queries without an open file log "file not loaded." and return empty
// values; they never raise. LoadFile and AttachContext raise (FFmpegException) when a library
// the probe needs is not loaded.
#pragma once

#include "AvPtr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vm {

struct TFileStreamInfo
{
    std::int64_t StartTime = -1; // µs
    std::int64_t Duration = -1; // µs
    std::int32_t BitRate = -1; // bit/s
    std::int64_t TimeStamp = -1; // creation time, seconds since 1970-01-01 UTC
    std::int32_t Year = -1;
    std::int32_t Track = -1;
    std::string Title, Author, Copyright, Comment, Album, Genre;
};

struct TAudioStreamInfo
{
    std::string Language;
    std::string Title; // the stream's title ("title", or an MP4 track's own handler name)
    std::string CodecName;
    std::int64_t RawStartTime = -1; // stream time base
    std::int64_t StartTime = -1; // µs
    std::int64_t RawDuration = -1; // stream time base
    std::int64_t Duration = -1; // µs
    std::int32_t BitRate = -1;
    std::int32_t Channels = -1;
    std::int32_t SampleRate = -1;
    std::int32_t SampleFormat = -1;
};

struct TVideoStreamInfo
{
    std::string Language;
    std::string CodecName;
    std::int64_t RawStartTime = -1;
    std::int64_t StartTime = -1;
    std::int64_t RawDuration = -1;
    std::int64_t Duration = -1;
    std::int32_t BitRate = -1;
    std::int32_t Height = -1;
    std::int32_t Width = -1;
    float DisplayAspect = -1.0f;
    std::int32_t PixelFormat = -1;
    std::int32_t FrameRateNum = -1;
    std::int32_t FrameRateDen = -1;
};

// A sound or subtitle track as a list of tracks shows it.
struct TTrackEntry
{
    int Stream = -1; // the stream's index in the file
    std::string Language; // "language" tag, empty if none
    std::string Title; // as in TAudioStreamInfo
    std::string CodecName; // the codec's short name
    std::int32_t Channels = -1; // sound tracks
    bool Bitmap = false; // subtitle tracks made of pictures (DVD, DVB, Blu-ray)
};

class TCustomAVProbe
{
public:
    explicit TCustomAVProbe(std::string name = {});
    virtual ~TCustomAVProbe();
    TCustomAVProbe(const TCustomAVProbe &) = delete;
    TCustomAVProbe &operator=(const TCustomAVProbe &) = delete;

    const std::string &Name() const { return name_; }

    // Opens a file (UTF-8 name, or the "unicode:utf8:" form); formatName empty: probe it.
    // False with LastError when it cannot be read; nothing stays open then.
    bool LoadFile(const std::string &fileName, const std::string &formatName = {});
    void CloseFile();
    // Looks at a context its owner opened and keeps open.
    void AttachContext(AVFormatContext *context);
    // Re-reads the size, counts and first-stream indices.
    void Refresh();

    void GetFileStreamInfo(TFileStreamInfo &info);
    // index −1: the first audio (video) stream.
    bool GetAudioStreamInfo(int index, TAudioStreamInfo &info);
    bool GetVideoStreamInfo(int index, TVideoStreamInfo &info);
    // The sound (subtitle) tracks in stream order; attached pictures are no tracks. Empty
    // without a file (logged as the queries are).
    std::vector<TTrackEntry> AudioTracks();
    std::vector<TTrackEntry> SubtitleTracks();
    // The report, every line ended by CR LF.
    std::string FileInfoText();
    std::string FileName();
    std::string FormatName();
    std::string FormatLongName();

    // Raises FFmpegException "LibAVCodec not loaded." (then LibAVFormat, LibAVUtil, LibSwScale)
    // for the first library the probe needs that is not loaded.
    static void CheckLibraries();
    // Logs the message (FFmpeg level mapped to the logger's) and keeps it as LastError.
    void ReportError(int ffmpegLevel, const std::string &message);

    const std::string &LastError() const { return lastError_; }
    const std::string &ForcedFormat() const { return forcedFormat_; }
    AVFormatContext *FormatContext() const { return context_; }
    // The file LoadFile opened, handed over as it is (read up to where the stream information
    // was found); the probe is closed. Null when it holds no file of its own.
    TInputContextPtr TakeFile();
    bool OwnsContext() const { return owned_ != nullptr; }
    std::int64_t FileSize() const { return fileSize_; }
    int StreamCount() const { return streamCount_; }
    int ProgramCount() const { return programCount_; }
    int AudioStreamCount() const { return audioStreamCount_; }
    int VideoStreamCount() const { return videoStreamCount_; }
    int SubtitleStreamCount() const { return subtitleStreamCount_; }
    int FirstAudioStream() const { return firstAudioStream_; }
    int FirstVideoStream() const { return firstVideoStream_; }
    int FirstSubtitleStream() const { return firstSubtitleStream_; }

private:
    bool Loaded();
    // The stream of a query: index −1 means the first of the kind. Null after logging why.
    int StreamOfQuery(int index, int first, int type, const char *kind);
    std::string StreamLine(int index);
    std::vector<TTrackEntry> Tracks(int type);

    std::string name_;
    TInputContextPtr owned_; // the file LoadFile opened (none for an attached context)
    AVFormatContext *context_ = nullptr; // owned_, an attached context or none
    std::string lastError_;
    std::string forcedFormat_;
    std::int64_t fileSize_ = -1;
    int streamCount_ = -1, programCount_ = -1;
    int audioStreamCount_ = -1, videoStreamCount_ = -1, subtitleStreamCount_ = -1;
    int firstAudioStream_ = -1, firstVideoStream_ = -1, firstSubtitleStream_ = -1;
};

class TAVProbe : public TCustomAVProbe
{
public:
    using TCustomAVProbe::TCustomAVProbe;
};

} // namespace vm
