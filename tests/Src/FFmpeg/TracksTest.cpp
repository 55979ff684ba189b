// The sound and subtitle tracks an output keeps ("audiotracks", "subtitles"): the choice texts,
// and conversions of a film with two sound tracks and a Chinese/English SubRip and a styled
// ASS track (made here with the ffmpeg CLI) into Matroska, MP4, MPEG-TS, AVI and DVD, read back
// with ffprobe and by decoding the pictures.
#include "AVProbe.h"
#include "FFmpeg/TrackChoice.h"
#include "FFmpeg/TranscodeFixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vm::test {
namespace {

// ---- the choice texts ----------------------------------------------------------------------

TEST(TrackChoice, LanguagesMatchAcrossTheirSpellings)
{
    const struct
    {
        const char *A;
        const char *B;
        bool Same;
    } cases[] = {
        {"chi", "zho", true},
        {"zh", "chi", true},
        {"zh-CN", "chi", true},
        {"zh_TW.UTF-8", "zho", true},
        {"ENG", "en", true},
        {"en_US", "eng", true},
        {"fre", "fra", true},
        {"ger", "de", true},
        {"jpn", "eng", false},
        {"chi", "yue", false},
        {"", "", false},
        {"und", "und", false},
        {"xyz", "xyz", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SameLanguage(c.A, c.B), c.Same) << c.A << " / " << c.B;
    }
}

TEST(TrackChoice, ChoiceTextsAreReadOrRefused)
{
    EXPECT_EQ(ParseAudioTracks("").Mode, atDesigned);
    EXPECT_EQ(ParseAudioTracks("ALL").Mode, atAll);
    const TAudioTrackChoice list = ParseAudioTracks("chi, eng,#2");
    EXPECT_EQ(list.Mode, atPreferred);
    EXPECT_EQ(list.Preferences, (TTrackPreferences {"chi", "eng", "#2"}));

    const struct
    {
        const char *Text;
        TSubtitleMode Mode;
        TTrackPreferences Preferences;
    } subtitles[] = {
        {"", smAuto, {}},
        {"none", smNone, {}},
        {"keep", smKeep, {}},
        {"keep:eng", smKeep, {"eng"}},
        {"burn", smBurn, {}},
        {"burn:chi,eng", smBurn, {"chi", "eng"}},
    };
    for (const auto &c : subtitles) {
        const TSubtitleChoice choice = ParseSubtitles(c.Text);
        EXPECT_EQ(choice.Mode, c.Mode) << c.Text;
        EXPECT_EQ(choice.Preferences, c.Preferences) << c.Text;
    }
    for (const char *bad : {"soft", "none:chi", "burn:", "burn:chi,,eng", "keep:#0", "keep:#x"}) {
        EXPECT_THROW(ParseSubtitles(bad), FFmpegException) << bad;
    }
    EXPECT_THROW(ParseAudioTracks("chi,"), FFmpegException);
}

TEST(TrackChoice, TheEarliestPreferenceThatMatchesPicks)
{
    const std::vector<TTrackInfo> tracks
        = {{0, 1, "eng"}, {0, 2, "jpn"}, {0, 3, "zho"}, {0, 4, ""}};
    const struct
    {
        TTrackPreferences Preferences;
        int Picked;
    } cases[] = {
        {{"chi"}, 2},
        {{"fre", "jpn"}, 1},
        {{"jpn", "eng"}, 1},
        {{"#4"}, 3},
        {{"#9", "eng"}, 0},
        {{"ger"}, -1},
        {{}, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PickTrack(tracks, c.Preferences), c.Picked)
            << ::testing::PrintToString(c.Preferences);
    }
}

// ---- conversions ---------------------------------------------------------------------------

class Tracks : public Transcode
{
protected:
    // 6 s of grey 320x240 pictures whose top-left 32x32 block counts the frames (luma 16 +
    // frame number, 25 per second), English stereo ("English stereo") and Japanese 5.1
    // ("Japanese 5.1") sound, a SubRip track (chi) with a Chinese line at 1.0–2.5 s and an English
    // one at 3.0–4.5 s, and an ASS track (eng) with a styled line at 1.5–3.0 s.
    std::string MakeFilm()
    {
        const std::string srt = dir_ + "/film.srt";
        std::ofstream(srt) << "1\n00:00:01,000 --> 00:00:02,500\n你好，世界\n\n"
                              "2\n00:00:03,000 --> 00:00:04,500\nHello world\n";
        const std::string ass = dir_ + "/film.ass";
        std::ofstream(ass)
            << "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n"
               "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
               "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, "
               "Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, "
               "MarginV, Encoding\nStyle: Default,WenQuanYi Micro Hei,28,&H0000FFFF,&H000000FF,"
               "&H00000000,&H00000000,-1,0,0,0,100,100,0,0,1,2,0,8,10,10,10,1\n\n"
               "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
               "Effect, Text\nDialogue: 0,0:00:01.50,0:00:03.00,Default,,0,0,0,,{\\i1}Styled "
               "line{\\i0}\n";
        const std::string film = dir_ + "/film.mkv";
        int exitCode = -1;
        RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i "
                   "\"color=c=gray:s=320x240:r=25:d=6,geq=lum='if(lt(X,32)*lt(Y,32),16+N,128)':cb="
                   "128:cr=128\" "
                   "-f lavfi -i sine=f=440:d=6 -f lavfi -i sine=f=880:d=6 -i '"
                + srt + "' -i '" + ass
                + "' -map 0 -map 1 -map 2 -map 3 -map 4 -c:v libx264 -preset ultrafast -qp 0 "
                  "-c:a aac -ac:a:0 2 -ac:a:1 6 -c:s:0 srt -c:s:1 ass "
                  "-metadata:s:a:0 language=eng -metadata:s:a:0 'title=English stereo' "
                  "-metadata:s:a:1 language=jpn -metadata:s:a:1 'title=Japanese 5.1' "
                  "-metadata:s:s:0 language=chi -metadata:s:s:0 title=中文 "
                  "-metadata:s:s:1 language=eng -metadata:s:s:1 title=Styled '"
                + film + "'",
            &exitCode);
        EXPECT_EQ(exitCode, 0);
        return film;
    }

