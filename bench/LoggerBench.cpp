// The FFmpeg log callback runs on every worker thread for every message FFmpeg lets through;
// this measures a complete line and a line assembled from three pieces, with a handler that
// does nothing, on one and on two threads.
#include "FFmpegLogger/TFFLogger.h"

#include <benchmark/benchmark.h>

#include <cstdarg>

namespace {

void Say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vm::TFFLogger::FFmpegCallback(nullptr, 32, format, args);
    va_end(args);
}

void SetUpLogger()
{
    vm::FFLogger().SetTriggerEventInMainThread(false);
    vm::FFLogger().SetOnLog([](const void *, std::uint32_t, vm::TLogLevel, const std::string &) {});
}

void BM_WholeLine(benchmark::State &state)
{
    SetUpLogger();
    for (auto _ : state) {
        Say("frame=%5d fps=%3d q=%4.1f size=%8dkB\n", 100, 25, 3.5, 1024);
    }
}
BENCHMARK(BM_WholeLine)->Threads(1)->Threads(2);

void BM_LineInThreePieces(benchmark::State &state)
{
    SetUpLogger();
    for (auto _ : state) {
        Say("Stream #%d:%d", 0, 1);
        Say(": Video: %s", "mpeg4");
        Say(", %dx%d\n", 320, 240);
    }
}
BENCHMARK(BM_LineInThreePieces)->Threads(1)->Threads(2);

} // namespace

BENCHMARK_MAIN();
