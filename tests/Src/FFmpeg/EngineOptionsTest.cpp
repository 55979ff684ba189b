/*
 * Drives SetOption and SetGenericOption through the EngineTest fixture and checks where each value
 * lands: the Options record, the per-kind records, the job's tables and codec option sets, the
 * log, or an error message. ErrorOf catches a thrown error and returns its text, so an empty
 * result means the option raised nothing. Several tests call Reset between cases because accepted
 * values stay pending on the engine. Some cases expect no message at all but a log line instead.
 */
#include "FFmpeg/EngineFixture.h"

#include <fstream>

namespace vm::test {
namespace {

using EngineOptions = EngineTest;

TEST_F(EngineOptions, ValueConventions)
{
    // An empty value still sets the flag, because only the exact string "0" reads as false.
    engine_->SetOption("an", "");
    EXPECT_TRUE(engine_->Options.Kind[mkAudio].Disable) << "only \"0\" means false";
    engine_->SetOption("an", "0");
    EXPECT_FALSE(engine_->Options.Kind[mkAudio].Disable);
    engine_->SetOption("copyts", "0");
    // Unlike -an, copyts and xerror turn on even when the value is "0".
    EXPECT_TRUE(engine_->Options.CopyTs) << "copyts is set whatever the value";
    engine_->SetOption("xerror", "0");
    EXPECT_TRUE(engine_->Options.ExitOnError);

    EXPECT_EQ(ErrorOf("v", "loud"), "'loud' is not a valid integer value");
    // 1 is the default Verbose level, which the rejected value leaves in place.
    EXPECT_EQ(engine_->Options.Verbose, 1) << "a failed option changes nothing";
    EXPECT_EQ(ErrorOf("adrift_threshold", "x"), "'x' is not a valid floating point value");
    EXPECT_EQ(ErrorOf("t", "1:xx"), "Invalid duration specification for t: 1:xx");
    EXPECT_EQ(
        ErrorOf("timestamp", "yesterday"), "Invalid date specification for timestamp: yesterday");
    // 1 min 30.5 s = 90,500,000 µs. With no inputs, TotalDuration reports the recording time.
    engine_->SetOption("t", "00:01:30.5");
    EXPECT_EQ(engine_->Options.RecordingTime, 90500000);
    EXPECT_EQ(engine_->TotalDuration(), 90500000);
    engine_->SetOption("ss", "10");
    EXPECT_EQ(engine_->Options.StartTime, 10000000);
}

TEST_F(EngineOptions, IgnoredRefusedAndUnknownNames)
{
    // These names are accepted and only logged as doing nothing, whatever their value.
    for (const char *ignored : {"L", "h", "version", "y", "i", "benchmark"}) {
        EXPECT_EQ(ErrorOf(ignored, "x"), "") << ignored;
        EXPECT_TRUE(log_.Contains(std::string("Do nothing: option - ") + ignored)) << ignored;
    }
    // threads is refused with the same message whether or not a value is given.
    EXPECT_EQ(ErrorOf("threads", "4"), "TODO: option - threads");
    EXPECT_EQ(ErrorOf("threads", ""), "TODO: option - threads");
    for (const char *pad : {"padtop", "padbottom", "padleft", "padright", "padcolor"}) {
        EXPECT_EQ(ErrorOf(pad, "8"), "Please use vfilters=pad") << pad;
    }
    // timelimit raises nothing and leaves only a warning in the log.
    EXPECT_EQ(ErrorOf("timelimit", "5"), "");
    EXPECT_TRUE(log_.Contains("Warning: -timelimit not implemented on Windows"));

    // An unknown name raises nothing through SetOption, but it also adds no entry to OptionNames,
    // and SetGenericOption reports it as false.
    const std::size_t names = engine_->Job().OptionNames.size();
    EXPECT_EQ(ErrorOf("no_such_option", "1"), "");
    EXPECT_EQ(engine_->Job().OptionNames.size(), names);
    EXPECT_FALSE(engine_->SetGenericOption("no_such_option", "1"));
}

TEST_F(EngineOptions, BitRatesWarnWhenGivenInKilobits)
{
    engine_->SetOption("b", "64000");
    EXPECT_FALSE(log_.Contains("WARNING: The bitrate parameter is set too low"));
    EXPECT_EQ(CodecOption(mkVideo, "b"), 64000);
    // 64 is taken as bits per second; the warning is logged but the value is still stored.
    engine_->SetOption("b", "64");
    EXPECT_TRUE(log_.Contains("WARNING: The bitrate parameter is set too low. It takes bits/s as "
                              "argument, not kbits/s"));
    engine_->SetOption("ab", "128000");
    EXPECT_EQ(CodecOption(mkAudio, "b"), 128000) << "\"ab\" is \"b\" of the audio options";
    // Setting ab writes "b" into the audio options only, so the video bitrate keeps the 64 set
    // above.
    EXPECT_EQ(CodecOption(mkVideo, "b"), 64);
}

TEST_F(EngineOptions, RejectedValuesOfKnownCodecOptionsAreLogged)
{
    // A known codec option with a value it cannot parse returns false and logs the value and the
    // name.
    EXPECT_FALSE(engine_->SetGenericOption("g", "many"));
    EXPECT_TRUE(log_.Contains("Invalid value \"many\" for option \"g\""));
    EXPECT_TRUE(engine_->SetGenericOption("g", "250"));
    EXPECT_EQ(CodecOption(mkVideo, "g"), 250);
}

TEST_F(EngineOptions, PictureGeometryOptions)
{
    // Without a frame size there is nothing to crop from, so even a 10-row crop is out of range.
    EXPECT_EQ(ErrorOf("croptop", "10"),
        "Vertical crop dimensions are outside the range of the original image.\nRemember "
        "to crop first and scale second.");
    // "16:0" has a zero denominator; an empty value is accepted, not treated as an error.
    EXPECT_EQ(ErrorOf("aspect", "16:0"), "Incorrect aspect ratio specification.");
    EXPECT_EQ(ErrorOf("aspect", "abc"), "Incorrect aspect ratio specification.");
    EXPECT_EQ(ErrorOf("aspect", ""), "");
    EXPECT_EQ(ErrorOf("s", "abc"), "Incorrect frame size");
    // A zero width is refused even though the text parses.
    EXPECT_EQ(ErrorOf("s", "0*240"), "Incorrect frame size");
    EXPECT_EQ(ErrorOf("r", "fast"), "Incorrect frame rate");
    EXPECT_EQ(ErrorOf("pix_fmt", "rgb99"), "Unknown pixel format requested: rgb99");
    EXPECT_EQ(ErrorOf("qscale", "0"), "qscale must be > 0.0 and <= 255");
    EXPECT_EQ(ErrorOf("pass", "3"), "pass number can be only 1 or 2");
    EXPECT_EQ(ErrorOf("vtag", "XVI"), "video tag parameter must be 4 chars");

    // The size parser accepts '*' as the separator and ignores the text after the numbers.
    engine_->SetOption("s", "320*240 (PSP所有固件版本适用)");
    EXPECT_EQ(engine_->Options.FrameWidth, 320);
    EXPECT_EQ(engine_->Options.FrameHeight, 240);
    engine_->SetOption("croptop", "10");
    engine_->SetOption("cropleft", "20");
    // Cropping shrinks the frame: 240 - 10 = 230 rows and 320 - 20 = 300 columns.
    EXPECT_EQ(engine_->Options.FrameHeight, 230);
    EXPECT_EQ(engine_->Options.FrameWidth, 300);
    EXPECT_EQ(engine_->Options.CropTop, 10);
    EXPECT_TRUE(log_.Contains("CropTop is deprecated in favor of the crop avfilter"));
    engine_->SetOption("aspect", "16:9");
    EXPECT_FLOAT_EQ(engine_->Options.FrameAspectRatio, 16.0f / 9.0f);
}

// The options of one media kind land in that kind's record and in no other.
TEST_F(EngineOptions, KindOptionsLandInTheirKindsRecord)
{
    // Each kind pairs the option letter with the word used in its error message.
    const struct
    {
        TMediaKind Kind;
        const char *Letter;
        const char *Word;
    } kinds[] = {{mkVideo, "v", "video"}, {mkAudio, "a", "audio"}, {mkSubtitle, "s", "subtitle"}};
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.Word);
        engine_->Reset();
        const std::string letter = k.Letter;
        // A three-character tag is refused, and the message names the kind.
        EXPECT_EQ(
            ErrorOf(letter + "tag", "ABC"), std::string(k.Word) + " tag parameter must be 4 chars");
        engine_->SetOption(letter + "n", "1");
        engine_->SetOption(letter + "lang", "fin");
        engine_->SetOption(letter + "tag", "ABCD");
        for (const TMediaKind kind : kOutputKinds) {
            const TKindOptions &record = engine_->Options.Kind[kind];
            const bool same = kind == k.Kind;
            EXPECT_EQ(record.Disable, same);
            EXPECT_EQ(record.Language, same ? "fin" : "");
            // The first character sits in the lowest byte: 'A' is 0x41 and 'D' is 0x44, giving
            // 0x44434241.
            EXPECT_EQ(record.CodecTag, same ? 0x44434241u : 0u) << "\"ABCD\" read as a fourcc";
        }
    }
    // dframes lands in the data record, while video keeps kNoFrameLimit.
    engine_->SetOption("dframes", "7");
    EXPECT_EQ(engine_->Options.Kind[mkData].MaxFrames, 7);
    EXPECT_EQ(engine_->Options.Kind[mkVideo].MaxFrames, kNoFrameLimit);
    for (int kind = 0; kind < mkCount; ++kind) {
        // KindOf undoes MediaTypeOf for every kind, and an unknown media type maps to mkCount.
        EXPECT_EQ(KindOf(MediaTypeOf(static_cast<TMediaKind>(kind))), kind);
    }
    EXPECT_EQ(KindOf(AVMEDIA_TYPE_UNKNOWN), mkCount);
}

