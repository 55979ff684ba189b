// vidmarn-cli's sound and subtitle choices (--audio-lang, --all-audio, --subtitles) through the
// catalogue's presets: a film with English stereo and Japanese 5.1 sound and a Chinese SubRip
// and an English ASS track (made here with the ffmpeg CLI), read back with ffprobe and by
// decoding the pictures.
#include "CliRun.h"
#include "TestSupport.h"
#include "cli/CliArguments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace vm::test {
namespace {

// 6 s of 320x240 grey pictures, two sound tracks and two subtitle tracks with languages and
// titles; the Chinese SubRip lines at 1.0–2.5 s and 3.0–4.5 s.
std::string MakeFilm(const std::string &dir)
{
    const std::string srt = dir + "/film.srt";
    std::ofstream(srt) << "1\n00:00:01,000 --> 00:00:02,500\n你好，世界\n\n"
                          "2\n00:00:03,000 --> 00:00:04,500\nHello world\n";
    const std::string film = dir + "/film.mkv";
    int exitCode = -1;
    RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:s=320x240:r=25:d=6 "
               "-f lavfi -i sine=f=440:d=6 -f lavfi -i sine=f=880:d=6 -i '"
            + srt + "' -i '" + srt
            + "' -map 0 -map 1 -map 2 -map 3 -map 4 -c:v libx264 -preset ultrafast -c:a aac "
              "-ac:a:0 2 -ac:a:1 6 -c:s:0 srt -c:s:1 ass "
              "-metadata:s:a:0 language=eng -metadata:s:a:0 'title=English stereo' "
              "-metadata:s:a:1 language=jpn -metadata:s:a:1 'title=Japanese 5.1' "
              "-metadata:s:s:0 language=chi -metadata:s:s:0 title=中文 "
              "-metadata:s:s:1 language=eng -metadata:s:s:1 title=English '"
            + film + "'",
        &exitCode);
    EXPECT_EQ(exitCode, 0);
    return film;
}

// "codec|language" of each stream of a kind, one a line.
std::string StreamsOf(const std::string &file, const std::string &kind)
{
    return RunCommand("ffprobe -v error -select_streams " + kind
        + " -show_entries stream=codec_name:stream_tags=language -of compact=p=0:nk=1 '" + file
        + "'");
}

// The pixels of the pictures at `seconds` of two files that differ by more than 24 (at 160x120
// in grey), in the top two thirds and in the bottom third.
std::pair<int, int> Differences(const std::string &a, const std::string &b, double seconds)
{
    auto picture = [seconds](const std::string &file) {
        return RunCommand("ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i '" + file
            + "' -frames:v 1 -vf scale=160:120 -f rawvideo -pix_fmt gray -");
    };
    const std::string x = picture(a);
    const std::string y = picture(b);
    std::pair<int, int> counts {0, 0};
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (std::abs(static_cast<unsigned char>(x[i]) - static_cast<unsigned char>(y[i])) > 24) {
            (i < 160 * 80 ? counts.first : counts.second) += 1;
        }
    }
    return counts;
}

