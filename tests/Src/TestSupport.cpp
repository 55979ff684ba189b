#include "TestSupport.h"

#include "FFmpegLoader/TFFmpegLoader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace vm::test {

std::string MediaPath(const std::string &name)
{
    const char *dir = std::getenv("VIDMARN_TEST_MEDIA");
    return std::string(dir ? dir : "test-media") + "/" + name;
}

std::string ScratchDir()
{
    const char *root = std::getenv("VIDMARN_TEST_SCRATCH");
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
    if (!pipe) {
        return output;
    }
    std::array<char, 4096> buffer {};
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), got);
    }
    const int status = ::pclose(pipe);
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
    command += " -show_entries " + entries + " -of default=nw=1:nk=1 '" + file + "'";
    std::string out = RunCommand(command);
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
    return text.empty() ? -1 : std::atoi(text.c_str());
}

void LoadConverterLibraries()
{
    TFFmpegLoader &loader = TFFmpegLoader::Instance();
    ASSERT_TRUE(loader.LoadSet(kConverterLibraries)) << loader.LastError();
}

void CopyFile(const std::string &from, const std::string &to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

TLogCapture::TLogCapture()
{
    FFLogger().SetTriggerEventInMainThread(false);
    FFLogger().SetOnLog([this](const void *sender, std::uint32_t threadId, TLogLevel level,
                            const std::string &text) {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(TLine {sender, threadId, level, text});
    });
}

TLogCapture::~TLogCapture()
{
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

} // namespace vm::test
