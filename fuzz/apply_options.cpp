// The options window's confirm step on arbitrary choices: a catalogue entry, list picks (or
// any text in their place, as an edited field gives), the filter boxes and the clip fields.
#include "FFmpeg/TCustomFFmpeg.h"
#include "FuzzSupport.h"
#include "OptionTranslation.h"
#include "catalogue/AddFlow.h"
#include "catalogue/ConversionSettings.h"
#include "catalogue/FormatCatalogue.h"
#include "catalogue/OptionLabels.h"
#include "catalogue/OptionLists.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace vm;

namespace {

// A list's entry, or a line of the input in its place.
std::string Choose(fuzz::TInputReader &input, const TChoiceList &list)
{
    const std::uint8_t how = input.Byte();
    if (how < 0xC0 && !list.Items.empty()) {
        return list.Items[input.Pick(list.Items.size())];
    }
    if (how < 0xE0) {
        return list.SelectedText();
    }
    return input.Line();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::TInputReader input(data, size);
    const auto &entries = CatalogueEntries();
    // Mostly a real entry; now and then a number that names none.
    const std::uint8_t pick = input.Byte();
    int formatIndex = 0;
    if (pick < 0xF0) {
        formatIndex = entries[input.Pick(entries.size())].FormatIndex;
    } else {
        const int high = input.Byte();
        formatIndex = static_cast<std::int16_t>(high << 8 | input.Byte());
    }

    TConversionSettings settings;
    settings.FormatIndex = formatIndex;
    settings.SourceFile = input.Line();
    TOptionListSet lists = FillOptionLists(formatIndex);
    TOptionsWindowState state = PrepareOptionsWindow(settings, "/tmp/vidmarn-fuzz-out");
    state.SourceSeconds = input.Line();

    TOptionsChoice choice;
    choice.VideoCodec = Choose(input, lists.VideoCodec);
    UpdateForVideoCodec(formatIndex, choice.VideoCodec, lists);
    choice.VideoBitrate = Choose(input, lists.VideoBitrate);
    choice.FrameSize = Choose(input, lists.FrameSize);
    choice.FrameRate = Choose(input, lists.FrameRate);
    choice.AudioCodec = Choose(input, lists.AudioCodec);
    choice.AudioBitrate = Choose(input, lists.AudioBitrate);
    choice.SampleRate = Choose(input, lists.SampleRate);
    choice.Aspect = Choose(input, lists.Aspect);
    choice.Volume = Choose(input, lists.Volume);
    choice.Channels = Choose(input, lists.Channels);
    const std::uint8_t boxes = input.Byte();
    choice.HFlip = boxes & 1;
    choice.VFlip = boxes & 2;
    choice.Negate = boxes & 4;
    choice.Clip = boxes & 8;
    for (std::string *field : {&choice.StartHour, &choice.StartMin, &choice.StartSec,
             &choice.StopHour, &choice.StopMin, &choice.StopSec}) {
        // The window's fields take digits only.
        for (const char c : input.Line()) {
            if (c >= '0' && c <= '9') {
                *field += c;
            }
        }
    }
    const std::string refusal = ApplyOptions(settings, choice, state);
    if (refusal.empty() && choice.Clip
        && (settings.ClipStart < 0 || settings.ClipLength <= 0 || settings.ClipMode != cmRange)) {
        std::fprintf(stderr, "apply_options: accepted clip range %lld+%lld\n",
            static_cast<long long>(settings.ClipStart),
            static_cast<long long>(settings.ClipLength));
        std::abort();
    }
    (void)VolumeOfLabel(choice.Volume);

    // The settings as the output record of an add, set on an engine (written nowhere: the
    // record goes to /dev/null, through the null muxer when it names no container).
    TOutputOptions output = MakeOutputRecord(settings, "/dev/null", true);
    if (output.FileFormat.empty()) {
        output.FileFormat = "null";
    }
    TCustomFFmpeg &engine = fuzz::FreshEngine();
    try {
        ApplyOutputOptions(engine, output, "/dev/null", [] {});
    } catch (const std::exception &) {
        // A refused value: the documented answer.
    }
    fuzz::QuietLogger();
    return 0;
}
