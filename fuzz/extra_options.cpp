// The extra-options text: parsed, then applied to the engine on the input side, on the output
// side, or through the whole output pass (typed fields taken from the input too).
#include "FFmpeg/TCustomFFmpeg.h"
#include "FuzzSupport.h"
#include "Guards.h"
#include "OptionRecords.h"
#include "OptionTranslation.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace vm;

namespace {

// Aborts when a parsed name holds CR, LF or an ASCII capital, or a value holds LF. These are the
// shapes ParseExtraOptions must never return, and the abort makes the fuzzer report the text.
void CheckLines(const TOptionLines &lines, const std::string &text)
{
    for (const auto &[name, value] : lines) {
        for (const char c : name) {
            if (c == '\n' || c == '\r' || (c >= 'A' && c <= 'Z')) {
                std::fprintf(
                    stderr, "extra_options: name \"%s\" of \"%s\"\n", name.c_str(), text.c_str());
                std::abort();
            }
        }
        if (value.find('\n') != std::string::npos) {
            std::fprintf(
                stderr, "extra_options: value with a line break in \"%s\"\n", text.c_str());
            std::abort();
        }
    }
}

void ApplyOutput(TCustomFFmpeg &engine, fuzz::TInputReader &input, const std::string &text)
{
    TOutputOptions o;
    o.FileFormat = "null";
    // Pick keeps each field in range: 0..3, 0..2 and 0..1.
    o.Target = static_cast<std::int32_t>(input.Pick(4));
    o.TargetNorm = static_cast<std::int32_t>(input.Pick(3));
    o.DefaultNorm = static_cast<std::int32_t>(input.Pick(2));
    o.VideoCodec = input.Line();
    o.AudioCodec = input.Line();
    o.FrameSize = input.Line();
    o.FrameRate = input.Line();
    o.FrameAspectRatio = input.Line();
    o.VideoPreset = input.Line();
    // A byte read as signed 8-bit, so 200 becomes -56 and crops can be negative.
    o.CropTop = static_cast<std::int8_t>(input.Byte());
    o.CropLeft = static_cast<std::int8_t>(input.Byte());
    const int high = input.Byte();
    // Two bytes as a signed 16-bit value: 0xFF 0x38 gives -200.
    o.AudioVolume = static_cast<std::int16_t>(high << 8 | input.Byte());
    o.ExtraOptions = text;
    // The preset gets the same check as a "vpre" line, so one containing "/" ends the case without
    // touching the engine.
    if (fuzz::ReachesOutside("vpre", o.VideoPreset)) {
        return;
    }
    ApplyOutputOptions(engine, o, "/dev/null", [] {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::TInputReader input(data, size);
    const std::uint8_t mode = input.Byte();
    // The text is the first part up to a NUL byte; the typed fields follow it.
    std::string text;
    // Without a NUL the whole rest is text, and the typed fields then read as zeros and empty
    // lines.
    while (!input.Empty()) {
        const std::uint8_t c = input.Byte();
        if (c == 0) {
            break;
        }
        text += static_cast<char>(c);
    }
    const TOptionLines lines = ParseExtraOptions(text);
    CheckLines(lines, text);
    for (const auto &[name, value] : lines) {
        // A single guarded line skips the whole input before the engine is fetched.
        if (fuzz::ReachesOutside(name, value)) {
            return 0;
        }
    }
    TCustomFFmpeg &engine = fuzz::FreshEngine();
    try {
        // Cases 0 and 1 differ only in the flag passed to ApplyExtraOptions. Case 2 goes through
        // the full output pass with the remaining bytes.
        switch (mode % 3) {
        case 0:
            ApplyExtraOptions(engine, text, true);
            break;
        case 1:
            ApplyExtraOptions(engine, text, false);
            break;
        default:
            ApplyOutput(engine, input, text);
            break;
        }
    } catch (const std::exception &) {
        // Refused options: the documented answer.
    }
    // Puts back a log level the options may have changed before the next input.
    fuzz::QuietLogger();
    return 0;
}