TEST_F(EngineOptions, TablesOfMapsScalesMatricesAndStreamIds)
{
    // "0.1:0.0" means stream 1 of input 0, synced to stream 0 of input 0.
    engine_->SetOption("map", "0.1:0.0");
    ASSERT_EQ(engine_->Job().StreamMaps.size(), 1u);
    EXPECT_EQ(engine_->Job().StreamMaps[0].StreamIndex, 1);
    EXPECT_EQ(engine_->Job().StreamMaps[0].SyncStreamIndex, 0);

    // With a limit of 20 streams, index 20 is out of range, and the rejected value leaves the
    // table at 0.0.
    EXPECT_EQ(ErrorOf("itsscale", "20:2"), "stream index over MAX_STREAMS(20)");
    EXPECT_EQ(engine_->Job().InputTsScales[0][0], 0.0);
    // No input has been added yet, so the scale goes to row 0, stream 1.
    engine_->SetOption("itsscale", "1:0.5");
    EXPECT_EQ(engine_->Job().InputTsScales[0][1], 0.5);

    std::string numbers;
    // Builds "1,2,...,63", one coefficient short of the 64 a matrix needs.
    for (int i = 1; i <= 63; ++i) {
        numbers += (i > 1 ? "," : "") + std::to_string(i);
    }
    EXPECT_EQ(
        ErrorOf("intra_matrix", numbers), "Syntax error in matrix \"" + numbers + "\" at coeff 62");
    // Appending 64 completes the matrix, and its last entry, index 63, holds 64.
    EXPECT_EQ(ErrorOf("intra_matrix", numbers + ",64"), "");
    EXPECT_EQ(engine_->Options.IntraMatrix[63], 64);

    // A value without "index:value" syntax is refused, and so is index 20, which is out of range.
    EXPECT_EQ(ErrorOf("streamid", "3"),
        "Invalid value \"3\" for option \"streamid\", required syntax is \"index:value\"");
    EXPECT_NE(ErrorOf("streamid", "20:5"), "");
    engine_->SetOption("streamid", "1:301");
    EXPECT_EQ(engine_->Options.StreamIdMap[1], 301);

    EXPECT_EQ(ErrorOf("metadata", "title"), "Missing =");
    // Only the first '=' splits name from value, so the value keeps "a=b".
    engine_->SetOption("metadata", "title=a=b");
    EXPECT_EQ(
        engine_->Options.Metadata.back(), std::make_pair(std::string("title"), std::string("a=b")));

    EXPECT_EQ(ErrorOf("vbsf", "no_such_bsf=1"), "Unknown bitstream filter no_such_bsf=1");
    engine_->SetOption("absf", "aac_adtstoasc");
    // The chain holds the filter name exactly as given.
    EXPECT_EQ(engine_->Options.Kind[mkAudio].BitstreamFilters, TBitstreamChain {"aac_adtstoasc"});
}

