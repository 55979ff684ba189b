#include "catalogue/FormatCatalogue.h"

namespace vm {

namespace {

// clang-format off
const TCatalogueEntry kEntries[] = {
    {300, "电脑上使用的AVI视频", ".avi", ".avi", "", "", false},
    {301, "电脑上使用的MPEG视频", ".mpg", ".mpg", "", "", false},
    {302, "高清AVI视频格式(H264)", ".avi", ".avi", "", "", false},
    {303, "AVI视频格式(DivX5编码)", ".avi", ".avi", "", "", false},
    {304, "AVI视频格式(Xvid编码1)", ".avi", ".avi", "", "", false},
    {305, "AVI视频格式(Xvid编码2)", ".avi", ".avi", "", "", false},
    {306, "电脑上使用的MPEG4视频格式", ".mp4", ".mp4", "", "", false},
    {307, "MP4与MP5播放器视频格式", ".mp4", ".mp4", "", "", false},
    {308, "MPEG1视频格式", ".mpg", ".mpg", "", "", false},
    {309, "MPEG2视频格式", ".mpg", ".mpg", "", "", false},
    {310, "AVI视频格式(DIVX)", ".avi", ".avi", "", "", false},
    {311, "MOV视频格式", ".mov", ".mov", "mov", "", false},
    {312, "FLV视频格式", ".flv", ".flv", "", "", false},
    {313, "SWF视频格式", ".swf", ".swf", "", "", false},
    {314, "WMV微软视频格式", ".wmv", ".wmv", "", "", false},
    {315, "ASF微软视频格式", ".asf", ".asf", "", "", false},
    {316, "MP3音频格式", ".mp3", ".mp3", "", "", true},
    {317, "WMA音频格式", ".wma", ".wma", "", "", true},
    {318, "WAV音频格式", ".wav", ".wav", "", "", true},
    {100, "智能手机视频格式", ".avi", ".avi", "", "", false},
    {101, "H.264编码手机视频格式", ".avi", ".avi", "", "", false},
    {102, "安卓MP4手机视频格式", ".mp4", ".mp4", "", "", false},
    {103, "手机AVI视频格式", ".avi", ".avi", "", "", false},
    {104, "智能手机常用视频格式", ".mp4", ".mp4", "", "", false},
    {105, "HD高清手机视频格式", ".mp4", ".mp4", "", "", false},
    {106, "手机MOV视频格式", ".mov", ".mov", "mov", "", false},
    {107, "手机MKV视频格式", ".mkv", ".mkv", "", "", false},
    {108, "平板电脑H.264视频格式", ".avi", ".avi", "", "", false},
    {109, "平板电脑MPEG-4视频格式", ".mp4", ".mp4", "", "", false},
    {110, "平板AVI视频格式", ".avi", ".avi", "", "", false},
    {111, "平板电脑常用MP4视频", ".mp4", ".mp4", "", "", false},
    {112, "其他设备MP4视频格式", ".mp4", ".mp4", "", "", false},
    {113, "高清电视H.264视频格式", ".mp4", ".mp4", "", "", false},
    {114, "智能电视AVI视频格式", ".avi", ".avi", "", "", false},
    {115, "4K高清智能电视视频格式", ".avi", ".avi", "", "", false},
    {116, "智能电视MP4视频格式", ".mp4", ".mp4", "", "", false},
    {117, "FHD全高清视频格式", ".mkv", ".mkv", "", "", false},
    {118, "网络机顶盒MP4视频格式", ".mp4", ".mp4", "", "", false},
    {119, "网络机顶盒AVI视频格式", ".avi", ".avi", "", "", false},
    {1, "电脑上使用的AVI/MPEG视频", ".avi", ".avi", "", "", false},
    {2, "MP4机上使用的AVI/MPEG视频", ".avi", ".avi", "", "", false},
    {3, "支持MPEG4的DVD影碟机使用的AVI/MPEG视频", ".avi", ".avi", "", "", false},
    {4, "Sony(索尼) PSP MP4视频", ".mp4", ".psp.mp4", "", "", false},
    {5, "Sony(索尼) PS3 MP4视频", ".mp4", ".psp.mp4", "", "", false},
    {6, "Apple(苹果) ipod video MP4视频", ".mp4", ".ipod.mp4", "", "", false},
    {7, "Apple(苹果) iPod Touch/Classic/Nano MP4视频", ".mp4", ".ipod.mp4", "", "", false},
    {8, "Apple(苹果) iPhone MP4视频", ".mp4", ".ipod.mp4", "", "", false},
    {9, "Apple(苹果) TV MP4视频", ".mp4", ".ipod.mp4", "", "", false},
    {10, "SONY(索尼)M70/U50系列普通MPEG4视频", ".mp4", ".mp4", "", "", false},
    {11, "SONY(索尼)A800/M70/U50系列高清MPEG4视频", ".mp4", ".mp4", "", "", false},
    {12, "电脑上使用的MP4视频", ".mp4", ".mp4", "", "", false},
    {13, "SWF视频格式(Flash视频文件)", ".swf", ".swf", "", "", false},
    {14, "FLV视频格式(视频网站专用的FLV文件)(如土豆网)", ".flv", ".flv", "", "", false},
    {15, "RM/RMVB视频格式", ".rm", ".rm", "", "", false},
    {16, "MKV网络视频格式", ".mkv", ".mkv", "", "", false},
    {17, "MOV视频格式", ".mov", ".mov", "mov", "", false},
    {18, "MPEG/MPG视频格式", ".mpg", ".mpg", "", "", false},
    {19, "DVD影碟视频格式", ".mpg", ".mpg", "", "dvd", false},
    {20, "SVCD影碟视频格式", ".mpg", ".mpg", "", "svcd", false},
    {21, "VCD影碟视频格式", ".mpg", ".mpg", "", "vcd", false},
    {22, "WMV微软视频格式", ".wmv", ".wmv", "", "", false},
    {23, "ASF视频格式", ".asf", ".asf", "", "", false},
    {24, "Motion Jpeg(MJpeg)视频格式", ".avi", ".avi", "", "", false},
    {200, "MP3音频格式", ".mp3", ".mp3", "", "", true},
    {201, "WMA音频格式", ".wma", ".wma", "", "", true},
    {202, "CD/WAV音频格式", ".wav", ".wav", "", "", true},
    {203, "AAC音频格式", ".m4a", ".m4a", "", "", true},
    {204, "AC3音频格式", ".ac3", ".ac3", "", "", true},
    {205, "OGG音频格式", ".ogg", ".ogg", "", "", true},
    {206, "MP2音频格式", ".mp2", ".mp2", "", "", true},
    {207, "FLAC音频格式", ".flac", ".flac", "", "", true},
    {208, "RM音频格式", ".rm", ".rm", "", "", true},
    {209, "AMR（手机）音频格式", ".amr", ".amr", "", "", true},
};
// clang-format on
} // namespace

const std::vector<TCatalogueTab> &CatalogueTabs()
{
    static const std::vector<TCatalogueTab> kTabs = {
        {"AVI与MPEG视频格式", "lvAviMpeg", 300},
        {"智能设备常用视频格式", "lvDevices", 100},
        {"更多电脑常用视频格式", "lvComputer", 1},
        {"更多音频格式", "lvAudio", 200},
    };
    return kTabs;
}

const std::vector<TCatalogueEntry> &CatalogueEntries()
{
    static const std::vector<TCatalogueEntry> kAll(std::begin(kEntries), std::end(kEntries));
    return kAll;
}

std::vector<const TCatalogueEntry *> EntriesOfTab(int base)
{
    std::vector<const TCatalogueEntry *> entries;
    for (const TCatalogueEntry &entry : CatalogueEntries()) {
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

const TCatalogueEntry *FindCatalogueEntry(int formatIndex)
{
    for (const TCatalogueEntry &entry : CatalogueEntries()) {
        if (entry.FormatIndex == formatIndex) {
            return &entry;
        }
    }
    return nullptr;
}

std::string OutputFileFor(
    const std::string &sourceFile, const std::string &outputFolder, const std::string &extension)
{
    std::string name = sourceFile.substr(sourceFile.find_last_of('/') + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return outputFolder + "/" + name + extension;
}

} // namespace vm
