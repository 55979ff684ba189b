// A short run of the engine on arbitrary bytes: the bytes as the input file, the null muxer to
// /dev/null as the output, at most a couple of hundred frames a stream.
#include "FFmpeg/TCustomFFmpeg.h"
#include "FuzzSupport.h"

#include <cstdlib>
#include <exception>

using namespace vm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Codecs on the run's own thread: one process, one fuzzed run at a time.
    ::setenv("VIDMARN_CODEC_THREADS", "1", 1);
    TCustomFFmpeg &engine = fuzz::FreshEngine();
    const std::string input = fuzz::WriteScratchFile("input", data, size);
    try {
        if (!engine.AddInputFile(input)) {
            return 0;
        }
        engine.SetOption("f", "null");
        engine.SetOption("vcodec", "rawvideo");
        engine.SetOption("acodec", "pcm_s16le");
        engine.SetOption("sn", "1");
        engine.SetOption("s", "64x48");
        engine.SetOption("vframes", "200");
        engine.SetOption("aframes", "200");
        engine.SetOption("t", "20");
        if (engine.AddOutputFile("/dev/null") < 1) {
            return 0;
        }
        engine.Start(false);
    } catch (const std::exception &) {
        // A configuration the input makes impossible.
    }
    fuzz::QuietLogger();
    return 0;
}
