/*
 * Tests the global logger that receives FFmpeg's log callback: the mapping between FFmpeg's
 * numeric levels and the logger's, the parsing of level texts, the single-instance rule, the
 * joining of partial FFmpeg messages into lines for each thread, the cut of long messages, the
 * thresholds for FFmpeg and component messages, and exceptions thrown by the log handler. Messages
 * are fed through FFmpegSays, which builds the va_list libavutil would pass, and read back through
 * test::TLogCapture.
 */
#include "FFmpegLoader/FFmpegApi.h"
#include "FFmpegLogger/TFFLogger.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <stdexcept>
#include <thread>

namespace vm {
namespace {

// Calls the FFmpeg callback the way libavutil does.
void FFmpegSays(void *context, int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    TFFLogger::FFmpegCallback(context, level, format, args);
    va_end(args);
}

// An FFmpeg-style context: its first field points to its class.
struct TFakeContext
{
    // The logger reads the class through this first field to name the sender in a line's prefix.
    const AVClass *Class;
};
const char *FakeItemName(void *)
{
    return "demo";
}
AVClass MakeFakeClass()
{
    AVClass avClass {};
    avClass.class_name = "demo";
    avClass.item_name = &FakeItemName;
    avClass.version = LIBAVUTIL_VERSION_INT;
    return avClass;
}
const AVClass kFakeClass = MakeFakeClass();

TEST(FFLogger, LevelMappingsBothWays)
{
    // Each FFmpeg level covers a band of eight starting at its constant: 16 to 23 is error and 24
    // to 31 is warning; anything at or below -8 is quiet, and anything from 48 up is debug.
    const std::pair<int, TLogLevel> fromFFmpeg[] = {
        {-100, llQuiet},
        {-8, llQuiet},
        {-7, llPanic},
        {0, llPanic},
        {7, llPanic},
        {8, llFatal},
        {15, llFatal},
        {16, llError},
        {23, llError},
        {24, llWarning},
        {31, llWarning},
        {32, llInfo},
        {39, llInfo},
        {40, llVerbose},
        {47, llVerbose},
        {48, llDebug},
        {100, llDebug},
    };
    for (const auto &[level, expected] : fromFFmpeg) {
        EXPECT_EQ(LogLevelOfFFmpeg(level), expected) << level;
    }
    // The reverse mapping returns the lower bound of the band, which is the FFmpeg constant.
    EXPECT_EQ(FFmpegLevelOf(llQuiet), -8);
    EXPECT_EQ(FFmpegLevelOf(llInfo), 32);
    EXPECT_EQ(FFmpegLevelOf(llDebug), 48);
}

TEST(FFLogger, LevelTextsNamesAndNumbers)
{
    // Names match in any case, and numbers go through the same bands, so "20" is error and "-1" is
    // panic.
    const std::pair<const char *, TLogLevel> cases[] = {
        {"Warning", llWarning},
        {"QUIET", llQuiet},
        {"debug", llDebug},
        {"20", llError},
        {"-1", llPanic},
        {"100", llDebug},
        {"info", llInfo},
        {"40", llVerbose},
    };
    for (const auto &[text, expected] : cases) {
        FFLogger().SetLogLevelText(text);
        EXPECT_EQ(FFLogger().LogLevel(), expected) << text;
    }
    EXPECT_THROW(FFLogger().SetLogLevelText("loud"), std::invalid_argument);
    EXPECT_THROW(FFLogger().SetLogLevelText(""), std::invalid_argument);
    // Text that is neither a name nor a whole number throws, including empty text and a number
    // with trailing characters.
    EXPECT_THROW(FFLogger().SetLogLevelText("12x"), std::invalid_argument);
}

TEST(FFLogger, OnlyOneInstance)
{
    TFFLogger &global = FFLogger();
    EXPECT_EQ(&global, &FFLogger());
    try {
        // Constructing a second logger must throw before the FAIL line is reached.
        TFFLogger second;
        FAIL() << "a second logger was created";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "Allow creating only one instance of TFFLogger.");
    }
}

TEST(FFLogger, LinesAssembleAcrossCallsWithTheFirstPiecesPrefix)
{
    test::TLogCapture capture;
    TFakeContext context {&kFakeClass};
    FFmpegSays(&context, AV_LOG_INFO, "abc");
    // A piece without a line feed is held back.
    EXPECT_TRUE(capture.Lines().empty()) << "a partial line is never delivered";
    FFmpegSays(&context, AV_LOG_INFO, "def\nghi\n");

    char prefix[64];
    // The prefix is the item name followed by the context address as at least eight uppercase hex
    // digits.
    std::snprintf(prefix, sizeof prefix, "[demo @ %08" PRIXPTR "]",
        reinterpret_cast<std::uintptr_t>(&context));
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Text, std::string(prefix) + "abcdef");
    // Only the first line carries the prefix; the "ghi" after the inner line feed does not.
    EXPECT_EQ(lines[1].Text, "ghi");
    EXPECT_EQ(lines[0].Sender, &FFLogger());
    EXPECT_EQ(lines[0].Level, llInfo);
    EXPECT_EQ(lines[0].ThreadId, CurrentThreadId());

    // A null context gives a line with no prefix.
    FFmpegSays(nullptr, AV_LOG_ERROR, "plain\n");
    EXPECT_EQ(capture.Lines().back().Text, "plain");
    EXPECT_EQ(capture.Lines().back().Level, llError);
}

