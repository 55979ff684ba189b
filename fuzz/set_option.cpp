// SetOption with arbitrary name/value pairs, one "name=value" a line; a line "@output" adds an
// output file (the null muxer to /dev/null) so that the stream adders have one to work on.
#include "FFmpeg/TCustomFFmpeg.h"
#include "FuzzSupport.h"
#include "Guards.h"

#include <exception>

using namespace vm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TCustomFFmpeg &engine = fuzz::FreshEngine();
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (const auto &[name, value] : fuzz::NameValueLines(text, 64)) {
        if (fuzz::ReachesOutside(name, value)) {
            continue;
        }
        try {
            if (name == "@output") {
                engine.SetOption("f", "null");
                engine.AddOutputFile("/dev/null");
            } else {
                engine.SetOption(name, value);
            }
        } catch (const std::exception &) {
            // Refusals are the expected answer to most inputs.
        }
    }
    fuzz::QuietLogger();
    return 0;
}
