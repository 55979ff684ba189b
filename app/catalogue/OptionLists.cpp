// The texts each catalogue entry offers in the options window's lists, and which one it
// preselects. The lists are numbered; each entry names one list of every kind.
#include "catalogue/OptionLists.h"

#include <map>

namespace vm {

namespace {

// clang-format off
const std::map<std::string, TTextList> kVideoCodecLists = {
    {"VE1", {QT_TRANSLATE_NOOP("Catalogue", "Divx 5 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "MPEG4 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器1"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器2"), QT_TRANSLATE_NOOP("Catalogue", "Divx 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "Mjpeg 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "H264/AVC高清视频压缩器")}},
    {"VE2", {QT_TRANSLATE_NOOP("Catalogue", "MPEG4视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "Divx 5 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器1"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器2"), QT_TRANSLATE_NOOP("Catalogue", "H264/AVC高清视频压缩器")}},
    {"VE3", {QT_TRANSLATE_NOOP("Catalogue", "MPEG4视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器1"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器2"), QT_TRANSLATE_NOOP("Catalogue", "H264/AVC高清视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "Divx 5 视频压缩器")}},
    {"VE4", {QT_TRANSLATE_NOOP("Catalogue", "MPEG4视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器1"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器2"), QT_TRANSLATE_NOOP("Catalogue", "Divx 5 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "H264/AVC高清视频压缩器")}},
    {"VE5", {QT_TRANSLATE_NOOP("Catalogue", "FLASH格式视频压缩器")}},
    {"VE6", {QT_TRANSLATE_NOOP("Catalogue", "FLV格式视频压缩器")}},
    {"VE7", {QT_TRANSLATE_NOOP("Catalogue", "RM视频压缩器1"), QT_TRANSLATE_NOOP("Catalogue", "RM视频压缩器2")}},
    {"VE8", {QT_TRANSLATE_NOOP("Catalogue", "QuickTime视频压缩器")}},
    {"VE9", {QT_TRANSLATE_NOOP("Catalogue", "MPEG视频压缩器")}},
    {"VE10", {QT_TRANSLATE_NOOP("Catalogue", "PAL_DVD视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "NTSC_DVD视频压缩器")}},
    {"VE11", {QT_TRANSLATE_NOOP("Catalogue", "PAL_SVCD视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "NTSC_SVCD视频压缩器")}},
    {"VE12", {QT_TRANSLATE_NOOP("Catalogue", "PAL_VCD视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "NTSC_VCD视频压缩器")}},
    {"VE13", {QT_TRANSLATE_NOOP("Catalogue", "WMV视频压缩器")}},
    {"VE14", {QT_TRANSLATE_NOOP("Catalogue", "ASF视频压缩器")}},
    {"VE15", {QT_TRANSLATE_NOOP("Catalogue", "Mjpeg 视频压缩器")}},
    {"VE16", {QT_TRANSLATE_NOOP("Catalogue", "Divx 5 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "MPEG4 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器1"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器2"), QT_TRANSLATE_NOOP("Catalogue", "Divx 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "H264/AVC高清视频压缩器")}},
    {"VE17", {QT_TRANSLATE_NOOP("Catalogue", "H264/AVC高清视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "Divx 5 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "MPEG4 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器1"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器2"), QT_TRANSLATE_NOOP("Catalogue", "Divx 视频压缩器")}},
    {"VE18", {QT_TRANSLATE_NOOP("Catalogue", "Divx 5 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "MPEG4视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器1"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器2"), QT_TRANSLATE_NOOP("Catalogue", "H264/AVC高清视频压缩器")}},
    {"VE19", {QT_TRANSLATE_NOOP("Catalogue", "H264/AVC高清视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "Divx 5 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "MPEG4 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器1"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器2"), QT_TRANSLATE_NOOP("Catalogue", "Divx 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "Mjpeg 视频压缩器")}},
    {"VE20", {QT_TRANSLATE_NOOP("Catalogue", "该格式无视频")}},
    {"VE21", {QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器1"), QT_TRANSLATE_NOOP("Catalogue", "Divx 5 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "MPEG4 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器2"), QT_TRANSLATE_NOOP("Catalogue", "Divx 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "Mjpeg 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "H264/AVC高清视频压缩器")}},
    {"VE22", {QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器2"), QT_TRANSLATE_NOOP("Catalogue", "Divx 5 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "MPEG4 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器1"), QT_TRANSLATE_NOOP("Catalogue", "Divx 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "Mjpeg 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "H264/AVC高清视频压缩器")}},
    {"VE23", {QT_TRANSLATE_NOOP("Catalogue", "MPEG4视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器1"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器2"), QT_TRANSLATE_NOOP("Catalogue", "Divx 5 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "Divx 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "H264/AVC高清视频压缩器")}},
    {"VE24", {QT_TRANSLATE_NOOP("Catalogue", "MPEG4视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "Divx 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器1"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器2"), QT_TRANSLATE_NOOP("Catalogue", "Divx 5 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "H264/AVC高清视频压缩器")}},
    {"VE25", {QT_TRANSLATE_NOOP("Catalogue", "MPEG2视频压缩器")}},
    {"VE26", {QT_TRANSLATE_NOOP("Catalogue", "Divx 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器1"), QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器2"), QT_TRANSLATE_NOOP("Catalogue", "Divx 5 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "MPEG4 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "Mjpeg 视频压缩器"), QT_TRANSLATE_NOOP("Catalogue", "H264/AVC高清视频压缩器")}},
};

// Bit-rate lists, keyed by the names that TAssignment rows give as VideoBitrate. The position of
// each item matters because a row's pick counts from 1. For example, VB1 with pick 3 selects index
// 2, "528 kbps(中等质量)". UpdateForVideoCodec also reaches VB1 and VB6 by name, so renaming a key or
// reordering its items changes what both functions preselect.
const std::map<std::string, TTextList> kVideoBitrateLists = {
    {"VB1", {QT_TRANSLATE_NOOP("Catalogue", "128 kbps(超低质量)"), QT_TRANSLATE_NOOP("Catalogue", "288 kbps(低质量)"), QT_TRANSLATE_NOOP("Catalogue", "528 kbps(中等质量)"), QT_TRANSLATE_NOOP("Catalogue", "816 kbps(高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1200 kbps(很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1600 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1800 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2000 kbps(极高质量)")}},
    {"VB2", {QT_TRANSLATE_NOOP("Catalogue", "216 kbps(超低质量)"), QT_TRANSLATE_NOOP("Catalogue", "384 kbps(低质量)"), QT_TRANSLATE_NOOP("Catalogue", "512 kbps(中等质量)"), QT_TRANSLATE_NOOP("Catalogue", "768 kbps(高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1500 kbps(很高质量)")}},
    {"VB3", {QT_TRANSLATE_NOOP("Catalogue", "216 kbps(超低质量)"), QT_TRANSLATE_NOOP("Catalogue", "384 kbps(低质量)"), QT_TRANSLATE_NOOP("Catalogue", "512 kbps(中等质量)"), QT_TRANSLATE_NOOP("Catalogue", "768 kbps(高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1000 kbps(很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1200 kbps(很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1400 kbps(很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1500 kbps(很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1600 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1800 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2000 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2500 kbps(极高质量)")}},
    {"VB4", {QT_TRANSLATE_NOOP("Catalogue", "192 kbps (超低质量)"), QT_TRANSLATE_NOOP("Catalogue", "384 kbps (低质量)"), QT_TRANSLATE_NOOP("Catalogue", "600 kbps (中等质量)"), QT_TRANSLATE_NOOP("Catalogue", "768 kbps (高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1000 kbps (很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1200 kbps (很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1500 kbps (很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1800 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2000 kbps(极高质量)")}},
    {"VB5", {QT_TRANSLATE_NOOP("Catalogue", "192 kbps (超低质量)"), QT_TRANSLATE_NOOP("Catalogue", "384 kbps (低质量)"), QT_TRANSLATE_NOOP("Catalogue", "528 kbps (中等质量)"), QT_TRANSLATE_NOOP("Catalogue", "600 kbps (中等质量)"), QT_TRANSLATE_NOOP("Catalogue", "768 kbps (高质量)"), QT_TRANSLATE_NOOP("Catalogue", "816 kbps (高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1000 kbps (很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1200 kbps (很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1500 kbps (很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1800 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2000 kbps(极高质量)")}},
    {"VB6", {QT_TRANSLATE_NOOP("Catalogue", "128 kbps(超低质量)"), QT_TRANSLATE_NOOP("Catalogue", "288 kbps(低质量)"), QT_TRANSLATE_NOOP("Catalogue", "528 kbps(低质量)"), QT_TRANSLATE_NOOP("Catalogue", "816 kbps(低质量)"), QT_TRANSLATE_NOOP("Catalogue", "1200 kbps(一般质量)"), QT_TRANSLATE_NOOP("Catalogue", "1600 kbps(一般质量)"), QT_TRANSLATE_NOOP("Catalogue", "1800 kbps(一般质量)"), QT_TRANSLATE_NOOP("Catalogue", "2000 kbps(中等质量)"), QT_TRANSLATE_NOOP("Catalogue", "3000 kbps(高质量)"), QT_TRANSLATE_NOOP("Catalogue", "4000 kbps(高质量)"), QT_TRANSLATE_NOOP("Catalogue", "5000 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "6000 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "7000 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "8000 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "9000 kbps(极高质量)")}},
    {"VB7", {QT_TRANSLATE_NOOP("Catalogue", "128 kbps(超低质量)"), QT_TRANSLATE_NOOP("Catalogue", "288 kbps(低质量)"), QT_TRANSLATE_NOOP("Catalogue", "528 kbps(中等质量)"), QT_TRANSLATE_NOOP("Catalogue", "816 kbps(高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1000 kbps(高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1200 kbps(很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1600 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1800 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2000 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2500 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "3000 kbps(极高质量)")}},
    {"VB8", {QT_TRANSLATE_NOOP("Catalogue", "192 kbps (超低质量)"), QT_TRANSLATE_NOOP("Catalogue", "384 kbps (低质量)"), QT_TRANSLATE_NOOP("Catalogue", "528 kbps (中等质量)"), QT_TRANSLATE_NOOP("Catalogue", "600 kbps (中等质量)"), QT_TRANSLATE_NOOP("Catalogue", "768 kbps (高质量)"), QT_TRANSLATE_NOOP("Catalogue", "816 kbps (高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1000 kbps (很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1200 kbps (很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1500 kbps (很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1800 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2000 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2500 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "3000 kbps(极高质量)")}},
    {"VB9", {QT_TRANSLATE_NOOP("Catalogue", "768 kbps (高质量)"), QT_TRANSLATE_NOOP("Catalogue", "816 kbps (高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1000 kbps (很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1200 kbps (很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1500 kbps (很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1800 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2000 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2500 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "3000 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "3500 kbps(极高质量)")}},
    {"VB10", {QT_TRANSLATE_NOOP("Catalogue", "128 kbps(超低质量)"), QT_TRANSLATE_NOOP("Catalogue", "288 kbps(低质量)"), QT_TRANSLATE_NOOP("Catalogue", "528 kbps(中等质量)"), QT_TRANSLATE_NOOP("Catalogue", "816 kbps(高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1200 kbps(很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1600 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1800 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2000 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2500 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "3000 kbps(极高质量)")}},
    {"VB11", {QT_TRANSLATE_NOOP("Catalogue", "192 kbps (超低质量)"), QT_TRANSLATE_NOOP("Catalogue", "384 kbps (低质量)"), QT_TRANSLATE_NOOP("Catalogue", "528 kbps (中等质量)"), QT_TRANSLATE_NOOP("Catalogue", "600 kbps (中等质量)"), QT_TRANSLATE_NOOP("Catalogue", "768 kbps (高质量)"), QT_TRANSLATE_NOOP("Catalogue", "816 kbps (高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1000 kbps (很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1200 kbps (很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1500 kbps (很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1800 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2000 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2500 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "3000 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "3500 kbps(极高质量)")}},
    {"VB12", {QT_TRANSLATE_NOOP("Catalogue", "128 kbps(超低质量)"), QT_TRANSLATE_NOOP("Catalogue", "288 kbps(低质量)"), QT_TRANSLATE_NOOP("Catalogue", "528 kbps(中等质量)"), QT_TRANSLATE_NOOP("Catalogue", "816 kbps(高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1000 kbps(高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1200 kbps(很高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1600 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "1800 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2000 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "2500 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "3000 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "3500 kbps(极高质量)"), QT_TRANSLATE_NOOP("Catalogue", "4000 kbps(极高质量)")}},
    {"VB13", {QT_TRANSLATE_NOOP("Catalogue", "无")}},
};

// Frame-size lists. Only the labelled items go through QT_TRANSLATE_NOOP; the bare "W*H" texts are
// plain literals. FS1 with pick 4, the choice of most rows, selects index 3, "320*240", and pick
// 11 (rows 300–305) selects "640*480". FS5 matches FS1 item for item up to "720*576" at index 14
// and then adds larger sizes. Row 102's pick 12 gives "704*480", row 104's pick 16 gives
// "1024*768" and row 105's pick 21 gives "1920*1080".
const std::map<std::string, TTextList> kFrameSizeLists = {
    {"FS1", {QT_TRANSLATE_NOOP("Catalogue", "保持原分辨率"), "176*144", "240*176", "320*240", "352*240", "352*288", "384*288", "480*480", "480*576", "640*368", "640*480", "704*480", "704*576", "720*480", "720*576", "1280*720"}},
    {"FS2", {QT_TRANSLATE_NOOP("Catalogue", "320*240 (PSP所有固件版本适用)"), QT_TRANSLATE_NOOP("Catalogue", "368*208 (PSP 2.0或更高固件版本适用)"), QT_TRANSLATE_NOOP("Catalogue", "480*272  (PSP 3.03或更高固件版本适用)"), QT_TRANSLATE_NOOP("Catalogue", "720*480  (PSP 3.4或更高固件版本适用)")}},
    {"FS3", {QT_TRANSLATE_NOOP("Catalogue", "320*240 (PSP所有固件版本适用)"), QT_TRANSLATE_NOOP("Catalogue", "368*208 (PSP 2.0或更高固件版本适用)"), QT_TRANSLATE_NOOP("Catalogue", "480*272  (PSP 3.03或更高固件版本适用)"), QT_TRANSLATE_NOOP("Catalogue", "640*480  (PSP 3.03或更高固件版本适用)"), QT_TRANSLATE_NOOP("Catalogue", "720*480  (标清SD格式)"), QT_TRANSLATE_NOOP("Catalogue", "1280*720  (高清晰HD格式)"), QT_TRANSLATE_NOOP("Catalogue", "1920*1080  (高清晰HD格式)")}},
    {"FS4", {"128*96", "176*144", "160*120", "320*240", "352*288", "368*208", "640*480"}},
    {"FS5", {QT_TRANSLATE_NOOP("Catalogue", "保持原分辨率"), "176*144", "240*176", "320*240", "352*240", "352*288", "384*288", "480*480", "480*576", "640*368", "640*480", "704*480", "704*576", "720*480", "720*576", "1024*768", "1280*720", "1280*1024", "1600*1024", "1600*1200", "1920*1080", "1920*1200", "1920*1600", "2048*1536", "2560*1600"}},
    {"FS6", {QT_TRANSLATE_NOOP("Catalogue", "保持原分辨率"), "1024*768", "1280*720", "1280*1024", "1600*1024", "1600*1200", "1920*1080", "1920*1200", "1920*1600", "2048*1536", "2560*1600", "3656*2664", "4096*3112"}},
    {"FS7", {QT_TRANSLATE_NOOP("Catalogue", "保持原分辨率"), "640*480", "704*480", "704*576", "720*480", "720*576", "1024*768", "1280*720", "1280*1024", "1600*1024", "1600*1200", "1920*1080", "1920*1200", "1920*1600", "2048*1536", "2560*1600"}},
    {"FS8", {QT_TRANSLATE_NOOP("Catalogue", "保持原分辨率"), "1024*768", "1280*720", "1280*1024", "1600*1024", "1600*1200", "1920*1080", "1920*1200", "1920*1600", "2048*1536", "2560*1600"}},
    {"FS9", {QT_TRANSLATE_NOOP("Catalogue", "无")}},
};

// Frame-rate lists. FR1 pick 10 selects index 9, "25.00". FR5 is FR1 without "29.97", so pick 10
// still lands on "25.00" there, but pick 11 gives "30.00" in FR5 where FR1 gives "29.97". FR4
// writes whole rates without decimals, so its pick 7 is "25" rather than "25.00"; the same rate
// has a different text depending on the list.
const std::map<std::string, TTextList> kFrameRateLists = {
    {"FR1", {QT_TRANSLATE_NOOP("Catalogue", "保持原帧速率"), "10.00", "13.00", "15.00", "18.00", "20.00", "23.00", "23.97", "24.00", "25.00", "29.97", "30.00"}},
    {"FR2", {"15.00", "23.98", "29.97"}},
    {"FR3", {"20.00", "23.97", "23.98", "24.00", "25.00", "29.97", "30.00"}},
    {"FR4", {"10", "12", "15", "20", "23.98", "24", "25", "29.97", "30"}},
    {"FR5", {QT_TRANSLATE_NOOP("Catalogue", "保持原帧速率"), "10.00", "13.00", "15.00", "18.00", "20.00", "23.00", "23.97", "24.00", "25.00", "30.00"}},
    {"FR6", {QT_TRANSLATE_NOOP("Catalogue", "无")}},
};

// Audio-encoder lists. AE1 pick 1 selects the MP3 item, row 19's pick 4 selects the AC3 item, and
// pick 3 (rows 104, 107, 108, 118) selects the AAC item. AE4 holds the same four encoders as AE1
// with AAC moved first, so pick 1 there is AAC.
const std::map<std::string, TTextList> kAudioCodecLists = {
    {"AE1", {QT_TRANSLATE_NOOP("Catalogue", "MP3音频编码器"), QT_TRANSLATE_NOOP("Catalogue", "Flac音频编码器"), QT_TRANSLATE_NOOP("Catalogue", "AAC音频编码器"), QT_TRANSLATE_NOOP("Catalogue", "AC3音频编码器")}},
    {"AE2", {QT_TRANSLATE_NOOP("Catalogue", "AAC音频编码器")}},
    {"AE3", {QT_TRANSLATE_NOOP("Catalogue", "自动音频编码器")}},
    {"AE4", {QT_TRANSLATE_NOOP("Catalogue", "AAC音频编码器"), QT_TRANSLATE_NOOP("Catalogue", "MP3音频编码器"), QT_TRANSLATE_NOOP("Catalogue", "Flac音频编码器"), QT_TRANSLATE_NOOP("Catalogue", "AC3音频编码器")}},
    {"AE5", {QT_TRANSLATE_NOOP("Catalogue", "MP2音频编码器"), QT_TRANSLATE_NOOP("Catalogue", "MP3音频编码器"), QT_TRANSLATE_NOOP("Catalogue", "Flac音频编码器"), QT_TRANSLATE_NOOP("Catalogue", "AAC音频编码器"), QT_TRANSLATE_NOOP("Catalogue", "AC3音频编码器")}},
    {"AE6", {QT_TRANSLATE_NOOP("Catalogue", "WMV音频编码器")}},
    {"AE7", {QT_TRANSLATE_NOOP("Catalogue", "ASF音频编码器1"), QT_TRANSLATE_NOOP("Catalogue", "ASF音频编码器2")}},
    {"AE8", {QT_TRANSLATE_NOOP("Catalogue", "MP3音频编码器")}},
    {"AE9", {QT_TRANSLATE_NOOP("Catalogue", "AAC音频编码器"), QT_TRANSLATE_NOOP("Catalogue", "MP3音频编码器")}},
    {"AE10", {QT_TRANSLATE_NOOP("Catalogue", "WMA音频编码器")}},
    {"AE11", {QT_TRANSLATE_NOOP("Catalogue", "WAVE音频编码器")}},
    {"AE12", {QT_TRANSLATE_NOOP("Catalogue", "AC3音频编码器")}},
    {"AE13", {QT_TRANSLATE_NOOP("Catalogue", "OGG音频编码器")}},
    {"AE14", {QT_TRANSLATE_NOOP("Catalogue", "MP2音频编码器")}},
    {"AE15", {QT_TRANSLATE_NOOP("Catalogue", "Flac音频编码器")}},
    {"AE16", {QT_TRANSLATE_NOOP("Catalogue", "RM音频编码器")}},
    {"AE17", {QT_TRANSLATE_NOOP("Catalogue", "AMR音频编码器")}},
};

// Audio bit-rate lists hold bare numbers. AB1 pick 11, used by most rows, selects index 10, "128",
// and row 101's pick 14 selects "192". AB5 is named only by row 209, whose pick 5 selects "7.4".
const std::map<std::string, TTextList> kAudioBitrateLists = {
    {"AB1", {"16", "24", "32", "40", "48", "56", "64", "80", "96", "112", "128", "144", "160", "192", "224", "256", "320"}},
    {"AB2", {"64", "96", "128"}},
    {"AB3", {"64", "96", "128", "144", "160", "192", "224", "256", "320"}},
    {"AB4", {QT_TRANSLATE_NOOP("Catalogue", "自动音频比特率")}},
    {"AB5", {"4.75", "5.15", "5.9", "6.7", "7.4", "7.95", "10.2", "12.2"}},
};

// Sample-rate lists. SR1 pick 5 selects "44100". SR7 pick 2, 3 or 4 selects "22050", "44100" or
// "48000". SR5 pick 2 selects "22050". SR9 holds the single "8000", named only by row 209.
const std::map<std::string, TTextList> kSampleRateLists = {
    {"SR1", {"11025", "16000", "22050", "32000", "44100", "48000"}},
    {"SR2", {"24000"}},
    {"SR3", {"24000", "32000", "44100", "48000"}},
    {"SR4", {"44100", "48000"}},
    {"SR5", {"11025", "22050", "44100"}},
    {"SR6", {QT_TRANSLATE_NOOP("Catalogue", "自动音频采样率")}},
    {"SR7", {"11025", "22050", "44100", "48000"}},
    {"SR8", {"11025", "22050", "32000", "44100", "48000"}},
    {"SR9", {"8000"}},
};

// Describes one catalogue entry: its number and, for each of the seven table-driven lists, the key
// of a list in the matching map plus a 1-based pick. Aspect, volume and channel lists are not
// stored here; FillOptionLists derives them from the number alone.
struct TAssignment
{
    // Rows are matched by this value, not by their position in kAssignments. The numbers run 1–24,
    // 100–119, 200–209 and 300–318. FillOptionLists' aspect, audio-only and channel rules test
    // these same ranges, so a new number has to fit them.
    int FormatIndex;
    // Each key must exist in its map, because Pick looks it up with std::map::at, which throws
    // std::out_of_range for a missing key. Each pick counts from 1 and must lie within the list's
    // size for SelectedText to find an item.
    const char *VideoCodec; int VideoCodecPick;
    const char *VideoBitrate; int VideoBitratePick;
    const char *FrameSize; int FrameSizePick;
    const char *FrameRate; int FrameRatePick;
    const char *AudioCodec; int AudioCodecPick;
    const char *AudioBitrate; int AudioBitratePick;
    const char *SampleRate; int SampleRatePick;
};

// Every FillOptionLists call scans all rows, and the last row with a given number wins. Rows
// 200–209 and 316–318 pair the one-item video lists VE20, VB13, FS9 and FR6 with a real audio
// encoder. Tracing row 4: VE2 pick 1 is "MPEG4视频压缩器", VB2 pick 3 is "512 kbps(中等质量)", FS2 pick 1
// is its first size, FR2 pick 3 is "29.97", AE2 pick 1 is "AAC音频编码器", AB2 pick 3 is "128" and SR2
// pick 1 is "24000".
const TAssignment kAssignments[] = {
    {1, "VE1", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE1", 1, "AB1", 11, "SR1", 5},
    {2, "VE1", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE1", 1, "AB1", 11, "SR1", 5},
    {3, "VE1", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE1", 1, "AB1", 11, "SR1", 5},
    {4, "VE2", 1, "VB2", 3, "FS2", 1, "FR2", 3, "AE2", 1, "AB2", 3, "SR2", 1},
    {5, "VE3", 1, "VB3", 4, "FS3", 5, "FR3", 6, "AE2", 1, "AB2", 3, "SR3", 4},
    {6, "VE4", 1, "VB4", 3, "FS4", 4, "FR4", 7, "AE2", 1, "AB2", 3, "SR3", 4},
    {7, "VE4", 1, "VB4", 3, "FS4", 4, "FR4", 7, "AE2", 1, "AB2", 3, "SR3", 4},
    {8, "VE4", 1, "VB4", 3, "FS4", 4, "FR4", 7, "AE2", 1, "AB2", 3, "SR3", 4},
    {9, "VE4", 1, "VB4", 3, "FS4", 4, "FR4", 7, "AE2", 1, "AB2", 3, "SR3", 4},
    {10, "VE4", 1, "VB5", 4, "FS4", 4, "FR4", 7, "AE1", 1, "AB1", 11, "SR1", 5},
    {11, "VE4", 5, "VB4", 3, "FS4", 4, "FR4", 7, "AE1", 1, "AB3", 3, "SR4", 2},
    {12, "VE4", 1, "VB5", 4, "FS4", 4, "FR4", 7, "AE1", 1, "AB1", 11, "SR1", 5},
    {13, "VE5", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE1", 1, "AB1", 11, "SR5", 2},
    {14, "VE6", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE1", 1, "AB1", 11, "SR5", 2},
    {15, "VE7", 1, "VB1", 3, "FS1", 1, "FR1", 1, "AE3", 1, "AB4", 1, "SR6", 1},
    {16, "VE4", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE1", 1, "AB1", 11, "SR5", 2},
    {17, "VE8", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE4", 1, "AB1", 11, "SR7", 2},
    {18, "VE9", 1, "VB1", 3, "FS1", 4, "FR5", 10, "AE5", 1, "AB1", 11, "SR8", 4},
    {19, "VE10", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE1", 4, "AB1", 11, "SR7", 3},
    {20, "VE11", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE5", 1, "AB1", 11, "SR7", 4},
    {21, "VE12", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE5", 1, "AB1", 11, "SR7", 4},
    {22, "VE13", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE6", 1, "AB1", 11, "SR7", 4},
    {23, "VE14", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE7", 1, "AB1", 11, "SR7", 4},
    {24, "VE15", 1, "VB6", 9, "FS1", 4, "FR1", 1, "AE8", 1, "AB1", 11, "SR1", 5},
    {100, "VE16", 1, "VB7", 5, "FS5", 1, "FR1", 10, "AE4", 1, "AB1", 11, "SR1", 5},
    {101, "VE17", 1, "VB7", 7, "FS5", 1, "FR1", 1, "AE4", 1, "AB1", 14, "SR1", 6},
    {102, "VE18", 2, "VB8", 7, "FS5", 12, "FR4", 7, "AE1", 1, "AB1", 11, "SR1", 5},
    {103, "VE16", 2, "VB7", 6, "FS5", 1, "FR1", 10, "AE1", 1, "AB1", 11, "SR1", 5},
    {104, "VE18", 2, "VB8", 8, "FS5", 16, "FR4", 7, "AE1", 3, "AB1", 11, "SR1", 5},
    {105, "VE18", 2, "VB9", 6, "FS5", 21, "FR4", 8, "AE1", 1, "AB1", 11, "SR1", 5},
    {106, "VE8", 1, "VB7", 5, "FS5", 1, "FR1", 1, "AE9", 1, "AB1", 11, "SR7", 2},
    {107, "VE4", 1, "VB10", 5, "FS5", 1, "FR1", 1, "AE1", 3, "AB1", 11, "SR5", 2},
    {108, "VE17", 1, "VB7", 7, "FS5", 1, "FR1", 1, "AE1", 3, "AB1", 11, "SR1", 5},
    {109, "VE18", 2, "VB8", 8, "FS5", 1, "FR4", 7, "AE1", 1, "AB1", 11, "SR1", 5},
    {110, "VE17", 4, "VB7", 8, "FS5", 18, "FR1", 12, "AE1", 1, "AB1", 11, "SR1", 5},
    {111, "VE18", 5, "VB8", 8, "FS5", 16, "FR4", 7, "AE4", 1, "AB1", 11, "SR1", 5},
    {112, "VE18", 2, "VB8", 8, "FS5", 16, "FR4", 7, "AE1", 1, "AB1", 11, "SR1", 5},
    {113, "VE18", 5, "VB11", 10, "FS5", 21, "FR4", 9, "AE4", 1, "AB1", 11, "SR1", 5},
    {114, "VE17", 2, "VB7", 7, "FS5", 21, "FR1", 11, "AE4", 1, "AB1", 11, "SR1", 5},
    {115, "VE17", 3, "VB12", 7, "FS6", 13, "FR1", 11, "AE4", 1, "AB1", 11, "SR1", 5},
    {116, "VE18", 2, "VB8", 9, "FS7", 1, "FR4", 7, "AE1", 1, "AB1", 11, "SR1", 5},
    {117, "VE4", 5, "VB10", 6, "FS8", 7, "FR1", 1, "AE4", 1, "AB1", 11, "SR5", 2},
    {118, "VE18", 3, "VB8", 8, "FS5", 16, "FR4", 8, "AE1", 3, "AB1", 11, "SR1", 5},
    {119, "VE19", 5, "VB7", 7, "FS5", 18, "FR1", 11, "AE1", 1, "AB1", 11, "SR1", 5},
    {200, "VE20", 1, "VB13", 1, "FS9", 1, "FR6", 1, "AE8", 1, "AB1", 11, "SR7", 4},
    {201, "VE20", 1, "VB13", 1, "FS9", 1, "FR6", 1, "AE10", 1, "AB1", 11, "SR7", 4},
    {202, "VE20", 1, "VB13", 1, "FS9", 1, "FR6", 1, "AE11", 1, "AB1", 11, "SR7", 4},
    {203, "VE20", 1, "VB13", 1, "FS9", 1, "FR6", 1, "AE2", 1, "AB1", 11, "SR7", 4},
    {204, "VE20", 1, "VB13", 1, "FS9", 1, "FR6", 1, "AE12", 1, "AB1", 11, "SR7", 4},
    {205, "VE20", 1, "VB13", 1, "FS9", 1, "FR6", 1, "AE13", 1, "AB1", 11, "SR7", 4},
    {206, "VE20", 1, "VB13", 1, "FS9", 1, "FR6", 1, "AE14", 1, "AB1", 11, "SR8", 4},
    {207, "VE20", 1, "VB13", 1, "FS9", 1, "FR6", 1, "AE15", 1, "AB1", 11, "SR7", 4},
    {208, "VE20", 1, "VB13", 1, "FS9", 1, "FR6", 1, "AE16", 1, "AB1", 11, "SR7", 4},
    {209, "VE20", 1, "VB13", 1, "FS9", 1, "FR6", 1, "AE17", 1, "AB5", 5, "SR9", 1},
    {300, "VE1", 1, "VB1", 3, "FS1", 11, "FR1", 10, "AE1", 1, "AB1", 11, "SR1", 5},
    {301, "VE9", 1, "VB1", 3, "FS1", 11, "FR5", 10, "AE5", 1, "AB1", 11, "SR8", 4},
    {302, "VE19", 1, "VB1", 4, "FS1", 11, "FR1", 10, "AE1", 1, "AB1", 11, "SR1", 5},
    {303, "VE1", 1, "VB1", 4, "FS1", 11, "FR1", 10, "AE1", 1, "AB1", 11, "SR1", 5},
    {304, "VE21", 1, "VB1", 3, "FS1", 11, "FR1", 10, "AE1", 1, "AB1", 11, "SR1", 5},
    {305, "VE22", 1, "VB1", 3, "FS1", 11, "FR1", 10, "AE1", 1, "AB1", 11, "SR1", 5},
    {306, "VE23", 1, "VB5", 4, "FS1", 11, "FR4", 7, "AE1", 1, "AB1", 11, "SR1", 5},
    {307, "VE24", 1, "VB5", 3, "FS4", 4, "FR4", 7, "AE1", 1, "AB1", 11, "SR1", 5},
    {308, "VE9", 1, "VB1", 3, "FS1", 4, "FR5", 10, "AE5", 1, "AB1", 11, "SR8", 4},
    {309, "VE25", 1, "VB1", 3, "FS1", 4, "FR5", 11, "AE5", 1, "AB1", 11, "SR8", 4},
    {310, "VE26", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE1", 1, "AB1", 11, "SR1", 5},
    {311, "VE8", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE4", 1, "AB1", 11, "SR7", 2},
    {312, "VE6", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE1", 1, "AB1", 11, "SR5", 2},
    {313, "VE5", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE1", 1, "AB1", 11, "SR5", 2},
    {314, "VE13", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE6", 1, "AB1", 11, "SR7", 4},
    {315, "VE14", 1, "VB1", 3, "FS1", 4, "FR1", 10, "AE7", 1, "AB1", 11, "SR7", 4},
    {316, "VE20", 1, "VB13", 1, "FS9", 1, "FR6", 1, "AE8", 1, "AB1", 11, "SR7", 4},
    {317, "VE20", 1, "VB13", 1, "FS9", 1, "FR6", 1, "AE10", 1, "AB1", 11, "SR7", 4},
    {318, "VE20", 1, "VB13", 1, "FS9", 1, "FR6", 1, "AE11", 1, "AB1", 11, "SR7", 4},
};
// clang-format on
TChoiceList Pick(const std::map<std::string, TTextList> &lists, const char *name, int pick)
{
    // Copies the named list into a fresh TChoiceList and shifts the 1-based pick down by one, so
    // pick 1 becomes Selected 0 and pick 11 becomes Selected 10. std::map::at throws
    // std::out_of_range when the name is not a key of the map.
    return TChoiceList {lists.at(name), pick - 1};
}

} // namespace

// Returns the item at Selected. When Selected is -1, as in a default or unmatched set, or lies
// past the end, it returns a shared empty string. The returned reference into Items stays valid
// only while this list lives and Items is not reassigned. UpdateForVideoCodec does reassign Items
// for VideoBitrate and FrameSize.
const std::string &TChoiceList::SelectedText() const
{
    // This is a function-local static so that the returned reference outlives the call; a
    // reference to a temporary would dangle.
    static const std::string kNone;
    // Both bounds are checked, and the size is cast to int so that the comparison with the signed
    // Selected stays signed.
    return Selected >= 0 && Selected < static_cast<int>(Items.size())
        ? Items[static_cast<std::size_t>(Selected)]
        : kNone;
}

// Holds 28 steps in order. Index 0 silences, indexes 1–9 lower the volume from 90% down to 10%,
// and index 10 leaves it unchanged. Indexes 11–19 raise it in 10% steps, and indexes 20–27 raise
// it by larger multiples. FillOptionLists preselects by the number 10, so inserting a step before
// index 10 moves that preselection off the unchanged entry.
const TTextList &VolumeSteps()
{
    // Built once on the first call and shared by every caller after that. Each FillOptionLists
    // call copies it into lists.Volume.
    static const TTextList kSteps = {
        QT_TRANSLATE_NOOP("Catalogue", "无声音"),
        QT_TRANSLATE_NOOP("Catalogue", "音量降低90%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量降低80%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量降低70%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量降低60%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量降低50%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量降低40%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量降低30%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量降低20%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量降低10%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量保持不变"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加10%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加20%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加30%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加40%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加50%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加60%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加70%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加80%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加90%"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加1倍"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加1.5倍"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加2倍"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加3倍"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加4倍"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加5倍"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加6倍"),
        QT_TRANSLATE_NOOP("Catalogue", "音量增加7倍"),
    };
    return kSteps;
}

// Looks up the row for formatIndex and builds the seven table-driven lists through Pick. It then
// adds aspect, volume and channel lists, whose contents and preselections depend only on which
// range the number falls in. UpdateForVideoCodec later edits the VideoBitrate or FrameSize lists
// returned here.
TOptionListSet FillOptionLists(int formatIndex)
{
    // Default-constructed, so every list is empty with Selected -1. That is what an unknown number
    // gets back.
    TOptionListSet lists;
    const TAssignment *found = nullptr;
    // There is no break, so the scan runs to the end and keeps the last row with this number.
    for (const TAssignment &a : kAssignments) {
        if (a.FormatIndex == formatIndex) {
            found = &a;
        }
    }
    // For an unknown number the function returns before aspect, volume and channels are filled, so
    // those lists stay empty as well.
    if (!found) {
        return lists;
    }
    const TAssignment &a = *found;
    // Lists are filled in TOptionListSet's member order. Each Pick throws std::out_of_range if the
    // row names a key that its map lacks.
    lists.VideoCodec = Pick(kVideoCodecLists, a.VideoCodec, a.VideoCodecPick);
    lists.VideoBitrate = Pick(kVideoBitrateLists, a.VideoBitrate, a.VideoBitratePick);
    lists.FrameSize = Pick(kFrameSizeLists, a.FrameSize, a.FrameSizePick);
    lists.FrameRate = Pick(kFrameRateLists, a.FrameRate, a.FrameRatePick);
    lists.AudioCodec = Pick(kAudioCodecLists, a.AudioCodec, a.AudioCodecPick);
    lists.AudioBitrate = Pick(kAudioBitrateLists, a.AudioBitrate, a.AudioBitratePick);
    lists.SampleRate = Pick(kSampleRateLists, a.SampleRate, a.SampleRatePick);
    // Marks the audio-only entries: 200–209, and 316 upwards. Rows 300–315 are video entries even
    // though they share the 300s; for example, 315 gives false and 316 gives true. Numbers above
    // 318 have no row and have already left at the earlier return.
    const bool audioOnly = (formatIndex >= 200 && formatIndex <= 209) || formatIndex >= 316;
    if (audioOnly) {
        // Holds a single preselected "无" item, matching the one-item video lists those rows name.
        lists.Aspect = TChoiceList {{QT_TRANSLATE_NOOP("Catalogue", "无")}, 0};
    } else {
        // A disc's 4:3 or 16:9 is the target's to choose (the one nearest the source); every
        // other entry keeps the source's shape unless told otherwise.
        const bool disc = formatIndex >= 19 && formatIndex <= 21;
        const bool wide = (formatIndex >= 100 && formatIndex <= 110)
            || (formatIndex >= 113 && formatIndex <= 119);
        // Tracing two cases: entry 1 has disc false, so Selected is 2, the keep-the-source-ratio
        // item. Entry 20 has disc true and wide false, so Selected is 0, the 4:3 item. The value
        // of wide is consulted only when disc is true.
        lists.Aspect = TChoiceList {{QT_TRANSLATE_NOOP("Catalogue", "普通视频4:3模式"),
                                        QT_TRANSLATE_NOOP("Catalogue", "宽屏视频16:9模式"),
                                        QT_TRANSLATE_NOOP("Catalogue", "保持原画面比例")},
            !disc      ? 2
                : wide ? 1
                       : 0};
    }
    // Selected 10 is the unchanged-volume step of VolumeSteps.
    lists.Volume = TChoiceList {VolumeSteps(), 10};
    // Only entry 209, the row using AE17, AB5 and SR9, offers mono alone. Every other entry lists
    // stereo first and preselects it.
    lists.Channels = formatIndex == 209
        ? TChoiceList {{QT_TRANSLATE_NOOP("Catalogue", "单声道")}, 0}
        : TChoiceList {
            {QT_TRANSLATE_NOOP("Catalogue", "立体声"), QT_TRANSLATE_NOOP("Catalogue", "单声道")},
            0};
    return lists;
}

// Refills lists in place after a video-encoder pick. It compares label with the exact texts the VE
// lists hold, so passing an item taken from lists.VideoCodec matches. Spacing counts: "MPEG4视频压缩器"
// without the space does not equal "MPEG4 视频压缩器". A refilled list replaces both Items and
// Selected, so the user's earlier choice in that list is lost.
TRefilledLists UpdateForVideoCodec(int formatIndex, const std::string &label, TOptionListSet &lists)
{
    // Both flags start false. They stay false, and lists stay untouched, for any entry or label
    // not handled below.
    TRefilledLists refilled;
    // Entries 1–3 all start from VE1, and each of VE1's seven items is handled by one of the two
    // branches below.
    if (formatIndex >= 1 && formatIndex <= 3) {
        if (label == QT_TRANSLATE_NOOP("Catalogue", "Mjpeg 视频压缩器")) {
            // VB6 pick 9 selects index 8, "3000 kbps(高质量)".
            lists.VideoBitrate = Pick(kVideoBitrateLists, "VB6", 9);
            refilled.VideoBitrate = true;
        } else if (label == QT_TRANSLATE_NOOP("Catalogue", "MPEG4 视频压缩器")
            || label == QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器1")
            || label == QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器2")
            || label == QT_TRANSLATE_NOOP("Catalogue", "Divx 视频压缩器")
            || label == QT_TRANSLATE_NOOP("Catalogue", "Divx 5 视频压缩器")
            || label == QT_TRANSLATE_NOOP("Catalogue", "H264/AVC高清视频压缩器")) {
            // VB1 pick 3 is the same list and selection these entries start with in kAssignments,
            // so picking another encoder after Mjpeg restores the initial bit rates.
            lists.VideoBitrate = Pick(kVideoBitrateLists, "VB1", 3);
            refilled.VideoBitrate = true;
        }
    } else if (formatIndex == 100 || formatIndex == 101) {
        if (label == QT_TRANSLATE_NOOP("Catalogue", "Divx 视频压缩器")) {
            // Selected is given 0-based here rather than through Pick; 1 selects "176*144".
            lists.FrameSize = TChoiceList {{"128*96", "176*144", "352*288", "704*576"}, 1};
            refilled.FrameSize = true;
        } else if (label == QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器1")
            || label == QT_TRANSLATE_NOOP("Catalogue", "XviD 视频压缩器2")
            || label == QT_TRANSLATE_NOOP("Catalogue", "Divx 5 视频压缩器")) {
            // Index 4 is again "176*144", so both refills preselect the same size.
            lists.FrameSize
                = TChoiceList {{"112*96", "128*96", "160*112", "160*120", "176*144", "192*144",
                                   "208*176", "220*176", "320*208", "320*224", "320*240"},
                    4};
            refilled.FrameSize = true;
        }
    }
    return refilled;
}

} // namespace vm
