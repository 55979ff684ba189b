// The x264 option translation and the presets: a legacy name and value translated and set on
// an engine whose video encoder is libx264, and a preset looked up by name.
#include "FFmpeg/BuiltinPresets.h"
#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpeg/X264LegacyOptions.h"
#include "FuzzSupport.h"
#include "Guards.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace vm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::TInputReader input(data, size);
    const std::uint8_t mode = input.Byte();
    const std::string name = input.Line();
    const std::string value = input.Rest();

    if (const auto translated = TranslateLegacyX264Option(name, value)) {
        for (const auto &[option, optionValue] : *translated) {
            if (option.empty()) {
                std::fprintf(stderr, "x264_presets: empty option for \"%s\"\n", name.c_str());
                std::abort();
            }
        }
    }

    TCustomFFmpeg &engine = fuzz::FreshEngine();
    try {
        engine.SetOption("vcodec", "libx264");
        switch (mode % 3) {
        case 0:
            engine.SetGenericOption(name, value);
            break;
        case 1: {
            // A built-in preset, possibly through the codec name ("libx264-<name>").
            const TOptionsPreset &preset = kBuiltinPresets[mode % kBuiltinPresetCount];
            engine.ApplyPreset("vpre", preset.Name);
            if (!fuzz::ReachesOutside("vpre", name)) {
                engine.ApplyPreset("vpre", name);
            }
            break;
        }
        default:
            if (!fuzz::ReachesOutside("vpre", name)) {
                engine.ApplyPreset(value.empty() ? "vpre" : "apre", name);
            }
            break;
        }
    } catch (const std::exception &) {
        // Unknown presets and refused values: the documented answer.
    }
    fuzz::QuietLogger();
    return 0;
}