TEST_F(EngineOptions, CodecNamesAndCopy)
{
    engine_->SetOption("vcodec", "copy");
    EXPECT_TRUE(engine_->Options.Kind[mkVideo].StreamCopy);
    engine_->SetOption("vcodec", "mpeg4");
    EXPECT_TRUE(engine_->Options.Kind[mkVideo].StreamCopy)
        << "a later name does not clear the copy flag";
    EXPECT_EQ(engine_->Options.Kind[mkVideo].CodecName, "mpeg4");
    // An empty name leaves the earlier codec name in place.
    engine_->SetOption("vcodec", "");
    EXPECT_EQ(engine_->Options.Kind[mkVideo].CodecName, "mpeg4");
    // pgmyuv is stored as the image2 format with a compatibility flag.
    engine_->SetOption("f", "pgmyuv");
    EXPECT_EQ(engine_->Options.ForcedFormat, "image2");
    EXPECT_TRUE(engine_->Options.PgmyuvCompat);
}

TEST_F(EngineOptions, TargetsChooseTheirNorm)
{
    ASSERT_TRUE(engine_->AddInputFile(MediaPath("sample.avi"))) << engine_->LastError();
    engine_->SetOption("target", "dvd");
    // The log says PAL was assumed, and the expectations that follow are PAL values: 720x576 at 25
    // fps.
    EXPECT_TRUE(log_.Contains("Assuming PAL for target."));
    EXPECT_EQ(engine_->Options.FrameWidth, 720);
    EXPECT_EQ(engine_->Options.FrameHeight, 576);
    EXPECT_EQ(engine_->Options.FrameRate.num, 25);
    EXPECT_EQ(engine_->Options.Kind[mkVideo].CodecName, "mpeg2video");
    EXPECT_EQ(engine_->Options.Kind[mkAudio].CodecName, "ac3");
    EXPECT_EQ(engine_->Options.ForcedFormat, "dvd");
    EXPECT_EQ(engine_->Options.AudioSampleRate, 48000);
    EXPECT_EQ(CodecOption(mkVideo, "g"), 15);
    EXPECT_EQ(CodecOption(mkVideo, "maxrate"), 9000000);
    EXPECT_EQ(CodecOption(mkAudio, "b"), 448000);

    engine_->Reset();
    log_.Clear();
    // The ntsc- prefix names the norm, so no assumption is logged and the rate numerator is 30000.
    engine_->SetOption("target", "ntsc-vcd");
    EXPECT_FALSE(log_.Contains("for target."));
    EXPECT_EQ(engine_->Options.FrameHeight, 240);
    EXPECT_EQ(engine_->Options.FrameRate.num, 30000);
    EXPECT_EQ(CodecOption(mkVideo, "g"), 18);
    EXPECT_FLOAT_EQ(engine_->Options.MuxPreload, 0.44f);
    EXPECT_TRUE(log_.Contains("Assuming 4:3 for aspect ratio"));

    engine_->Reset();
    // With no input and no rate the norm cannot be chosen; once -r 25 is set, the failure becomes
    // "Unknown target type".
    EXPECT_EQ(ErrorOf("target", "auto-vcd"), "frame_rate is invalid.");
    engine_->SetOption("r", "25");
    EXPECT_EQ(ErrorOf("target", "auto-vcd"), "Unknown target type");
    engine_->SetOption("target", "pal-dv50");
    EXPECT_EQ(engine_->Options.FramePixFmt, AV_PIX_FMT_YUV422P);
}

