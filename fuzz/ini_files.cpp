// The INI reading of the settings file and the update description: arbitrary bytes as the
// file, every section and key the program reads, then a write read back.
#include "FuzzSupport.h"
#include "catalogue/SettingsFile.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

using namespace vm;

namespace {

struct TKey
{
    const char *Section;
    const char *Key;
};

// What the program reads: the settings file's keys and the update description's.
constexpr TKey kKeys[] = {{"OutPath", "OutPath"}, {"SnapShot", "Dir"}, {"SnapShot", "Picture"},
    {"Preview", "Preview"}, {"skin", "SetSkin"}, {"Check_PsP", "ps"}, {"Desktop", "MainWindow"},
    {"Desktop", "Autostart"}, {"version", "new"}, {"version", "date"}, {"version", "size"},
    {"version", "links1"}};

// A value a write can store: one line, no blanks at its ends (reading trims them).
std::string StorableValue(std::string value)
{
    std::string kept;
    for (const char c : value) {
        if (c != '\n' && c != '\r' && c != '\0') {
            kept += c;
        }
    }
    const auto first = kept.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "x";
    }
    return kept.substr(first, kept.find_last_not_of(" \t") - first + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::TInputReader input(data, size);
    const TKey &written = kKeys[input.Pick(std::size(kKeys))];
    const std::string value = StorableValue(input.Line());
    const std::string file = input.Rest();
    const std::string path = fuzz::WriteScratchFile(
        "ini", reinterpret_cast<const std::uint8_t *>(file.data()), file.size());

    for (const TKey &key : kKeys) {
        std::string found;
        const TIniLookup lookup = IniLookup(path, key.Section, key.Key, found);
        const std::string read = IniRead(path, key.Section, key.Key);
        if (lookup == TIniLookup::Found ? read != found : read != "Error") {
            std::fprintf(stderr, "ini_files: IniLookup and IniRead disagree on %s/%s\n",
                key.Section, key.Key);
            std::abort();
        }
    }
    (void)ReadSnapshotType(path);

    // Whatever the file held, a stored value reads back.
    if (!IniWrite(path, written.Section, written.Key, value)) {
        return 0;
    }
    const std::string back = IniRead(path, written.Section, written.Key);
    if (back != value) {
        std::fprintf(stderr, "ini_files: wrote %s/%s = \"%s\", read \"%s\"\n", written.Section,
            written.Key, value.c_str(), back.c_str());
        std::abort();
    }
    return 0;
}
