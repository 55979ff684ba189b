/*
 * Holds a fixed table of output formats, groups them into tabs and looks them up. Each entry
 * carries its FormatIndex, a translatable title marked with QT_TRANSLATE_NOOP, extension texts, an
 * optional container or disc target and an audio flag. A tab is named by a base of 300, 100, 1 or
 * 200, and EntriesOfTab picks the entries whose FormatIndex falls in that base's range.
 * FindCatalogueEntry maps a stored FormatIndex back to its entry. OutputFileFor builds an output
 * path from a source name, a folder and an extension.
 */
#include "catalogue/FormatCatalogue.h"

#include "catalogue/Language.h"

namespace vm {

namespace {

// clang-format off
const TCatalogueEntry kEntries[] = {
    {300, QT_TRANSLATE_NOOP("Catalogue", "电脑上使用的AVI视频"), ".avi", ".avi", "", "", false},
    {301, QT_TRANSLATE_NOOP("Catalogue", "电脑上使用的MPEG视频"), ".mpg", ".mpg", "", "", false},
    {302, QT_TRANSLATE_NOOP("Catalogue", "高清AVI视频格式(H264)"), ".avi", ".avi", "", "", false},
    {303, QT_TRANSLATE_NOOP("Catalogue", "AVI视频格式(DivX5编码)"), ".avi", ".avi", "", "", false},
    {304, QT_TRANSLATE_NOOP("Catalogue", "AVI视频格式(Xvid编码1)"), ".avi", ".avi", "", "", false},
    {305, QT_TRANSLATE_NOOP("Catalogue", "AVI视频格式(Xvid编码2)"), ".avi", ".avi", "", "", false},
    {306, QT_TRANSLATE_NOOP("Catalogue", "电脑上使用的MPEG4视频格式"), ".mp4", ".mp4", "", "", false},
    {307, QT_TRANSLATE_NOOP("Catalogue", "MP4与MP5播放器视频格式"), ".mp4", ".mp4", "", "", false},
    {308, QT_TRANSLATE_NOOP("Catalogue", "MPEG1视频格式"), ".mpg", ".mpg", "", "", false},
    {309, QT_TRANSLATE_NOOP("Catalogue", "MPEG2视频格式"), ".mpg", ".mpg", "", "", false},
    {310, QT_TRANSLATE_NOOP("Catalogue", "AVI视频格式(DIVX)"), ".avi", ".avi", "", "", false},
    {311, QT_TRANSLATE_NOOP("Catalogue", "MOV视频格式"), ".mov", ".mov", "mov", "", false},
    {312, QT_TRANSLATE_NOOP("Catalogue", "FLV视频格式"), ".flv", ".flv", "", "", false},
    {313, QT_TRANSLATE_NOOP("Catalogue", "SWF视频格式"), ".swf", ".swf", "", "", false},
    {314, QT_TRANSLATE_NOOP("Catalogue", "WMV微软视频格式"), ".wmv", ".wmv", "", "", false},
    {315, QT_TRANSLATE_NOOP("Catalogue", "ASF微软视频格式"), ".asf", ".asf", "", "", false},
    {316, QT_TRANSLATE_NOOP("Catalogue", "MP3音频格式"), ".mp3", ".mp3", "", "", true},
    {317, QT_TRANSLATE_NOOP("Catalogue", "WMA音频格式"), ".wma", ".wma", "", "", true},
    {318, QT_TRANSLATE_NOOP("Catalogue", "WAV音频格式"), ".wav", ".wav", "", "", true},
    {100, QT_TRANSLATE_NOOP("Catalogue", "智能手机视频格式"), ".avi", ".avi", "", "", false},
    {101, QT_TRANSLATE_NOOP("Catalogue", "H.264编码手机视频格式"), ".avi", ".avi", "", "", false},
    {102, QT_TRANSLATE_NOOP("Catalogue", "安卓MP4手机视频格式"), ".mp4", ".mp4", "", "", false},
    {103, QT_TRANSLATE_NOOP("Catalogue", "手机AVI视频格式"), ".avi", ".avi", "", "", false},
    {104, QT_TRANSLATE_NOOP("Catalogue", "智能手机常用视频格式"), ".mp4", ".mp4", "", "", false},
    {105, QT_TRANSLATE_NOOP("Catalogue", "HD高清手机视频格式"), ".mp4", ".mp4", "", "", false},
    {106, QT_TRANSLATE_NOOP("Catalogue", "手机MOV视频格式"), ".mov", ".mov", "mov", "", false},
    {107, QT_TRANSLATE_NOOP("Catalogue", "手机MKV视频格式"), ".mkv", ".mkv", "", "", false},
    {108, QT_TRANSLATE_NOOP("Catalogue", "平板电脑H.264视频格式"), ".avi", ".avi", "", "", false},
    {109, QT_TRANSLATE_NOOP("Catalogue", "平板电脑MPEG-4视频格式"), ".mp4", ".mp4", "", "", false},
    {110, QT_TRANSLATE_NOOP("Catalogue", "平板AVI视频格式"), ".avi", ".avi", "", "", false},
    {111, QT_TRANSLATE_NOOP("Catalogue", "平板电脑常用MP4视频"), ".mp4", ".mp4", "", "", false},
    {112, QT_TRANSLATE_NOOP("Catalogue", "其他设备MP4视频格式"), ".mp4", ".mp4", "", "", false},
    {113, QT_TRANSLATE_NOOP("Catalogue", "高清电视H.264视频格式"), ".mp4", ".mp4", "", "", false},
    {114, QT_TRANSLATE_NOOP("Catalogue", "智能电视AVI视频格式"), ".avi", ".avi", "", "", false},
    {115, QT_TRANSLATE_NOOP("Catalogue", "4K高清智能电视视频格式"), ".avi", ".avi", "", "", false},
    {116, QT_TRANSLATE_NOOP("Catalogue", "智能电视MP4视频格式"), ".mp4", ".mp4", "", "", false},
    {117, QT_TRANSLATE_NOOP("Catalogue", "FHD全高清视频格式"), ".mkv", ".mkv", "", "", false},
    {118, QT_TRANSLATE_NOOP("Catalogue", "网络机顶盒MP4视频格式"), ".mp4", ".mp4", "", "", false},
    {119, QT_TRANSLATE_NOOP("Catalogue", "网络机顶盒AVI视频格式"), ".avi", ".avi", "", "", false},
    {1, QT_TRANSLATE_NOOP("Catalogue", "电脑上使用的AVI/MPEG视频"), ".avi", ".avi", "", "", false},
    {2, QT_TRANSLATE_NOOP("Catalogue", "MP4机上使用的AVI/MPEG视频"), ".avi", ".avi", "", "", false},
    {3, QT_TRANSLATE_NOOP("Catalogue", "支持MPEG4的DVD影碟机使用的AVI/MPEG视频"), ".avi", ".avi", "", "", false},
    {4, QT_TRANSLATE_NOOP("Catalogue", "Sony(索尼) PSP MP4视频"), ".mp4", ".psp.mp4", "", "", false},
    {5, QT_TRANSLATE_NOOP("Catalogue", "Sony(索尼) PS3 MP4视频"), ".mp4", ".psp.mp4", "", "", false},
    {6, QT_TRANSLATE_NOOP("Catalogue", "Apple(苹果) ipod video MP4视频"), ".mp4", ".ipod.mp4", "", "", false},
    {7, QT_TRANSLATE_NOOP("Catalogue", "Apple(苹果) iPod Touch/Classic/Nano MP4视频"), ".mp4", ".ipod.mp4", "", "", false},
    {8, QT_TRANSLATE_NOOP("Catalogue", "Apple(苹果) iPhone MP4视频"), ".mp4", ".ipod.mp4", "", "", false},
    {9, QT_TRANSLATE_NOOP("Catalogue", "Apple(苹果) TV MP4视频"), ".mp4", ".ipod.mp4", "", "", false},
    {10, QT_TRANSLATE_NOOP("Catalogue", "SONY(索尼)M70/U50系列普通MPEG4视频"), ".mp4", ".mp4", "", "", false},
    {11, QT_TRANSLATE_NOOP("Catalogue", "SONY(索尼)A800/M70/U50系列高清MPEG4视频"), ".mp4", ".mp4", "", "", false},
    {12, QT_TRANSLATE_NOOP("Catalogue", "电脑上使用的MP4视频"), ".mp4", ".mp4", "", "", false},
    {13, QT_TRANSLATE_NOOP("Catalogue", "SWF视频格式(Flash视频文件)"), ".swf", ".swf", "", "", false},
    {14, QT_TRANSLATE_NOOP("Catalogue", "FLV视频格式(视频网站专用的FLV文件)(如土豆网)"), ".flv", ".flv", "", "", false},
    {15, QT_TRANSLATE_NOOP("Catalogue", "RM/RMVB视频格式"), ".rm", ".rm", "", "", false},
    {16, QT_TRANSLATE_NOOP("Catalogue", "MKV网络视频格式"), ".mkv", ".mkv", "", "", false},
    {17, QT_TRANSLATE_NOOP("Catalogue", "MOV视频格式"), ".mov", ".mov", "mov", "", false},
    {18, QT_TRANSLATE_NOOP("Catalogue", "MPEG/MPG视频格式"), ".mpg", ".mpg", "", "", false},
    {19, QT_TRANSLATE_NOOP("Catalogue", "DVD影碟视频格式"), ".mpg", ".mpg", "", "dvd", false},
    {20, QT_TRANSLATE_NOOP("Catalogue", "SVCD影碟视频格式"), ".mpg", ".mpg", "", "svcd", false},
    {21, QT_TRANSLATE_NOOP("Catalogue", "VCD影碟视频格式"), ".mpg", ".mpg", "", "vcd", false},
    {22, QT_TRANSLATE_NOOP("Catalogue", "WMV微软视频格式"), ".wmv", ".wmv", "", "", false},
    {23, QT_TRANSLATE_NOOP("Catalogue", "ASF视频格式"), ".asf", ".asf", "", "", false},
    {24, QT_TRANSLATE_NOOP("Catalogue", "Motion Jpeg(MJpeg)视频格式"), ".avi", ".avi", "", "", false},
    {200, QT_TRANSLATE_NOOP("Catalogue", "MP3音频格式"), ".mp3", ".mp3", "", "", true},
    {201, QT_TRANSLATE_NOOP("Catalogue", "WMA音频格式"), ".wma", ".wma", "", "", true},
    {202, QT_TRANSLATE_NOOP("Catalogue", "CD/WAV音频格式"), ".wav", ".wav", "", "", true},
    {203, QT_TRANSLATE_NOOP("Catalogue", "AAC音频格式"), ".m4a", ".m4a", "", "", true},
    {204, QT_TRANSLATE_NOOP("Catalogue", "AC3音频格式"), ".ac3", ".ac3", "", "", true},
    {205, QT_TRANSLATE_NOOP("Catalogue", "OGG音频格式"), ".ogg", ".ogg", "", "", true},
    {206, QT_TRANSLATE_NOOP("Catalogue", "MP2音频格式"), ".mp2", ".mp2", "", "", true},
    {207, QT_TRANSLATE_NOOP("Catalogue", "FLAC音频格式"), ".flac", ".flac", "", "", true},
    {208, QT_TRANSLATE_NOOP("Catalogue", "RM音频格式"), ".rm", ".rm", "", "", true},
    {209, QT_TRANSLATE_NOOP("Catalogue", "AMR（手机）音频格式"), ".amr", ".amr", "", "", true},
};
// clang-format on
} // namespace

// The tabs come in display order. Each one pairs a title, the name of its list widget and the base
// that EntriesOfTab groups by.
const std::vector<TCatalogueTab> &CatalogueTabs()
{
    // A function-local static is built once on first use, and C++ makes that start-up thread-safe.
    static const std::vector<TCatalogueTab> kTabs = {
        {QT_TRANSLATE_NOOP("Catalogue", "AVI与MPEG视频格式"), "lvAviMpeg", 300},
        {QT_TRANSLATE_NOOP("Catalogue", "智能设备常用视频格式"), "lvDevices", 100},
        {QT_TRANSLATE_NOOP("Catalogue", "更多电脑常用视频格式"), "lvComputer", 1},
        {QT_TRANSLATE_NOOP("Catalogue", "更多音频格式"), "lvAudio", 200},
    };
    return kTabs;
}

const std::vector<TCatalogueEntry> &CatalogueEntries()
{
    // Copies the table once into a static vector, so the returned reference and pointers to its
    // elements stay valid for the rest of the program.
    static const std::vector<TCatalogueEntry> kAll(std::begin(kEntries), std::end(kEntries));
    return kAll;
}

// Keeps table order, so a tab lists its entries as they appear in kEntries.
std::vector<const TCatalogueEntry *> EntriesOfTab(int base)
{
    std::vector<const TCatalogueEntry *> entries;
    for (const TCatalogueEntry &entry : CatalogueEntries()) {
        // Example: 318 maps to 300, 209 to 200, 119 to 100 and 24 to 1. Any base other than those
        // four matches nothing and gives an empty list.
        const int tabBase = entry.FormatIndex >= 300 ? 300
            : entry.FormatIndex >= 200               ? 200
            : entry.FormatIndex >= 100               ? 100
                                                     : 1;
        if (tabBase == base) {
            entries.push_back(&entry);
        }
    }
    return entries;
}

// Every FormatIndex in the table is distinct, so the first match is the only one.
const TCatalogueEntry *FindCatalogueEntry(int formatIndex)
{
    for (const TCatalogueEntry &entry : CatalogueEntries()) {
        if (entry.FormatIndex == formatIndex) {
            return &entry;
        }
    }
    // Also reached for 0, the value before any choice, since no entry uses it.
    return nullptr;
}

std::string OutputFileFor(
    const std::string &sourceFile, const std::string &outputFolder, const std::string &extension)
{
    // With no '/', npos + 1 is 0 and the whole source name is taken.
    std::string name = sourceFile.substr(sourceFile.find_last_of('/') + 1);
    const auto dot = name.find_last_of('.');
    // Only the last extension is cut, and a name without a dot is kept whole. Example:
    // "/a/b/clip.x.mkv" with "/out" and ".mp4" gives "/out/clip.x.mp4".
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    // A '/' is always inserted between the folder and the name.
    return outputFolder + "/" + name + extension;
}

} // namespace vm