    // The film into dir/name with the options; the run must succeed.
    std::string ConvertFilm(const std::string &film, const TOptions &options,
        const std::string &name, const TOptions &inputOptions = {})
    {
        engine_->Reset();
        for (const auto &[option, value] : inputOptions) {
            engine_->SetOption(option, value);
        }
        EXPECT_TRUE(engine_->AddInputFile(film)) << engine_->LastError();
        for (const auto &[option, value] : options) {
            engine_->SetOption(option, value);
        }
        const std::string out = dir_ + "/" + name;
        EXPECT_GE(engine_->AddOutputFile(out), 1) << engine_->LastError();
        engine_->Start(false);
        EXPECT_FALSE(engine_->Failed()) << name << ": " << engine_->ErrorMessage();
        return out;
    }

    // "codec language title channels" of each stream of a kind ("a", "s"), one per line; the
    // title of an MP4 track is its handler name.
    static std::string StreamsOf(const std::string &file, const std::string &kind)
    {
        const std::string text = RunCommand("ffprobe -v error -select_streams " + kind
            + " -show_entries stream=codec_name,channels:stream_tags=language,title,handler_name"
              " -of compact=p=0:nk=1 '"
            + file + "'");
        // MPEG-TS: the programs' streams come first, apart.
        const std::size_t programs = text.rfind("\n\n");
        std::string streams = programs == std::string::npos ? text : text.substr(programs + 2);
        return streams == "\n" ? std::string() : streams;
    }

    static constexpr int kWidth = 160, kHeight = 120;

    // Each picture of a file at 160x120 in grey.
    static std::vector<std::string> Pictures(const std::string &file)
    {
        const std::string raw = RunCommand("ffmpeg -nostdin -v error -i '" + file
            + "' -vf scale=160:120 -f rawvideo -pix_fmt gray -");
        std::vector<std::string> pictures;
        for (std::size_t at = 0; at + kWidth * kHeight <= raw.size(); at += kWidth * kHeight) {
            pictures.push_back(raw.substr(at, kWidth * kHeight));
        }
        return pictures;
    }

    // The source picture a picture is: its counting block's luma (decoded to full range).
    static int SourcePicture(const std::string &picture)
    {
        int sum = 0;
        for (int y = 4; y < 12; ++y) {
            for (int x = 4; x < 12; ++x) {
                sum += static_cast<unsigned char>(
                    picture[static_cast<std::size_t>(y * kWidth + x)]);
            }
        }
        return static_cast<int>(std::lround(sum / 64.0 * 219.0 / 255.0));
    }

