/*
 * Checks small helpers against tables: the text of a duration given in microseconds, the fixed
 * wording chosen for FFmpeg error codes, the message an FFmpegException carries, and the raising
 * of the process's soft limit of open files.
 */
#include "FFmpegErrors.h"
#include "ProcessLimits.h"
#include "TimeText.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace vm {
namespace {

TEST(FormatDuration, Cases)
{
    // Durations are microseconds shown as hours, minutes, seconds and milliseconds: 3723500000 is
    // 3723.5 s, so 1 h 2 min 3.5 s; hours do not wrap at 24 or 99, and 999999 µs gives .999, so
    // the milliseconds are cut, not rounded.
    const std::pair<std::int64_t, const char *> cases[] = {
        {AV_NOPTS_VALUE, "N/A"},
        {0, "00:00:00.000"},
        {3723500000LL, "01:02:03.500"},
        {360000000000LL, "100:00:00.000"},
        {999999, "00:00:00.999"},
        {59999999, "00:00:59.999"},
        {86400000000LL, "24:00:00.000"},
    };
    for (const auto &[us, text] : cases) {
        EXPECT_EQ(FormatDuration(us), text) << us;
    }
}

TEST(FormatAvError, CodesByMeaning)
{
    // Several codes share one text, and a code with no known meaning falls back to "Error number N
    // occurred" with the number as given.
    const std::pair<int, const char *> cases[] = {
        {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
        {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
        {AVERROR(EPROTONOSUPPORT), "Unsupported network protocol"},
        {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
        {AVERROR_MUXER_NOT_FOUND, "Unknown format"},
        {AVERROR(EILSEQ), "Unknown format"},
        {AVERROR(EDOM), "Number syntax expected in filename"},
        {AVERROR_EOF, "End of file"},
        {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
        {AVERROR(EINVAL), "Invalid data found when processing input"},
        {AVERROR(ENOMEM), "Not enough memory"},
        {AVERROR(EIO), "I/O error"},
        {AVERROR(ENOENT), "No such file or directory"},
        {AVERROR(EMFILE), "Too many open files"},
        {AVERROR(ENOSPC), "No space left on device"},
        {-1234, "Error number -1234 occurred"},
        {-5000, "Error number -5000 occurred"},
    };
    for (const auto &[code, text] : cases) {
        EXPECT_EQ(AvErrorText(code), text) << code;
    }
    EXPECT_EQ(FormatAvError("a.avi", AVERROR(ENOENT)), "a.avi: No such file or directory");
}

TEST(FFmpegException, CarriesTheUserText)
{
    try {
        // Caught through std::runtime_error, so the exception has to derive from it for the check
        // to run.
        throw FFmpegException("Unknown input format: \"xyz\"");
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Unknown input format: \"xyz\"");
    }
}

// A low soft limit of open files (Debian's 1024, here 64) is raised to the hard limit.
TEST(ProcessLimits, OpenFilesRaisedToTheHardLimit)
{
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    // The soft limit may not exceed the hard one, so the lowered value is capped at rlim_max.
    low.rlim_cur = std::min<rlim_t>(64, before.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const long raised = RaiseOpenFileLimit();
    rlimit after {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    // An unlimited hard limit is reported as LONG_MAX.
    EXPECT_EQ(
        raised, after.rlim_cur == RLIM_INFINITY ? LONG_MAX : static_cast<long>(after.rlim_cur));
    ::setrlimit(RLIMIT_NOFILE, &before);
}

} // namespace
} // namespace vm