TEST(CliTracks, ArgumentsAreReadOrRefused)
{
    const char *argv[]
        = {"vidmarn-cli", "--audio-lang", "chi,eng", "--subtitles", "burn:zh", "a.mkv"};
    cli::TArguments arguments = cli::ParseArguments(6, const_cast<char **>(argv));
    EXPECT_EQ(arguments.AudioTracks, "chi,eng");
    EXPECT_EQ(arguments.Subtitles, "burn:zh");
    const char *all[] = {"vidmarn-cli", "--all-audio", "--subtitles", "none", "a.mkv"};
    arguments = cli::ParseArguments(5, const_cast<char **>(all));
    EXPECT_EQ(arguments.AudioTracks, "all");
    EXPECT_EQ(arguments.Subtitles, "none");

    const std::pair<std::string, std::string> refused[] = {
        {"--subtitles soft x.mkv", "--subtitles takes none, keep, burn or burn:LANGUAGES"},
        {"--subtitles burn: x.mkv", "--subtitles takes none, keep, burn or burn:LANGUAGES"},
        {"--audio-lang chi,,eng x.mkv", "--audio-lang takes languages separated by"},
        {"--audio-lang 1 x.mkv", "--audio-lang takes languages separated by"},
    };
    for (const auto &[words, message] : refused) {
        int code = -1;
        const std::string output = Cli(words, &code);
        EXPECT_EQ(code, 2) << words;
        EXPECT_NE(output.find(message), std::string::npos) << words << "\n" << output;
    }
    const std::string help = Cli("--help");
    for (const char *line :
        {"--audio-lang LIST", "--all-audio", "--subtitles none|keep|burn[:LANG]"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
}

// Each choice through the tablet MP4 (111), the computer AVI (300), the phone MKV (107) and the
// PAL DVD (19) presets.
TEST(CliTracks, ChoicesThroughThePresets)
{
    const std::string dir = ScratchDir();
    const std::string film = MakeFilm(dir);
    const struct
    {
        const char *Name;
        const char *Arguments;
        const char *Output;
        const char *Audio;
        const char *Subtitles;
    } cases[] = {
        // A Chinese interface finds no Chinese sound: the richest track (Japanese 5.1).
        {"auto", "-f 111", "film.mp4", "aac|jpn\n", "mov_text|chi\nmov_text|eng\n"},
        {"english", "-f 111 --audio-lang fre,eng --subtitles none", "film.mp4", "aac|eng\n", ""},
        {"english-interface", "-f 111 --env LANG=en_US.UTF-8", "film.mp4", "aac|eng\n",
            "mov_text|chi\nmov_text|eng\n"},
        {"all-mkv", "-f 107 --all-audio", "film.mkv", "aac|eng\naac|jpn\n", "ass|chi\nass|eng\n"},
        {"all-avi", "-f 300 --all-audio", "film.avi", "mp3\n", ""},
        {"burned-phone", "-f 107 --subtitles burn:zh", "film.mkv", "aac|jpn\n", ""},
        {"plain-phone", "-f 107 --subtitles none", "film.mkv", "aac|jpn\n", ""},
        {"burned-dvd", "-f 19 --audio-lang eng --subtitles burn", "film_PAL.mpg", "ac3\n", ""},
        {"plain-dvd", "-f 19 --audio-lang eng --subtitles none", "film_PAL.mpg", "ac3\n", ""},
    };
    for (const auto &c : cases) {
        const std::string out = dir + "/" + c.Name;
        fs::create_directories(out);
        std::string arguments = c.Arguments;
        std::string environment = "LANG=zh_CN.UTF-8";
        if (const auto at = arguments.find(" --env "); at != std::string::npos) {
            environment = arguments.substr(at + 7);
            arguments = arguments.substr(0, at);
        }
        int code = -1;
        const std::string output
            = RunCommand("env -u LC_ALL -u LC_MESSAGES -u LANGUAGE " + environment + " "
                    + VIDMARN_CLI + " " + arguments + " -o '" + out + "' '" + film + "' 2>&1",
                &code);
        ASSERT_EQ(code, 0) << c.Name << "\n" << output;
        const std::string file = out + "/" + c.Output;
        EXPECT_EQ(StreamsOf(file, "a"), c.Audio) << c.Name;
        EXPECT_EQ(StreamsOf(file, "s"), c.Subtitles) << c.Name;
    }
    // Burned in: the bottom of the picture changes while the Chinese line is shown (1.5 s) and
    // nothing changes before it (0.5 s) or above it.
    for (const auto &[burned, plain] : {std::pair {"burned-phone/film.mkv", "plain-phone/film.mkv"},
             std::pair {"burned-dvd/film_PAL.mpg", "plain-dvd/film_PAL.mpg"}}) {
        const auto shown = Differences(dir + "/" + burned, dir + "/" + plain, 1.5);
        EXPECT_EQ(shown.first, 0) << burned;
        EXPECT_GT(shown.second, 20) << burned;
        EXPECT_EQ(
            Differences(dir + "/" + burned, dir + "/" + plain, 0.5), (std::pair<int, int> {0, 0}))
            << burned;
    }
}

// Burning in works with every preset of the catalogue, the disc presets among them (sound-only
// ones convert without pictures to burn into), and leaves no subtitle track behind.
TEST(CliTracks, EveryPresetConvertsWithBurnedInSubtitles)
{
    const std::string dir = ScratchDir();
    const std::string film = MakeFilm(dir);
    std::istringstream formats(Cli("--list-formats"));
    int converted = 0;
    for (std::string line; std::getline(formats, line);) {
        int format = 0;
        if (std::sscanf(line.c_str(), " %d ", &format) != 1) {
            continue;
        }
        const std::string out = dir + "/" + std::to_string(format);
        fs::create_directories(out);
        int code = -1;
        const std::string output = Cli("-f " + std::to_string(format) + " --subtitles burn:chi -o '"
                + out + "' '" + film + "'",
            &code);
        EXPECT_EQ(code, 0) << format << "\n" << output;
        for (const auto &file : fs::directory_iterator(out)) {
            EXPECT_EQ(StreamsOf(file.path().string(), "s"), "") << file.path();
        }
        ++converted;
    }
    EXPECT_GE(converted, 70);
}

} // namespace
} // namespace vm::test
