// What a conversion keeps of its source, measured with ffprobe and the ffmpeg CLI: the tags
// and the cover, the pictures turned upright, and the source's shape in the preset's frame.
#include "CliRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace vm::test {
namespace {

std::string Quoted(const std::string &path)
{
    return "'" + path + "'";
}

// Converts the sources with a catalogue entry (and extra arguments) into the test's folder,
// emptied first.
std::string ConvertAll(int format, const std::vector<std::string> &sources,
    const std::string &extra = "", std::string *text = nullptr)
{
    const std::string dir = ScratchDir();
    std::string files;
    for (const std::string &source : sources) {
        files += " " + Quoted(MediaPath(source));
    }
    int code = -1;
    const std::string output
        = Cli("-f " + std::to_string(format) + " " + extra + " -o " + Quoted(dir) + files, &code);
    EXPECT_EQ(code, 0) << output;
    if (text) {
        *text = output;
    }
    return dir;
}

// The output of a source in a folder: the one file named after it.
std::string OutputOf(const std::string &dir, const std::string &source)
{
    const std::string stem = fs::path(source).stem().string();
    for (const auto &entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(stem + ".", 0) == 0 || name.rfind(stem + "_", 0) == 0) {
            return entry.path().string();
        }
    }
    ADD_FAILURE() << "no output of " << source << " in " << dir;
    return dir + "/missing";
}

// The file's tags, keys in lower case (Matroska writes them in capitals).
std::map<std::string, std::string> FormatTags(const std::string &file)
{
    std::map<std::string, std::string> tags;
    std::istringstream lines(
        RunCommand("ffprobe -v error -show_entries format_tags -of default=nw=1 " + Quoted(file)));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (line.rfind("TAG:", 0) != 0 || equals == std::string::npos) {
            continue;
        }
        std::string key = line.substr(4, equals - 4);
        std::transform(key.begin(), key.end(), key.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        tags[key] = line.substr(equals + 1);
    }
    return tags;
}

TEST(FaithfulTags, SoundFilesKeepTagsAndTheCover)
{
    const struct
    {
        int Format;
        bool Cover; // the container holds one
    } cases[] = {{200, true}, {203, true}, {207, true}, {205, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.Format));
        std::string text;
        const std::string file
            = OutputOf(ConvertAll(c.Format, {"tagged.m4a"}, "--log-level info", &text), "tagged");
        const std::string covers
            = Probe(file, "stream=codec_name:stream_disposition=attached_pic", "v");
        if (!c.Cover) {
            EXPECT_EQ(covers, "") << "a cover where none fits";
            EXPECT_NE(text.find("cover picture"), std::string::npos) << text;
            continue;
        }
        EXPECT_EQ(covers, "png\n1") << "the cover, copied as an attached picture";
        // The same picture: one packet of the source's size.
        EXPECT_EQ(Probe(file, "stream=nb_read_packets -count_packets", "v"), "1");
        const auto tags = FormatTags(file);
        for (const auto &[key, value] :
            {std::pair {"title", "Tune"}, {"artist", "Player"}, {"album", "Record"}}) {
            EXPECT_EQ(tags.count(key) ? tags.at(key) : "", value) << key;
        }
    }
}

// The ffmpeg CLI drops a film's creation time; the place and the title it keeps. All three
// are kept here, in MP4, MOV and Matroska.
TEST(FaithfulTags, FilmsKeepTitleTimeAndPlace)
{
    for (const int format : {111, 17, 16}) {
        SCOPED_TRACE("format " + std::to_string(format));
        const auto tags = FormatTags(OutputOf(ConvertAll(format, {"placed.mp4"}), "placed"));
        const std::pair<const char *, const char *> kept[] = {{"title", "Outing"},
            {"creation_time", "2021-05-06T07:08:09.000000Z"}, {"location", "+48.8584+002.2945/"}};
        for (const auto &[key, value] : kept) {
            EXPECT_EQ(tags.count(key) ? tags.at(key) : "", value) << key;
        }
    }
}

// The quarter of the first picture (as the ffmpeg CLI shows it, turned by its display matrix)
// that is brightest: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
int BrightestQuarter(const std::string &file)
{
    std::istringstream values(RunCommand("ffmpeg -nostdin -v error -i " + Quoted(file)
        + " -frames:v 1 -vf scale=2:2:flags=area,format=gray -f rawvideo - | od -An -tu1"));
    int best = -1;
    int brightest = -1;
    for (int quarter = 0; quarter < 4; ++quarter) {
        int value = -1;
        values >> value;
        if (value > brightest) {
            brightest = value;
            best = quarter;
        }
    }
    return best;
}

double Ratio(const std::string &text)
{
    const auto colon = text.find_first_of(":/");
    if (colon == std::string::npos) {
        return std::nan("");
    }
    const double den = std::stod(text.substr(colon + 1));
    return den > 0 ? std::stod(text.substr(0, colon)) / den : std::nan("");
}

