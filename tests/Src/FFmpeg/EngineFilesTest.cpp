/*
 * Checks how the engine takes in input files and builds output files, through the EngineTest
 * fixture, which gives each test a freshly reset engine and a captured log. Inputs are added
 * first, and their stream parameters are expected to reach engine_->Options and the job. Outputs
 * are then added, and their streams are checked against those inputs and the pending options.
 * Tests call Reset between phases because options and files stay on the engine until then. Two
 * helpers take the encoder the engine prepared and drive it by hand, to show that its settings
 * really open and encode.
 */
#include "FFmpeg/BuiltinPresets.h"
#include "FFmpeg/EngineFixture.h"
#include "UnicodeProtocol/UnicodeProtocol.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vm::test {
namespace {

using EngineFiles = EngineTest;

TEST_F(EngineFiles, InputTakesOverItsStreamParameters)
{
    const std::string dir = ScratchDir();
    // The copy's name mixes non-ASCII characters and a space, so every expectation below also
    // covers such a path.
    const std::string name = dir + "/中文 名字.avi";
    CopyFile(MediaPath("sample.avi"), name);
    ASSERT_TRUE(engine_->AddInputFile(name)) << engine_->LastError();
    EXPECT_EQ(engine_->InputFileCount(), 1);
    // Each value is read back from Options, which the added input is expected to have filled from
    // its own streams.
    EXPECT_EQ(engine_->Options.FrameWidth, 320);
    EXPECT_EQ(engine_->Options.FrameHeight, 240);
    EXPECT_EQ(engine_->Options.FrameRate.num, 25);
    EXPECT_FLOAT_EQ(engine_->Options.FrameAspectRatio, 4.0f / 3.0f);
    EXPECT_EQ(engine_->Options.FramePixFmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(engine_->Options.AudioSampleRate, 44100);
    EXPECT_EQ(engine_->Options.AudioChannels, 1);
    // Durations are in microseconds: 3e6 is three seconds, with a tolerance of a tenth of a
    // second.
    EXPECT_NEAR(static_cast<double>(engine_->TotalDuration()), 3e6, 1e5);
    // One codec entry per input stream, here the video and the audio whose parameters were checked
    // above.
    EXPECT_EQ(engine_->Job().InputCodecs.size(), 2u);
}

TEST_F(EngineFiles, UnreadableInputsFailWithTheirNameAndReason)
{
    const std::string dir = ScratchDir();
    // A text file and an empty file both exist but are not media, so they must fail with a
    // different reason than a missing file.
    std::ofstream(dir + "/notes.txt") << "these are not the frames you are looking for\n";
    std::ofstream(dir + "/empty.avi");
    const std::pair<std::string, std::string> cases[] = {
        {dir + "/missing.avi", ": No such file or directory"},
        {dir + "/notes.txt", ": Invalid data found when processing input"},
        {dir + "/empty.avi", ": Invalid data found when processing input"},
    };
    for (const auto &[name, reason] : cases) {
        EXPECT_FALSE(engine_->AddInputFile(name)) << name;
        // LastError is always the file name with the reason appended after a colon.
        EXPECT_EQ(engine_->LastError(), name + reason);
        // The count stays at zero after each case, so a failed add registers nothing.
        EXPECT_EQ(engine_->InputFileCount(), 0);
    }
    // An unknown forced decoder also makes the add fail, and the pending codec name is cleared so
    // that a later add does not inherit it.
    engine_->SetOption("vcodec", "no_such_decoder");
    EXPECT_FALSE(engine_->AddInputFile(MediaPath("sample.avi")));
    EXPECT_EQ(engine_->LastError(), "Unknown decoder 'no_such_decoder'");
    EXPECT_TRUE(engine_->Options.Kind[mkVideo].CodecName.empty())
        << "the pending names are released";
    // An unknown forced input format is not reported through LastError; it is thrown as
    // FFmpegException.
    engine_->SetOption("f", "no_such_format");
    EXPECT_THROW(engine_->AddInputFile(MediaPath("sample.avi")), FFmpegException);
}

TEST_F(EngineFiles, StartPositionsAndTimestampOffsets)
{
    engine_->SetOption("ss", "10");
    ASSERT_TRUE(engine_->AddInputFile(MediaPath("late.mkv"))) << engine_->LastError();
    // The file starts at 1.4 s, so with -ss 10 the offset is -(1.4 s + 10 s) = -11,400,000 µs.
    EXPECT_EQ(engine_->Job().InputTsOffsets[0], -11400000) << "start 1.4 s plus 10 s";
    EXPECT_EQ(engine_->Options.StartTime, 0) << "consumed by the input";

    // With copyts set, the expected offset of the second input is the itsoffset alone, 2 s, with
    // no trace of the 1.4 s start.
    engine_->SetOption("itsoffset", "2");
    engine_->SetOption("copyts", "1");
    ASSERT_TRUE(engine_->AddInputFile(MediaPath("late.mkv")));
    EXPECT_EQ(engine_->Job().InputTsOffsets[1], 2000000);
}

TEST_F(EngineFiles, TotalDurationIsTheLongestInput)
{
    ASSERT_TRUE(engine_->AddInputFile(MediaPath("long60.mkv")));
    ASSERT_TRUE(engine_->AddInputFile(MediaPath("long90.mkv")));
    // Sixty- and ninety-second inputs give 90e6, the longest one, not 150e6, their sum.
    EXPECT_NEAR(static_cast<double>(engine_->TotalDuration()), 90e6, 1e5);
}

TEST_F(EngineFiles, OutputStreamsFollowTheInputsAndOptions)
{
    const std::string dir = ScratchDir();
    ASSERT_EQ(engine_->AddOutputFile(dir + "/defaults.mkv"), 1);
    EXPECT_EQ(engine_->OutputContext(0)->nb_streams, 3u)
        << "without inputs the format's default kinds: video, audio, subtitle";
    // Reset drops the output, so the next add starts from no inputs and no pending options.
    engine_->Reset();

    ASSERT_TRUE(engine_->AddInputFile(MediaPath("tone.wav")));
    ASSERT_EQ(engine_->AddOutputFile(dir + "/audio only.mp4"), 1) << engine_->LastError();
    AVFormatContext *audioOnly = engine_->OutputContext(0);
    ASSERT_EQ(audioOnly->nb_streams, 1u);
    // A WAV input has only audio, so the output gets a single audio stream rather than the
    // format's three default kinds.
    EXPECT_EQ(engine_->Job().OutputFiles[0]->Streams[0].Codec->codec_type, AVMEDIA_TYPE_AUDIO);

    engine_->Reset();
    ASSERT_TRUE(engine_->AddInputFile(MediaPath("sample.avi")));
    engine_->SetOption("an", "1");
    engine_->SetOption("vcodec", "copy");
    // The frame rate is set together with copy; the stream is still expected to be a stream copy.
    engine_->SetOption("r", "10");
    ASSERT_EQ(engine_->AddOutputFile(dir + "/video only.mkv"), 1) << engine_->LastError();
    const TOutputFile &file = *engine_->Job().OutputFiles[0];
    ASSERT_EQ(file.Streams.size(), 1u);
    EXPECT_TRUE(file.Streams[0].StreamCopy);
    // The two flags differ: -an is still pending after the file, while the video copy flag has
    // already been consumed by the video stream.
    EXPECT_TRUE(engine_->Options.Kind[mkAudio].Disable)
        << "reset by the next audio stream, not by the file";
    EXPECT_FALSE(engine_->Options.Kind[mkVideo].StreamCopy);
}

TEST_F(EngineFiles, ClosestSupportedSampleRate)
{
    ASSERT_TRUE(engine_->AddInputFile(MediaPath("tone.wav")));
    engine_->SetOption("acodec", "ac3");
    // AC-3 does not take 44000 Hz, so the engine is expected to pick 44100 and log its choice.
    engine_->SetOption("ar", "44000");
    ASSERT_EQ(engine_->AddOutputFile(ScratchDir() + "/tone.ac3"), 1) << engine_->LastError();
    EXPECT_EQ(engine_->Job().OutputFiles[0]->Streams[0].Codec->sample_rate, 44100);
    EXPECT_TRUE(
        log_.Contains("Requested sampling rate unsupported using closest supported (44100)"));
}

TEST_F(EngineFiles, OutputFailuresReleaseTheHalfBuiltFile)
{
    const std::string dir = ScratchDir();
    EXPECT_EQ(engine_->AddOutputFile(dir + "/out.unknownext"), -1);
    EXPECT_EQ(engine_->LastError(),
        "Unable to find a suitable output format for '" + dir + "/out.unknownext'");
    engine_->SetOption("f", "nosuchmuxer");
    EXPECT_EQ(engine_->AddOutputFile(dir + "/out.avi"), -1);
    EXPECT_EQ(engine_->LastError(),
        "Requested output format 'nosuchmuxer' is not a suitable output format");
    // Reset clears the forced muxer name; without it every later add would fail on that name
    // again.
    engine_->Reset(); // the unknown forced format stays pending until then
    engine_->SetOption("vcodec", "no_such_encoder");
    EXPECT_EQ(engine_->AddOutputFile(dir + "/out.avi"), -1);
    EXPECT_EQ(engine_->LastError(), "new_video_stream fail: Unknown encoder 'no_such_encoder'");
    // A path in a folder that does not exist is refused when the output is added, not later.
    EXPECT_EQ(engine_->AddOutputFile(dir + "/no folder/out.avi"), -1);
    EXPECT_EQ(engine_->LastError(), dir + "/no folder/out.avi: No such file or directory");
    EXPECT_EQ(engine_->OutputFileCount(), 0);
    // None of the failed adds leaves a file or an output record behind.
    EXPECT_FALSE(fs::exists(dir + "/out.avi"));
}

TEST_F(EngineFiles, JoinSharesOneOutputAndSumsTheDurations)
{
    const std::string dir = ScratchDir();
    for (const char *name : {"sample.avi", "long60.mkv", "sample.avi"}) {
        ASSERT_TRUE(engine_->AddInputFile(MediaPath(name)));
    }
    // In join mode the add returns 3, one entry per input, and these entries share one output file
    // object.
    ASSERT_EQ(engine_->AddOutputFile(dir + "/joined.avi", true), 3) << engine_->LastError();
    EXPECT_TRUE(engine_->Job().JoinMode);
    EXPECT_EQ(engine_->Job().OutputFiles[0], engine_->Job().OutputFiles[2]);
    // 3 s + 60 s + 3 s = 66 s. The tolerance is 0.2 s because three files are summed.
    EXPECT_NEAR(static_cast<double>(engine_->TotalDuration()), 66e6, 2e5);
    EXPECT_EQ(engine_->AddOutputFile(dir + "/second.avi"), -1);
    EXPECT_EQ(engine_->LastError(), "Cannot join more than one output file.");
}

TEST_F(EngineFiles, CleanupDeletesOutputsThatStayedEmpty)
{
    const std::string dir = ScratchDir();
    ASSERT_TRUE(engine_->AddInputFile(MediaPath("sample.avi")));
    ASSERT_EQ(engine_->AddOutputFile(dir + "/empty.avi"), 1);
    // Adding an output only queues it; the file would be created when a run starts.
    EXPECT_FALSE(fs::exists(dir + "/empty.avi")) << "a queued task holds no file";
    engine_->Reset();
    EXPECT_FALSE(fs::exists(dir + "/empty.avi"));
    EXPECT_EQ(engine_->OutputFileCount(), 0);
    EXPECT_EQ(engine_->InputFileCount(), 0);
    // A run that fails after creating its file leaves none.
    ASSERT_TRUE(engine_->AddInputFile(MediaPath("sample.avi")));
    // sample.avi has two streams, so mapping stream 7 makes the run fail after its file was
    // created.
    engine_->SetOption("map", "0:7");
    ASSERT_EQ(engine_->AddOutputFile(dir + "/failed.avi"), 1);
    engine_->Start(false);
    EXPECT_TRUE(engine_->Failed());
    EXPECT_FALSE(fs::exists(dir + "/failed.avi"));
    // A folder that cannot take the file is refused when the output is added.
    EXPECT_EQ(engine_->AddOutputFile(dir + "/missing/x.avi"), -1);
    EXPECT_EQ(engine_->LastError(), dir + "/missing/x.avi: No such file or directory");
}

// Opens the encoder the engine prepared for stream 0 of output 0 with its settings and private
// options; every private option must be taken by the encoder.
void OpenPreparedEncoder(TCustomFFmpeg &engine, const std::string &what)
{
    // ASSERT failures here only leave this helper, so callers that go on check HasFailure
    // themselves.
    TOutputStreamSetup &setup = engine.Job().OutputFiles[0]->Streams[0];
    AVCodecContext *codec = setup.Codec.get();
    const AVCodec *encoder = ff::avcodec_find_encoder(codec->codec_id);
    ASSERT_NE(encoder, nullptr) << what;
    // The dictionary is taken out of the setup; avcodec_open2 removes the entries it accepts and
    // leaves the rest, and this function frees what remains.
    AVDictionary *options = setup.PrivateOptions.release();
    ASSERT_EQ(ff::avcodec_open2(codec, encoder, &options), 0) << what;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches any entry, so a non-null result is the first
    // option the encoder refused.
    const AVDictionaryEntry *left = ff::av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    EXPECT_EQ(left, nullptr) << what << ": " << (left ? left->key : "");
    ff::av_dict_free(&options);
}

// Encodes a few grey frames with the encoder settings the engine prepared for stream 0 of
// output 0, writing through the engine's own output context.
void EncodeGreyFrames(TCustomFFmpeg &engine, int frames)
{
    TOutputFile &file = *engine.Job().OutputFiles[0];
    TOutputStreamSetup &setup = file.Streams[0];
    AVCodecContext *codec = setup.Codec.get();
    OpenPreparedEncoder(engine, "encode");
    // The stream's parameters and time base must be set before avformat_write_header, which may
    // replace the stream time base with one the muxer prefers.
    ASSERT_GE(ff::avcodec_parameters_from_context(setup.Stream->codecpar, codec), 0);
    setup.Stream->time_base = codec->time_base;
    // The engine creates its files when a run starts; this test writes without a run.
    ASSERT_GE(OpenAvio(&file.Context->pb, file.Context->url, AVIO_FLAG_WRITE), 0);
    ASSERT_GE(ff::avformat_write_header(file.Context.get(), nullptr), 0);
    TFramePtr frame(ff::av_frame_alloc());
    frame->format = codec->pix_fmt;
    frame->width = codec->width;
    frame->height = codec->height;
    ASSERT_GE(ff::av_frame_get_buffer(frame.get(), 0), 0);
    TPacketPtr packet(ff::av_packet_alloc());
    auto drain = [&] {
        while (ff::avcodec_receive_packet(codec, packet.get()) == 0) {
            // Packets come out in the codec time base and must be rescaled to the time base the
            // muxer settled on.
            ff::av_packet_rescale_ts(packet.get(), codec->time_base, setup.Stream->time_base);
            packet->stream_index = 0;
            ASSERT_GE(ff::av_interleaved_write_frame(file.Context.get(), packet.get()), 0);
        }
    };
    for (int i = 0; i < frames; ++i) {
        for (int plane = 0; plane < 3; ++plane) {
            // The chroma planes have half the rows, which assumes 4:2:0; the value 128 in every
            // plane gives a flat grey picture.
            const int rows = plane == 0 ? codec->height : codec->height / 2;
            std::memset(frame->data[plane], 128,
                static_cast<std::size_t>(frame->linesize[plane]) * static_cast<std::size_t>(rows));
        }
        // Frame i gets pts i in the codec time base, one tick per frame.
        frame->pts = i;
        ASSERT_GE(ff::avcodec_send_frame(codec, frame.get()), 0);
        drain();
    }
    // A null frame flushes the encoder, and the second drain collects the delayed packets before
    // the trailer is written.
    ASSERT_GE(ff::avcodec_send_frame(codec, nullptr), 0);
    drain();
    ASSERT_GE(ff::av_write_trailer(file.Context.get()), 0);
}

TEST_F(EngineFiles, Libx264DefaultPresetEncodes)
{
    const std::string out = ScratchDir() + "/x264 default.mp4";
    engine_->SetOption("s", "160x120");
    engine_->SetOption("r", "25");
    engine_->SetOption("vcodec", "libx264");
    engine_->SetOption("vpre", "default");
    engine_->SetOption("pix_fmt", "yuv420p");
    engine_->SetOption("an", "1");
    ASSERT_EQ(engine_->AddOutputFile(out), 1) << engine_->LastError();
    ASSERT_EQ(engine_->OutputContext(0)->nb_streams, 1u);
    EncodeGreyFrames(*engine_, 10);
    engine_->Reset();
    // Probe prints the codec name and the width on separate lines.
    EXPECT_EQ(Probe(out, "stream=codec_name,width", "v:0"), "h264\n160");
}

TEST_F(EngineFiles, EveryBuiltinPresetOpensLibx264)
{
    const std::string dir = ScratchDir();
    for (const TOptionsPreset &preset : kBuiltinPresets) {
        // Each preset starts from a reset engine, so options from one preset cannot leak into the
        // next.
        engine_->Reset();
        engine_->SetOption("s", "160x120");
        engine_->SetOption("vcodec", "libx264");
        engine_->SetOption("vpre", preset.Name);
        engine_->SetOption("an", "1");
        engine_->SetOption("sn", "1");
        ASSERT_EQ(engine_->AddOutputFile(dir + "/preset.mkv"), 1) << engine_->LastError();
        OpenPreparedEncoder(*engine_, preset.Name);
        // On the first preset that fails to open, the captured log lines are reported and the loop
        // stops.
        if (HasFailure()) {
            for (const std::string &line : log_.Texts()) {
                ADD_FAILURE() << line;
            }
            return;
        }
    }
}

} // namespace
} // namespace vm::test
