/*
 * Decides which files count as media sources and expands the paths given to an add into a list of
 * files. IsSupportedSource checks a name's extension against a set built once from
 * kSupportedPatterns. ExpandSourceTree walks each folder it is given and keeps the supported
 * regular files, sorted by path. It tags each one through SubfolderBelow so the output can mirror
 * the folder tree. Paths that are neither file-like nor folders are handed back through missing.
 */
#include "catalogue/SourceFiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace vm {

// SupportedExtensions splits this on whitespace and lowers each entry into a set, so neither case
// nor a repeated entry makes any difference.
const char kSupportedPatterns[]
    = "*.AVI *.ASF *.asx *.WMV *.AVS *.FLV *.MKV *.MOV *.3GP *.MP4 *.MPG *.MPEG *.DAT *.OGM "
      "*.VOB *.RM *.RMVB *.TS *.TP *.IFO *.NSV *.MP3 *.AAC *.WAV *.WMA *.CDA *.SWF *.FLAC "
      "*.M4A *.MID *.MKA *.MP2 *.MPA *.MPC *.APE *.OFR *.OGG *.RA *.WV *.TTA *.AC3 *.DTS "
      "*.DV *.m4v *.3g2 *.mkv *.dv *.yuv *.h261 *.h264 *.mjpeg *.dif *.m4v *.3gpp *.3gp2 "
      "*.qt";

namespace {

std::string Lower(std::string text)
{
    // Each byte goes through unsigned char first, so bytes above 127 never reach tolower as
    // negative values.
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

const std::set<std::string> &SupportedExtensions()
{
    // A function-local static, so the patterns are parsed on the first call only and every later
    // call shares the same set.
    static const std::set<std::string> extensions = [] {
        std::set<std::string> found;
        std::istringstream patterns(kSupportedPatterns);
        for (std::string pattern; patterns >> pattern;) {
            found.insert(Lower(pattern.substr(1))); // "*.AVI" → ".avi"
        }
        return found;
    }();
    return extensions;
}

} // namespace

bool IsSupportedSource(const std::string &fileName)
{
    // extension() keeps the dot and only the last suffix: "Clip.Part.MKV" gives ".MKV", lowered to
    // ".mkv" and found. A name with no extension gives "", which is not in the set.
    return SupportedExtensions().count(Lower(fs::path(fileName).extension().string())) > 0;
}

std::string SubfolderBelow(const std::string &root, const std::string &file)
{
    // Both paths are made absolute and normalised first, so a relative root or a path like "a/./b"
    // compares the same as its absolute form.
    fs::path folder = fs::absolute(root).lexically_normal();
    if (!folder.has_filename()) {
        folder = folder.parent_path(); // "dir/" → "dir"
    }
    const fs::path relative
        = fs::absolute(file).lexically_normal().parent_path().lexically_relative(folder);
    const std::string text = relative.generic_string();
    // Empty or "." means the file lies in root itself; a leading ".." or an absolute result means
    // it lies outside; each gives "". Example: root "/m" with file "/m/a/b/x.m4a" gives "a/b",
    // while file "/n/x.m4a" gives "../n" and so "".
    if (text.empty() || text == "." || relative.is_absolute() || *relative.begin() == "..") {
        return {};
    }
    return text;
}

std::vector<TSourceFile> ExpandSourceTree(
    const std::vector<std::string> &paths, std::vector<std::string> &missing)
{
    std::vector<TSourceFile> files;
    for (const std::string &path : paths) {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        // status follows symlinks. A path that cannot be stat'ed matches none of these tests and
        // ends up in missing.
        if (fs::is_regular_file(status) || fs::is_fifo(status) || fs::is_character_file(status)
            || fs::is_socket(status)) {
            // A pipe or device is read as it is given (/dev/stdin, a FIFO, <(…)).
            files.push_back({fs::absolute(path).lexically_normal().string(), {}});
        } else if (fs::is_directory(status)) {
            std::vector<TSourceFile> below;
            const auto options = fs::directory_options::skip_permission_denied;
            // Unreadable folders are skipped. Any other error ends this folder's walk, and the
            // files found before it are kept.
            for (fs::recursive_directory_iterator it(path, options, error), end;
                 !error && it != end; it.increment(error)) {
                if (it->is_regular_file(error) && IsSupportedSource(it->path().string())) {
                    const std::string file = fs::absolute(it->path()).lexically_normal().string();
                    below.push_back({file, SubfolderBelow(path, file)});
                }
            }
            // The sort happens within each folder given. Folders and files stay in the order of
            // paths, and a file reached through two paths is listed twice.
            std::sort(below.begin(), below.end(),
                [](const TSourceFile &a, const TSourceFile &b) { return a.Path < b.Path; });
            files.insert(files.end(), below.begin(), below.end());
        } else {
            missing.push_back(path);
        }
    }
    return files;
}

} // namespace vm