    // The pixels of two pictures that differ by more than 24, in the top two thirds and in
    // the bottom third.
    static std::pair<int, int> Differences(const std::string &a, const std::string &b)
    {
        std::pair<int, int> counts {0, 0};
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]))
                > 24) {
                (i < kWidth * kHeight * 2 / 3 ? counts.first : counts.second) += 1;
            }
        }
        return counts;
    }
};

// Each sound choice through Matroska, MP4, MPEG-TS and AVI: the chosen tracks keep their
// language and title and their own channels (the English track stays stereo beside a 5.1 one).
TEST_F(Tracks, SoundTracksAreTheOnesChosen)
{
    const std::string film = MakeFilm();
    const struct
    {
        const char *Name;
        const char *Choice;
        std::string Expected;
    } cases[] = {
        {"designed.mkv", "", "aac|6|jpn|Japanese 5.1"},
        {"english.mkv", "eng", "aac|2|eng|English stereo"},
        {"french-else-english.mkv", "fre,en", "aac|2|eng|English stereo"},
        {"second.mkv", "#2", "aac|6|jpn|Japanese 5.1"},
        {"german.mkv", "ger", "aac|6|jpn|Japanese 5.1"},
        {"all.mkv", "all", "aac|2|eng|English stereo\naac|6|jpn|Japanese 5.1"},
        {"all.mp4", "all", "aac|2|eng|English stereo\naac|6|jpn|Japanese 5.1"},
        {"japanese.mp4", "jpn", "aac|6|jpn|Japanese 5.1"},
        {"all.ts", "all", "aac|2|eng\naac|6|jpn"},
    };
    for (const auto &c : cases) {
        const std::string out = ConvertFilm(film,
            {{"acodec", "aac"}, {"vcodec", "mpeg4"}, {"sn", "1"}, {"audiotracks", c.Choice}},
            c.Name);
        std::string streams = StreamsOf(out, "a");
        while (!streams.empty() && streams.back() == '\n') {
            streams.pop_back();
        }
        EXPECT_EQ(streams, c.Expected) << c.Name;
    }
    // AVI keeps one sound track: "all" takes the designed one.
    const std::string avi = ConvertFilm(
        film, {{"acodec", "libmp3lame"}, {"vcodec", "mpeg4"}, {"audiotracks", "all"}}, "all.avi");
    EXPECT_EQ(Probe(avi, "stream=channels", "a"), "2") << "MP3 takes at most two channels";
    EXPECT_EQ(Probe(avi, "stream_tags=title", "a"), "Japanese 5.1");
}

// Each subtitle choice: kept soft as the container's text codec (ASS in Matroska, MOV text in
// MP4) with languages and titles, left out where the container holds no text subtitles (AVI,
// MPEG-TS, DVD), one track by language, none, or burned in (no subtitle stream then).
TEST_F(Tracks, SubtitleTracksAreKeptWhereTheContainerHoldsThem)
{
    const std::string film = MakeFilm();
    const struct
    {
        const char *Name;
        const char *Choice;
        const char *Expected;
    } cases[] = {
        {"auto.mkv", "", "ass|chi|中文\nass|eng|Styled\n"},
        {"keep.mp4", "keep", "mov_text|chi|中文\nmov_text|eng|Styled\n"},
        {"english.mkv", "keep:eng", "ass|eng|Styled\n"},
        {"none.mkv", "none", ""},
        {"burned.mkv", "burn", ""},
        {"auto.avi", "", ""},
        {"auto.ts", "", ""},
    };
    for (const auto &c : cases) {
        const std::string out = ConvertFilm(
            film, {{"acodec", "libmp3lame"}, {"vcodec", "mpeg4"}, {"subtitles", c.Choice}}, c.Name);
        EXPECT_EQ(StreamsOf(out, "s"), c.Expected) << c.Name;
    }
    // Subtitles go with pictures: a sound file keeps none, though its container could.
    EXPECT_EQ(StreamsOf(ConvertFilm(film, {{"acodec", "aac"}, {"vn", "1"}, {"subtitles", "keep"}},
                            "sound.m4a"),
                  "s"),
        "");
    // The lines of the SubRip track come through MP4 as text, 2 s apart as in the source.
    const std::string text
        = RunCommand("ffmpeg -nostdin -v error -i '" + dir_ + "/keep.mp4' -map 0:s:0 -f srt -");
    int h = 0, m = 0, first = 0, firstMs = 0, second = 0, secondMs = 0;
    const std::size_t hello = text.find("Hello world");
    ASSERT_NE(hello, std::string::npos) << text;
    ASSERT_EQ(std::sscanf(text.c_str(), "1\n%d:%d:%d,%d", &h, &m, &first, &firstMs), 4) << text;
    ASSERT_EQ(std::sscanf(text.c_str() + text.rfind("\n2\n"), "\n2\n%d:%d:%d,%d", &h, &m, &second,
                  &secondMs),
        4)
        << text;
    EXPECT_EQ((second * 1000 + secondMs) - (first * 1000 + firstMs), 2000) << text;
    EXPECT_NE(text.find("你好，世界"), std::string::npos) << text;
}