TEST(FFLogger, ThreadsKeepSeparatePendingLines)
{
    test::TLogCapture capture;
    // Two threads take turns writing halves of their lines; a partial line never leaks into
    // the other thread's line.
    std::mutex turnLock;
    std::condition_variable turnChanged;
    // turn orders four writes: a "one-", b "two-", a "A\n", b "B". a's line completes as "one-A";
    // b's "two-B" never gets a line feed, and main's later "main\n" shows that it stays with b's
    // thread instead of prefixing main's line.
    int turn = 0;
    auto writer = [&](int me, const char *first, const char *second) {
        auto waitTurn = [&](int t) {
            std::unique_lock<std::mutex> held(turnLock);
            turnChanged.wait(held, [&] { return turn == t; });
        };
        auto passTurn = [&] {
            std::lock_guard<std::mutex> held(turnLock);
            ++turn;
            turnChanged.notify_all();
        };
        waitTurn(me);
        FFmpegSays(nullptr, AV_LOG_INFO, "%s", first);
        passTurn();
        waitTurn(me + 2);
        FFmpegSays(nullptr, AV_LOG_INFO, "%s", second);
        passTurn();
    };
    std::thread a(writer, 0, "one-", "A\n");
    std::thread b(writer, 1, "two-", "B");
    a.join();
    b.join();
    EXPECT_EQ(capture.Texts(), std::vector<std::string> {"one-A"});
    FFmpegSays(nullptr, AV_LOG_INFO, "main\n");
    EXPECT_EQ(capture.Texts().back(), "main");
}

TEST(FFLogger, LongMessagesAreCutAt2047Characters)
{
    test::TLogCapture capture;
    const std::string longText(5000, 'x');
    // The 5000-character line is cut to 2047 characters and its line feed goes with the cut, so
    // "end\n" continues the same line.
    FFmpegSays(nullptr, AV_LOG_INFO, "%s\n", longText.c_str());
    FFmpegSays(nullptr, AV_LOG_INFO, "end\n");
    const auto texts = capture.Texts();
    ASSERT_EQ(texts.size(), 1u) << "the cut removed the first message's LF";
    EXPECT_EQ(texts[0], std::string(2047, 'x') + "end");
}

TEST(FFLogger, ThresholdsOfFFmpegLinesAndComponentMessages)
{
    test::LoadConverterLibraries();
    test::TLogCapture capture;
    TFFLogger &logger = FFLogger();
    const int sender = 0;

    logger.SetLogLevel(llInfo);
    // At llInfo, FFmpeg lines are filtered at 32, which is AV_LOG_INFO.
    EXPECT_EQ(TFFLogger::FFmpegThreshold(), 32);
    ff::av_log(nullptr, AV_LOG_VERBOSE, "ffmpeg verbose\n");
    ff::av_log(nullptr, AV_LOG_INFO, "ffmpeg info\n");
    logger.ReportMessage(&sender, llVerbose, "component verbose");
    logger.ReportMessage(&sender, llDebug, "component debug");
    // FFmpeg's verbose line is dropped, while the component's verbose message passes and its debug
    // message does not.
    EXPECT_EQ(capture.Texts(), (std::vector<std::string> {"ffmpeg info", "component verbose"}));
    EXPECT_EQ(capture.Lines()[1].Sender, &sender);

    logger.SetLogLevel(llQuiet);
    EXPECT_EQ(TFFLogger::FFmpegThreshold(), -8);
    // At quiet, with threshold -8, the FFmpeg panic and the component's verbose and error messages
    // are dropped; only the llQuiet message joins the two lines above.
    ff::av_log(nullptr, AV_LOG_PANIC, "ffmpeg panic\n");
    logger.ReportMessage(&sender, llVerbose, "quiet verbose");
    logger.ReportMessage(&sender, llError, "quiet error");
    logger.ReportMessage(&sender, llQuiet, "quiet quiet");
    EXPECT_EQ(capture.Texts().back(), "quiet quiet");
    EXPECT_EQ(capture.Texts().size(), 3u);
    // Restores the global logger's level for later tests.
    logger.SetLogLevel(llInfo);
}

TEST(FFLogger, LevelSetBeforeLoadingReachesFFmpegWhenAvutilLoads)
{
    FFLogger().SetLogLevel(llError);
    test::LoadConverterLibraries();
    // 16 is AV_LOG_ERROR, the level set on the logger before the libraries loaded.
    EXPECT_EQ(ff::av_log_get_level(), 16);
    EXPECT_EQ(TFFLogger::FFmpegThreshold(), 16);
}

TEST(FFLogger, HandlerExceptionsReachTheReporterButNeverFFmpeg)
{
    // With main-thread dispatch off, the handler's exception reaches the caller of ReportMessage,
    // but the FFmpeg callback path must not let it out.
    FFLogger().SetTriggerEventInMainThread(false);
    FFLogger().SetOnLog([](const void *, std::uint32_t, TLogLevel, const std::string &) {
        throw std::runtime_error("handler failed");
    });
    EXPECT_THROW(FFLogger().ReportMessage(nullptr, llError, "x"), std::runtime_error);
    EXPECT_NO_THROW(FFmpegSays(nullptr, AV_LOG_ERROR, "from C\n"));
    // Removes the throwing handler so that later tests log normally.
    FFLogger().SetOnLog({});
}

} // namespace
} // namespace vm
