// vidmarn-cli under different locales: its texts follow the language rule, its JSON lines never
// change with the locale.
#include "CliRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace vm::test {
namespace {

// The environment of a locale: LC_ALL decides the C library's formats, LANGUAGE is cleared.
std::string Under(const std::string &locale)
{
    return "env -u LANGUAGE -u LC_MESSAGES LANG=" + locale + " LC_ALL=" + locale + " ";
}

// The lines of a --json run that end a file or the batch, their times masked.
std::string EndLines(const std::string &output)
{
    static const std::regex kSeconds("\"seconds\":[0-9.]+");
    std::istringstream lines(output);
    std::string line, ends;
    while (std::getline(lines, line)) {
        if (line.find("\"progress\":") == std::string::npos) {
            ends += std::regex_replace(line, kSeconds, "\"seconds\":T") + "\n";
        }
    }
    return ends;
}

TEST(CliLanguage, JsonIsTheSameUnderEveryLocale)
{
    const std::string dir = ScratchDir();
    std::ofstream(dir + "/bad.avi") << "not a video";
    const std::string arguments = " -f 5 --json --overwrite -o '" + dir + "' '"
        + MediaPath("sample.avi") + "' '" + dir + "/bad.avi' 2>/dev/null";
    std::string first;
    for (const char *locale : {"C", "de_DE.UTF-8", "en_US.UTF-8"}) {
        int code = -1;
        const std::string ends
            = EndLines(RunCommand(Under(locale) + VIDMARN_CLI + arguments, &code));
        EXPECT_EQ(code, 1) << locale;
        EXPECT_NE(ends.find("\"status\":\"converted\""), std::string::npos) << ends;
        EXPECT_NE(ends.find("\"status\":\"failed\""), std::string::npos) << ends;
        EXPECT_FALSE(HasCjk(ends)) << locale << "\n" << ends;
        if (first.empty()) {
            first = ends;
        }
        EXPECT_EQ(ends, first) << locale;
    }
    // Under Chinese only the failure's text is Chinese; keys and statuses stay.
    const std::string chinese
        = EndLines(RunCommand(Under("zh_CN.UTF-8") + VIDMARN_CLI + arguments));
    EXPECT_NE(chinese.find("\"status\":\"failed\",\"error\":\"无法识别的音频或视频文件！"),
        std::string::npos)
        << chinese;
}

// The catalogue, the lists and the statuses in the user's language; numbers as in C.
TEST(CliLanguage, TextsFollowTheLanguage)
{
    const struct
    {
        const char *Environment;
        bool Chinese;
    } kCases[] = {
        {"env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C ", false},
        {"env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8 ", false},
        {"env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=zh_TW.UTF-8 ", true},
        {"env -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8 LANGUAGE=zh_CN:en ", true},
        {"env -u LC_ALL -u LC_MESSAGES LANG=zh_CN.UTF-8 LANGUAGE=en ", false},
    };
    for (const auto &c : kCases) {
        const std::string formats
            = RunCommand(std::string(c.Environment) + VIDMARN_CLI + " --list-formats");
        const std::string options
            = RunCommand(std::string(c.Environment) + VIDMARN_CLI + " --list-options 5");
        EXPECT_EQ(HasCjk(formats + options), c.Chinese) << c.Environment << formats << options;
        EXPECT_NE(formats.find(c.Chinese ? "  209  AMR（手机）音频格式  .amr"
                                         : "  209  AMR audio (phones)  .amr"),
            std::string::npos)
            << c.Environment << formats;
        EXPECT_NE(options.find("  * 6) 29.97\n"), std::string::npos) << options;
    }
    // An entry is picked by its designed text or by its English.
    const std::string dir = ScratchDir();
    int code = -1;
    const std::string english = RunCommand(Under("C") + VIDMARN_CLI + " -f 209 --channels Mono -o '"
            + dir + "' '" + MediaPath("tone.wav") + "' 2>&1",
        &code);
    EXPECT_EQ(code, 0) << english;
    EXPECT_NE(english.find("Done"), std::string::npos) << english;
}

} // namespace
} // namespace vm::test