// Bitmap (DVD) subtitles stay bitmaps where the container holds them: DVD subtitles in MP4 and
// in a DVD program stream, DVB subtitles in MPEG-TS.
TEST_F(Tracks, BitmapSubtitlesStayBitmaps)
{
    const std::string boxes = dir_ + "/boxes.mkv";
    ASSERT_TRUE(WriteBoxSubtitle(boxes));
    const std::string source = dir_ + "/bitmaps.mkv";
    RunCommand("ffmpeg -nostdin -v error -y -i '" + MediaPath("sample.avi") + "' -i '" + boxes
        + "' -map 0 -map 1 -c copy -metadata:s:s:0 language=chi -t 3 '" + source + "'");
    const struct
    {
        const char *Name;
        TOptions Options;
        const char *Expected;
    } cases[] = {
        {"bitmaps.mp4", {{"vcodec", "mpeg4"}}, "dvd_subtitle|chi|SubtitleHandler\n"},
        {"bitmaps.ts", {{"vcodec", "mpeg2video"}}, "dvb_subtitle|chi\n"},
        {"bitmaps.vob", {{"f", "dvd"}, {"vcodec", "mpeg2video"}, {"acodec", "mp2"}},
            "dvd_subtitle\n"},
        {"bitmaps.avi", {{"vcodec", "mpeg4"}}, ""},
    };
    for (const auto &c : cases) {
        const std::string out = ConvertFilm(source, c.Options, c.Name);
        EXPECT_EQ(StreamsOf(out, "s"), c.Expected) << c.Name;
    }
}

// A burned-in line changes the bottom of the pictures while it is shown and nothing else
// (compared with the same conversion without subtitles), in MP4 and on a PAL DVD; a bitmap
// track cannot be burned in and says so.
TEST_F(Tracks, BurnedSubtitlesChangeThePictureOnlyWhereAndWhenShown)
{
    const std::string film = MakeFilm();
    const struct
    {
        const char *Name;
        TOptions Options;
    } targets[] = {
        {"film.mp4", {{"vcodec", "mpeg4"}, {"qscale", "2"}, {"acodec", "aac"}}},
        {"film.mpg", {{"target", "pal-dvd"}}},
    };
    for (const auto &target : targets) {
        TOptions burned = target.Options;
        burned.push_back({"subtitles", "burn:zh"});
        TOptions plain = target.Options;
        plain.push_back({"subtitles", "none"});
        const std::vector<std::string> with
            = Pictures(ConvertFilm(film, burned, std::string("burned-") + target.Name));
        const std::vector<std::string> without
            = Pictures(ConvertFilm(film, plain, std::string("plain-") + target.Name));
        ASSERT_EQ(with.size(), without.size()) << target.Name;
        ASSERT_GE(with.size(), 140u) << target.Name;
        std::string shown;
        for (std::size_t i = 0; i < with.size(); ++i) {
            const auto [top, bottom] = Differences(with[i], without[i]);
            EXPECT_EQ(top, 0) << target.Name << " picture " << i;
            shown += bottom > 0 ? 'X' : '.';
        }
        // 25 pictures a second: the Chinese line from 1.0 to 2.5 s, the English from 3.0 to
        // 4.5 s.
        const std::string expected = std::string(25, '.') + std::string(38, 'X')
            + std::string(12, '.') + std::string(38, 'X');
        EXPECT_EQ(shown.substr(0, expected.size()), expected) << target.Name;
        EXPECT_EQ(shown.find('X', expected.size()), std::string::npos) << target.Name;
    }
}

