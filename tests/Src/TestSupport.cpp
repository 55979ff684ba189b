/*
 * Implements the helpers the tests share: polling waits, paths of test media and per-test scratch
 * folders, shell commands whose output serves as an ffprobe or ffmpeg oracle, a watchdog thread
 * that aborts a stuck run, and a capture of the global logger's lines. The oracles go through
 * RunCommand and the shell, so they rely on ffprobe, ffmpeg and grep being found there.
 * WriteBoxSubtitle instead drives the loaded FFmpeg libraries directly.
 */
#include "TestSupport.h"

#include "AvPtr.h"
#include "FFmpegLoader/FFmpegApi.h"
#include "FFmpegLoader/TFFmpegLoader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace vm::test {

bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    // The condition is checked before the deadline, so one that already holds returns true even
    // with a zero limit; otherwise it is retried about every 5 ms.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string MediaPath(const std::string &name)
{
    const char *dir = std::getenv("VIDMARN_TEST_MEDIA");
    return std::string(dir ? dir : "test-media") + "/" + name;
}

std::string ScratchDir()
{
    const char *root = std::getenv("VIDMARN_TEST_SCRATCH");
    // The folder is named "<suite>.<test>", so cases never share one; this must run inside a test,
    // since the test info is dereferenced.
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(root ? root : "/tmp/vidmarn-test-scratch")
        / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

TWatchdog::TWatchdog(std::chrono::seconds limit)
{
    thread_ = std::thread([this, limit] {
        std::unique_lock<std::mutex> held(lock_);
        // The predicate is checked under lock_, so a done_ set before the wait starts is still
        // seen; false comes back only when the limit passes with done_ unset.
        if (!changed_.wait_for(held, limit, [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: still running after %llds: deadlock\n",
                static_cast<long long>(limit.count()));
            std::abort();
        }
    });
}

TWatchdog::~TWatchdog()
{
    {
        // Writing done_ under the watchdog's lock keeps the notify from falling between its check
        // and its sleep.
        std::lock_guard<std::mutex> guard(lock_);
        done_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::string RunCommand(const std::string &command, int *exitCode)
{
    std::string output;
    FILE *pipe = ::popen(command.c_str(), "r");
    // When the shell cannot be started the output is empty and *exitCode is left as it was.
    if (!pipe) {
        return output;
    }
    std::array<char, 4096> buffer {};
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), got);
    }
    const int status = ::pclose(pipe);
    // A command ended by a signal reports -1 instead of an exit status.
    if (exitCode) {
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return output;
}

std::string Probe(const std::string &file, const std::string &entries, const std::string &streams)
{
    std::string command = "ffprobe -v error";
    if (!streams.empty()) {
        command += " -select_streams " + streams;
    }
    // The file name is wrapped in single quotes so that spaces survive the shell; nw=1:nk=1 prints
    // bare values, one per line.
    command += " -show_entries " + entries + " -of default=nw=1:nk=1 '" + file + "'";
    std::string out = RunCommand(command);
    // Trailing line ends are cut, so a single value compares equal to its plain text, while
    // several values stay joined by "\n".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

int VideoFramesOf(const std::string &file)
{
    const std::string text = RunCommand("ffprobe -v error -count_frames -select_streams v:0 "
                                        "-show_entries stream=nb_read_frames -of csv=p=0 '"
        + file + "'");
    // An empty answer gives -1; text that atoi cannot read gives 0.
    return text.empty() ? -1 : std::atoi(text.c_str());
}

void LoadConverterLibraries()
{
    TFFmpegLoader &loader = TFFmpegLoader::Instance();
    // An ASSERT in a helper returns only from the helper; the calling test goes on after the fatal
    // failure is recorded.
    ASSERT_TRUE(loader.LoadSet(kConverterLibraries)) << loader.LastError();
}

void CopyFile(const std::string &from, const std::string &to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

TLogCapture::TLogCapture()
{
    // Turned off so the handler runs on the reporting thread itself, which is why lines_ needs
    // lock_.
    FFLogger().SetTriggerEventInMainThread(false);
    FFLogger().SetOnLog([this](const void *sender, std::uint32_t threadId, TLogLevel level,
                            const std::string &text) {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(TLine {sender, threadId, level, text});
    });
}

TLogCapture::~TLogCapture()
{
    // Clearing the handler keeps the logger from calling into a destroyed capture.
    FFLogger().SetOnLog({});
}

std::vector<TLogCapture::TLine> TLogCapture::Lines() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
}

std::vector<std::string> TLogCapture::Texts() const
{
    std::vector<std::string> texts;
    for (const TLine &line : Lines()) {
        texts.push_back(line.Text);
    }
    return texts;
}

void TLogCapture::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    lines_.clear();
}

bool TLogCapture::Contains(const std::string &text) const
{
    for (const TLine &line : Lines()) {
        if (line.Text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A DVD subtitle stream with one white 64 × 32 box at (100, 100) for the first 10 s, written
// through FFmpeg's own encoder and muxer (the ffmpeg program cannot make bitmaps from text).
bool WriteBoxSubtitle(const std::string &path)
{
    const AVCodec *codec = ff::avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
    TCodecContextPtr encoder(ff::avcodec_alloc_context3(codec));
    encoder->width = 320;
    encoder->height = 240;
    encoder->time_base = AVRational {1, 1000};
    if (ff::avcodec_open2(encoder.get(), codec, nullptr) < 0) {
        return false;
    }
    std::vector<std::uint8_t> indices(64 * 32, 1);
    std::uint32_t palette[4] = {0x00000000, 0xffffffff, 0xff000000, 0xff808080};
    AVSubtitleRect rect {};
    rect.type = SUBTITLE_BITMAP;
    rect.x = 100;
    rect.y = 100;
    rect.w = 64;
    rect.h = 32;
    rect.nb_colors = 4;
    rect.data[0] = indices.data();
    rect.linesize[0] = 64;
    rect.data[1] = reinterpret_cast<std::uint8_t *>(palette);
    AVSubtitleRect *rects[] = {&rect};
    AVSubtitle subtitle {};
    subtitle.num_rects = 1;
    subtitle.rects = rects;
    subtitle.start_display_time = 0;
    // Display times are milliseconds relative to pts, so the box shows from 0 to 10 s.
    subtitle.end_display_time = 10000;
    subtitle.pts = 0;
    // A 64 KiB buffer takes the encoded packet; a size of zero or less means encoding failed.
    std::vector<std::uint8_t> buffer(1 << 16);
    const int size = ff::avcodec_encode_subtitle(
        encoder.get(), buffer.data(), static_cast<int>(buffer.size()), &subtitle);
    AVFormatContext *raw = nullptr;
    if (size <= 0
        || ff::avformat_alloc_output_context2(&raw, nullptr, "matroska", path.c_str()) < 0) {
        return false;
    }
    TOutputContextPtr muxer(raw);
    AVStream *stream = ff::avformat_new_stream(muxer.get(), nullptr);
    ff::avcodec_parameters_from_context(stream->codecpar, encoder.get());
    stream->time_base = AVRational {1, 1000};
    if (ff::avio_open(&muxer->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        return false;
    }
    bool written = ff::avformat_write_header(muxer.get(), nullptr) >= 0;
    TPacketPtr packet(ff::av_packet_alloc());
    ff::av_new_packet(packet.get(), size);
    std::copy(buffer.begin(), buffer.begin() + size, packet->data);
    packet->pts = packet->dts = 0;
    // The packet spans the same 10000 ms as the display time, in the stream's 1/1000 time base.
    packet->duration = 10000;
    packet->stream_index = 0;
    written = written && ff::av_interleaved_write_frame(muxer.get(), packet.get()) >= 0
        && ff::av_write_trailer(muxer.get()) >= 0;
    ff::avio_closep(&muxer->pb);
    return written;
}

std::vector<std::string> PartFilesOf(const std::string &output)
{
    const fs::path path(output);
    const std::string prefix = "." + path.filename().string() + ".";
    std::vector<std::string> parts;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(path.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        // For output "/d/a.mkv" this keeps names such as ".a.mkv.x1.part" in "/d"; the size check
        // keeps compare inside the name.
        if (name.rfind(prefix, 0) == 0 && name.size() > 5
            && name.compare(name.size() - 5, 5, ".part") == 0) {
            parts.push_back(entry.path().string());
        }
    }
    return parts;
}

std::string PartFileOf(const std::string &output)
{
    const std::vector<std::string> parts = PartFilesOf(output);
    // Directory order is unspecified, so with several part files the one returned is arbitrary.
    return parts.empty() ? std::string() : parts.front();
}

TLoudnessReading MeasureLoudness(const std::string &file)
{
    TLoudnessReading reading;
    // ffmpeg prints the ebur128 summary on stderr, hence 2>&1; grep keeps only the indented "I:"
    // and "Peak:" lines.
    reading.Report = RunCommand("ffmpeg -hide_banner -nostats -nostdin -i '" + file
        + "' -map 0:a -af ebur128=peak=true -f null - 2>&1 | grep -E '^ +(I|Peak):'");
    std::istringstream values(reading.Report);
    std::string label, unit;
    // Reads label, value, unit, label, value: an "I: -23.0 LUFS" line then a Peak line of -1.0
    // give -23.0 and -1.0; with no match both stay 0.
    values >> label >> reading.Integrated >> unit >> label >> reading.Peak;
    return reading;
}

bool HasCjk(const std::string &text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // Lead bytes 0xE3 to 0xE9 begin UTF-8 forms of U+3000 to U+9FFF, and 0xEF then 0xBC to
        // 0xBF those of U+FF00 to U+FFFF; continuation bytes never reach 0xE3, so every position
        // can be tested.
        if ((lead >= 0xE3 && lead <= 0xE9) || (lead == 0xEF && next >= 0xBC && next <= 0xBF)) {
            return true;
        }
    }
    return false;
}

} // namespace vm::test
