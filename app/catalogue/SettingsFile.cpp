#include "catalogue/SettingsFile.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace vm {

namespace {

std::string HomeFolder()
{
    const char *home = std::getenv("HOME");
    return home && *home ? home : "/tmp";
}

std::vector<std::string> ReadLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

bool IsSection(const std::string &line, const std::string &section)
{
    return line == "[" + section + "]";
}

} // namespace

std::string SettingsFilePath(const std::string &programFolder)
{
    if (::access(programFolder.c_str(), W_OK) == 0) {
        return programFolder + "/system.ini";
    }
    const char *config = std::getenv("XDG_CONFIG_HOME");
    const std::string base = config && *config ? config : HomeFolder() + "/.config";
    return base + "/Vidmarn/system.ini";
}

std::string IniRead(const std::string &path, const std::string &section, const std::string &key)
{
    bool inSection = false;
    for (const std::string &line : ReadLines(path)) {
        if (!line.empty() && line[0] == '[') {
            inSection = IsSection(line, section);
        } else if (inSection && line.compare(0, key.size() + 1, key + "=") == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return "Error";
}

bool IniWrite(const std::string &path, const std::string &section, const std::string &key,
    const std::string &value)
{
    std::vector<std::string> lines = ReadLines(path);
    bool inSection = false;
    bool written = false;
    std::size_t sectionEnd = lines.size();
    bool sectionFound = false;
    for (std::size_t i = 0; i < lines.size() && !written; ++i) {
        if (!lines[i].empty() && lines[i][0] == '[') {
            if (inSection) {
                sectionEnd = i;
                break;
            }
            inSection = IsSection(lines[i], section);
            sectionFound = sectionFound || inSection;
        } else if (inSection && lines[i].compare(0, key.size() + 1, key + "=") == 0) {
            lines[i] = key + "=" + value;
            written = true;
        }
    }
    if (!written) {
        if (sectionFound) {
            lines.insert(
                lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), key + "=" + value);
        } else {
            lines.push_back("[" + section + "]");
            lines.push_back(key + "=" + value);
        }
    }
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    // Written beside and renamed over the old file: a crash never leaves half a file.
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const std::string &line : lines) {
            out << line << "\n";
        }
        if (!out) {
            return false;
        }
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string DefaultOutputFolder()
{
    return HomeFolder() + "/Video_Directory";
}

std::string ReadOutputFolder(const std::string &settingsPath)
{
    std::error_code ignored;
    const std::string value = IniRead(settingsPath, "OutPath", "OutPath");
    if (!value.empty() && value != "Error") {
        fs::create_directories(value, ignored);
        return value;
    }
    const std::string folder = DefaultOutputFolder();
    fs::create_directories(folder, ignored);
    IniWrite(settingsPath, "OutPath", "OutPath", folder);
    return folder;
}

void WriteOutputFolder(const std::string &settingsPath, const std::string &folder)
{
    if (fs::is_directory(folder)) {
        IniWrite(settingsPath, "OutPath", "OutPath", folder);
    }
}

} // namespace vm
