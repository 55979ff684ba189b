// What a conversion keeps of its source, measured with ffprobe and the ffmpeg CLI: the tags
// and the cover.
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

// Converts the sources with a catalogue entry (and extra arguments) into a fresh folder.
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

} // namespace
} // namespace vm::test