// A clip from 2 s to 5 s: the burned-in lines are shown on the pictures of their source times,
// and the kept lines move with the clip, the one shown across the start cut to it.
TEST_F(Tracks, AClipKeepsTheSubtitlesInStep)
{
    const std::string film = MakeFilm();
    const std::string burned = ConvertFilm(film,
        {{"vcodec", "mpeg4"}, {"qscale", "2"}, {"an", "1"}, {"subtitles", "burn:chi"}, {"t", "3"}},
        "clip.mp4", {{"ss", "2"}});
    const std::string plain = ConvertFilm(film,
        {{"vcodec", "mpeg4"}, {"qscale", "2"}, {"an", "1"}, {"subtitles", "none"}, {"t", "3"}},
        "plain.mp4", {{"ss", "2"}});
    const std::vector<std::string> with = Pictures(burned);
    const std::vector<std::string> without = Pictures(plain);
    ASSERT_EQ(with.size(), without.size());
    ASSERT_GE(with.size(), 70u);
    // Each output picture is shown with a line exactly when the source picture it is (its luma
    // counts them) is: pictures 25 to 62 (1.0 to 2.5 s) and 75 to 112 (3.0 to 4.5 s).
    std::string shown, expected;
    for (std::size_t i = 0; i < with.size(); ++i) {
        const int source = SourcePicture(without[i]);
        shown += Differences(with[i], without[i]).second > 0 ? 'X' : '.';
        expected += (source >= 25 && source < 63) || (source >= 75 && source < 113) ? 'X' : '.';
    }
    EXPECT_EQ(shown, expected);
    // The clip starts at the source's 2 s (picture 50), or a picture earlier where the sound
    // of the source begins before its pictures.
    EXPECT_NEAR(SourcePicture(without.front()), 49.5, 0.5);

    const std::string kept = ConvertFilm(film,
        {{"vcodec", "mpeg4"}, {"an", "1"}, {"subtitles", "keep:chi"}, {"t", "3"}}, "clip.mkv",
        {{"ss", "2"}});
    std::istringstream times(
        RunCommand("ffprobe -v error -select_streams s -show_entries packet=pts_time,duration_time "
                   "-of csv=p=0 '"
            + kept + "'"));
    std::string first, second;
    std::getline(times, first);
    std::getline(times, second);
    const double videoStart = std::stod(Probe(kept, "stream=start_time", "v"));
    double pts = 0, duration = 0;
    ASSERT_EQ(std::sscanf(first.c_str(), "%lf,%lf", &pts, &duration), 2) << first;
    EXPECT_NEAR(pts - videoStart, 0.0, 0.041) << "the Chinese line, cut to the clip's start";
    EXPECT_NEAR(duration, 0.5, 0.041);
    ASSERT_EQ(std::sscanf(second.c_str(), "%lf,%lf", &pts, &duration), 2) << second;
    EXPECT_NEAR(pts - videoStart, 1.0, 0.041) << "the English line";
    EXPECT_NEAR(duration, 1.5, 0.001);
}