TEST_F(EngineOptions, PresetsByNameCodecPrefixAndFile)
{
    EXPECT_EQ(ErrorOf("vpre", "fast"), "Preset \"fast\" not found");
    engine_->SetOption("vcodec", "libx264");
    EXPECT_EQ(ErrorOf("vpre", "fast"), "");
    // The bare preset name is found only after the codec is set, and the libx264 preset gives refs
    // 2.
    EXPECT_EQ(CodecOption(mkVideo, "refs"), 2);
    // The full preset name is also accepted in capitals.
    EXPECT_EQ(ErrorOf("vpre", "LIBX264-NORMAL"), "");
    // fpre takes a file path, not a preset name.
    EXPECT_EQ(ErrorOf("fpre", "libx264-fast"), "Preset \"libx264-fast\" not found");

    const std::string dir = ScratchDir();
    // The file has CRLF line ends, blank lines and spaces around '=', and a vcodec line that sets
    // the codec name.
    std::ofstream(dir + "/good.ffpreset") << "\r\n g = 48 \r\nvcodec=mpeg4\r\n\r\nbf=2\r\n";
    // The second line has no '=' and is reported by its text.
    std::ofstream(dir + "/bad.ffpreset") << "g=12\nqmin\n";
    std::ofstream(dir + "/unknown.ffpreset") << "nothing_like_this=1\n";
    EXPECT_EQ(ErrorOf("fpre", dir + "/good.ffpreset"), "");
    EXPECT_EQ(CodecOption(mkVideo, "g"), 48);
    EXPECT_EQ(CodecOption(mkVideo, "bf"), 2);
    EXPECT_EQ(engine_->Options.Kind[mkVideo].CodecName, "mpeg4");
    EXPECT_EQ(
        ErrorOf("fpre", dir + "/bad.ffpreset"), dir + "/bad.ffpreset: Invalid syntax: \"qmin\"");
    EXPECT_EQ(ErrorOf("fpre", dir + "/unknown.ffpreset"),
        dir
            + "/unknown.ffpreset: Invalid option or argument: \"nothing_like_this=1\", "
              "parsed as \"nothing_like_this\" = \"1\"");
}

TEST_F(EngineOptions, LoggerLevelAndVhookOptions)
{
    engine_->SetOption("loglevel", "warning");
    EXPECT_EQ(FFLogger().LogLevel(), llWarning);
    EXPECT_THROW(engine_->SetOption("loglevel", "noisy"), EConvertError);
    // FFLogger() is reached without the engine, so the level is set back to llInfo to keep it from
    // carrying into other tests.
    FFLogger().SetLogLevel(llInfo);

    const std::string hook = std::string(VIDMARN_HOOK_DIR) + "/vhook_invert.so";
    // The value gives the hook path followed by its arguments, each separated by '|'.
    engine_->SetOption("vhook", hook + "|-level|3");
    EXPECT_TRUE(engine_->Options.UsingVhook);
    EXPECT_EQ(engine_->Job().Vhooks.size(), 1u);
    // A hook path that cannot be loaded is refused, and the message names that path.
    EXPECT_EQ(ErrorOf("vhook", "/no/such/hook.so"),
        "Failed to add video hook function: /no/such/hook.so");
}

} // namespace
} // namespace vm::test