// The display aspect of the picture between the bars: cropdetect's active area shown with the
// output's sample aspect.
double ActiveAspect(const std::string &file)
{
    const std::string log = RunCommand("ffmpeg -nostdin -hide_banner -i " + Quoted(file)
        + " -vf cropdetect=limit=24:round=2:reset=0 -f null - 2>&1");
    const std::regex crop("crop=([0-9]+):([0-9]+):");
    double width = 0;
    double height = 0;
    for (auto i = std::sregex_iterator(log.begin(), log.end(), crop); i != std::sregex_iterator();
         ++i) {
        width = std::stod((*i)[1]);
        height = std::stod((*i)[2]);
    }
    double sar = Ratio(Probe(file, "stream=sample_aspect_ratio", "v:0"));
    if (std::isnan(sar) || sar <= 0) {
        sar = 1;
    }
    return height > 0 ? width * sar / height : std::nan("");
}

// 640x360 films shown turned by their display matrix come out upright, as the ffmpeg CLI
// shows them: the marker where the CLI places it, the picture as high as it is shown, and no
// turn left in the output.
TEST(FaithfulPictures, TurnedFilmsComeOutUpright)
{
    const std::pair<const char *, double> sources[]
        = {{"turned90.mp4", 9.0 / 16}, {"turned180.mp4", 16.0 / 9}, {"turned270.mp4", 9.0 / 16}};
    std::vector<std::string> names;
    for (const auto &[name, shape] : sources) {
        names.emplace_back(name);
    }
    for (const int format : {111, 300, 19}) {
        SCOPED_TRACE("format " + std::to_string(format));
        const std::string dir = ConvertAll(format, names);
        for (const auto &[name, shape] : sources) {
            SCOPED_TRACE(name);
            const std::string file = OutputOf(dir, name);
            EXPECT_EQ(Probe(file, "stream_side_data=rotation", "v:0"), "");
            EXPECT_EQ(BrightestQuarter(file), BrightestQuarter(MediaPath(name)));
            EXPECT_NEAR(ActiveAspect(file) / shape, 1.0, 0.02);
        }
    }
    // The yardstick itself: the ffmpeg CLI turns 90 (anticlockwise) and 270 (clockwise).
    EXPECT_EQ(BrightestQuarter(MediaPath("turned90.mp4")), 2);
    EXPECT_EQ(BrightestQuarter(MediaPath("turned180.mp4")), 3);
    EXPECT_EQ(BrightestQuarter(MediaPath("turned270.mp4")), 1);
}

// With their preselections, the entries keep the source's display aspect in their frame
// (bars where the shapes differ); the old picture modes still fill the frame at 4:3 or 16:9.
TEST(FaithfulPictures, ShapesAreKept)
{
    const std::pair<const char *, double> sources[]
        = {{"shape_wide.mp4", 16.0 / 9}, {"shape_standard.mp4", 4.0 / 3},
            {"shape_scope.mp4", 574.0 / 240}, {"shape_tall.mp4", 9.0 / 16}};
    std::vector<std::string> names;
    for (const auto &[name, shape] : sources) {
        names.emplace_back(name);
    }
    for (const int format : {300, 111, 19}) {
        SCOPED_TRACE("format " + std::to_string(format));
        const std::string dir = ConvertAll(format, names);
        for (const auto &[name, shape] : sources) {
            EXPECT_NEAR(ActiveAspect(OutputOf(dir, name)) / shape, 1.0, 0.02) << name;
        }
    }
    const std::pair<const char *, double> modes[] = {{"1", 4.0 / 3}, {"2", 16.0 / 9}};
    for (const auto &[mode, aspect] : modes) {
        SCOPED_TRACE(std::string("--aspect ") + mode);
        const std::string dir = ConvertAll(
            111, {"shape_wide.mp4", "shape_tall.mp4"}, std::string("--aspect ") + mode);
        for (const char *name : {"shape_wide.mp4", "shape_tall.mp4"}) {
            EXPECT_NEAR(ActiveAspect(OutputOf(dir, name)) / aspect, 1.0, 0.02) << name;
        }
    }
}

// dvdauthor's warnings about an MPEG file, one line each.
std::string AuthoringWarnings(const std::string &file)
{
    const std::string dir = file + ".disc";
    return RunCommand("VIDEO_FORMAT=PAL dvdauthor -o " + Quoted(dir) + " -t " + Quoted(file)
        + " 2>&1 | grep 'Discontinuity of'");
}

// The DVD entry writes what dvdauthor takes without a complaint, as the ffmpeg CLI's
// "-target pal-dvd" does: DVD sound (AC3) in the program stream, not MP3.
TEST(FaithfulDiscs, DvdAuthoringFindsNoDiscontinuity)
{
    const std::string file = OutputOf(ConvertAll(19, {"film20.mp4"}), "film20");
    EXPECT_EQ(Probe(file, "stream=codec_name", "a"), "ac3");
    EXPECT_NEAR(std::stod(Probe(file, "format=duration")), 20.0, 0.5);
    EXPECT_EQ(AuthoringWarnings(file), "");
    const std::string cli = fs::path(file).parent_path().string() + "/cli.mpg";
    RunCommand("ffmpeg -nostdin -v error -i " + Quoted(MediaPath("film20.mp4"))
        + " -target pal-dvd " + Quoted(cli));
    EXPECT_EQ(AuthoringWarnings(cli), "") << "the yardstick";
}

} // namespace
} // namespace vm::test
