// A short run of the engine on arbitrary bytes: the bytes as the input file, the null muxer to
// /dev/null as the output, at most a couple of hundred frames a stream. An input that starts
// with "VMOPT\n" carries output options first ("name=value" lines up to an empty line), set
// after the harness's own; the media bytes follow.
#include "FFmpeg/TCustomFFmpeg.h"
#include "FuzzSupport.h"
#include "Guards.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string_view>

using namespace vm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Codecs and decoding on the run's own thread: one process, one fuzzed run at a time.
    ::setenv("VIDMARN_CODEC_THREADS", "1", 1);
    ::setenv("VIDMARN_DECODE_THREAD", "0", 1);
    TCustomFFmpeg &engine = fuzz::FreshEngine();
    std::string options;
    static const std::string kPrefix = "VMOPT\n";
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    if (bytes.substr(0, kPrefix.size()) == kPrefix) {
        auto end = bytes.find("\n\n", kPrefix.size());
        end = end == std::string_view::npos ? size : end;
        options = std::string(bytes.substr(kPrefix.size(), end - kPrefix.size()));
        const std::size_t media = std::min(size, end + 2);
        data += media;
        size -= media;
    }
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
        for (const auto &[name, value] : fuzz::NameValueLines(options, 16)) {
            // The output stays /dev/null (the null muxer, or a disc target's) and the run short.
            if (!fuzz::ReachesOutside(name, value) && name != "f" && name != "vframes"
                && name != "aframes" && name != "t" && name != "pass" && name != "vstats"
                && name != "vstats_file" && name != "passlogfile") {
                engine.SetOption(name, value);
            }
        }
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