// A picture (DVD) subtitle burned in through the overlay: its box (64x32 at 100,100 of the
// 320x240 picture, white inside a dark frame of the palette) shows where it is placed and
// nowhere else; burning into a copied picture is refused.
TEST_F(Tracks, PictureSubtitlesAreLaidOverThePictures)
{
    const std::string boxes = dir_ + "/boxes.mkv";
    ASSERT_TRUE(WriteBoxSubtitle(boxes));
    const std::string source = dir_ + "/bitmaps.mkv";
    RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:s=320x240:r=25:d=2 -i '"
        + boxes + "' -map 0 -map 1 -c:v mpeg4 -qscale:v 2 -c:s copy '" + source + "'");
    const TOptions common = {{"vcodec", "mpeg4"}, {"qscale", "2"}};
    TOptions burned = common;
    burned.push_back({"subtitles", "burn"});
    TOptions plain = common;
    plain.push_back({"subtitles", "none"});
    const std::vector<std::string> with = Pictures(ConvertFilm(source, burned, "burned.mp4"));
    const std::vector<std::string> without = Pictures(ConvertFilm(source, plain, "plain.mp4"));
    EXPECT_EQ(StreamsOf(dir_ + "/burned.mp4", "s"), "");
    ASSERT_EQ(with.size(), without.size());
    ASSERT_GE(with.size(), 40u);
    for (std::size_t i = 0; i < with.size(); ++i) {
        // The box, at half size in 160x120: x 50..81, y 50..65.
        int inside = 0, outside = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::size_t at = static_cast<std::size_t>(y * kWidth + x);
                const int difference = std::abs(static_cast<unsigned char>(with[i][at])
                    - static_cast<unsigned char>(without[i][at]));
                const bool box = x >= 48 && x < 84 && y >= 48 && y < 68;
                (box ? inside : outside) += difference > 24 ? 1 : 0;
            }
        }
        EXPECT_GT(inside, 200) << "picture " << i;
        EXPECT_EQ(outside, 0) << "picture " << i;
    }

    const std::string film = MakeFilm();
    engine_->Reset();
    ASSERT_TRUE(engine_->AddInputFile(film)) << engine_->LastError();
    engine_->SetOption("vcodec", "copy");
    engine_->SetOption("subtitles", "burn");
    ASSERT_EQ(engine_->AddOutputFile(dir_ + "/copied.mkv"), 1) << engine_->LastError();
    engine_->Start(false);
    EXPECT_TRUE(engine_->Failed());
    EXPECT_NE(engine_->ErrorMessage().find("burned-in subtitles"), std::string::npos)
        << engine_->ErrorMessage();
}

// The probe lists the tracks the lists of the options window offer: languages, titles (an
// MP4 track's handler name, not a muxer's stock one), channels and the kind of subtitle.
TEST_F(Tracks, TheProbeListsTheTracks)
{
    const std::string film = MakeFilm();
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(film)) << probe.LastError();
    const std::vector<TTrackEntry> sound = probe.AudioTracks();
    ASSERT_EQ(sound.size(), 2u);
    EXPECT_EQ(sound[0].Stream, 1);
    EXPECT_EQ(sound[0].Language, "eng");
    EXPECT_EQ(sound[0].Title, "English stereo");
    EXPECT_EQ(sound[0].Channels, 2);
    EXPECT_EQ(sound[1].Language, "jpn");
    EXPECT_EQ(sound[1].Title, "Japanese 5.1");
    EXPECT_EQ(sound[1].Channels, 6);
    const std::vector<TTrackEntry> subtitles = probe.SubtitleTracks();
    ASSERT_EQ(subtitles.size(), 2u);
    EXPECT_EQ(subtitles[0].Stream, 3);
    EXPECT_EQ(subtitles[0].Language, "chi");
    EXPECT_EQ(subtitles[0].Title, "中文");
    EXPECT_EQ(subtitles[0].CodecName, "subrip");
    EXPECT_FALSE(subtitles[0].Bitmap);
    EXPECT_EQ(subtitles[1].CodecName, "ass");
    TAudioStreamInfo info;
    ASSERT_TRUE(probe.GetAudioStreamInfo(2, info));
    EXPECT_EQ(info.Title, "Japanese 5.1");

    const std::string mp4 = ConvertFilm(
        film, {{"vcodec", "mpeg4"}, {"acodec", "aac"}, {"audiotracks", "all"}}, "film.mp4");
    ASSERT_TRUE(probe.LoadFile(mp4)) << probe.LastError();
    ASSERT_EQ(probe.AudioTracks().size(), 2u);
    EXPECT_EQ(probe.AudioTracks()[1].Title, "Japanese 5.1");
    EXPECT_EQ(probe.FormatContext()->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(probe.SubtitleTracks().at(0).Title, "中文");

    const std::string boxes = dir_ + "/boxes.mkv";
    ASSERT_TRUE(WriteBoxSubtitle(boxes));
    ASSERT_TRUE(probe.LoadFile(boxes)) << probe.LastError();
    ASSERT_EQ(probe.SubtitleTracks().size(), 1u);
    EXPECT_TRUE(probe.SubtitleTracks()[0].Bitmap);
    EXPECT_EQ(probe.SubtitleTracks()[0].Title, "");
}

} // namespace
} // namespace vm::test
