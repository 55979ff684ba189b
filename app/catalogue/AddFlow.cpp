/*
 * Carries out the steps of an add that need no window. AddConversionTask adds the task, then asks
 * the caller's function for the output name. It refuses a name that TBatchSources holds, makes any
 * missing output folders below the output folder and sets the output. After the task exists, each
 * failure removes the task again, along with any folders made so far. The naming helpers choose an
 * output name that no other task writes and no source uses, and that is not on disk unless
 * overwrite is on. MakeInputRecord and MakeOutputRecord turn a source and the conversion settings
 * into the converter's option records.
 */
#include "catalogue/AddFlow.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace vm {

namespace {

// lstat does not follow a link, so a link whose target is gone still counts as an existing file.
bool Exists(const std::string &path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

std::string ResolvedPath(const std::string &path)
{
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists; on any error the
    // absolute path, only lexically normalised, is used instead.
    const fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? fs::absolute(path).lexically_normal().string() : resolved.string();
}

// Makes the folder of `file` and those between it and `root` that are missing, outermost
// first, each listed in `made`. Nothing is made outside root, nor root itself. False with the
// system's reason in `error`.
bool MakeOutputFolders(const std::string &root, const std::string &file,
    std::vector<std::string> &made, std::string &error)
{
    if (root.empty()) {
        return true;
    }
    // lexically_normal keeps a trailing separator, which leaves an empty filename; the parent is
    // then taken.
    fs::path base = fs::path(root).lexically_normal();
    if (!base.has_filename()) {
        base = base.parent_path(); // "out/" → "out"
    }
    // Example: root "/out" and file "/out/x/y/f.mp4" give "x/y", so "/out/x" and then "/out/x/y"
    // are made, outermost first.
    const fs::path relative
        = fs::path(file).lexically_normal().parent_path().lexically_relative(base);
    // A file directly in root gives ".", which the loop skips; an empty result or a leading ".."
    // means the file lies outside root.
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") {
        return true; // not below root: the output's own check speaks
    }
    fs::path folder = base;
    for (const fs::path &part : relative) {
        if (part == "." || part.empty()) {
            continue;
        }
        folder /= part;
        // An existing folder is not an error; on a real failure, the folders made before it stay
        // listed in `made` so the caller can remove them.
        if (::mkdir(folder.c_str(), 0777) == 0) {
            made.push_back(folder.string());
        } else if (errno != EEXIST) {
            error = folder.string() + ": cannot create the folder (" + std::strerror(errno) + ")";
            return false;
        }
    }
    return true;
}

} // namespace

void RemoveMadeFolders(const std::vector<std::string> &made)
{
    // Walks in reverse because `made` is outermost first, so each inner folder is gone before its
    // parent is tried; rmdir's result is ignored.
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
        ::rmdir(folder->c_str()); // refused for a folder something was put in meanwhile
    }
}

std::string TreeFolder(const std::string &outputFolder, const std::string &subfolder)
{
    if (subfolder.empty()) {
        return outputFolder;
    }
    const bool separated = !outputFolder.empty() && outputFolder.back() == '/';
    // Example: "/out/" with "a/b" gives "/out/a/b", with no doubled separator.
    return outputFolder + (separated ? "" : "/") + subfolder;
}

void TBatchSources::Add(const std::string &source)
{
    // The identity is kept only when it is known, but the path is always kept. A source missing
    // from disk is therefore still matched by its path.
    if (const TFileIdentity file = TFileIdentity::Of(source); file.Known) {
        files_.push_back(file);
    }
    paths_.insert(ResolvedPath(source));
}

bool TBatchSources::Holds(const std::string &path) const
{
    const TFileIdentity file = TFileIdentity::Of(path);
    // The identity comparison catches the same file under another spelling or through a hard link;
    // the path comparison covers files with no known identity.
    return std::any_of(files_.begin(), files_.end(), [&file](const TFileIdentity &source) {
        return source.SameFile(file);
    }) || paths_.count(ResolvedPath(path)) > 0;
}

bool ProbeSource(
    TConverter &converter, const std::string &source, std::string &error, TFileStreamInfo *info)
{
    // The callback gives `error` the probe's reason when reading fails, and fills `info` only on
    // success and only when it is given.
    return converter.InspectFile(
        source,
        [&](TCustomAVProbe &probe, bool read) {
            if (!read) {
                error = probe.LastError();
            } else if (info) {
                probe.GetFileStreamInfo(*info);
            }
        },
        true);
}

TAddResult AddConversionTask(TConverter &converter, TInputOptions &input, TOutputOptions &output,
    const std::function<std::string()> &nameOutput, const TBatchSources &sources,
    const std::string &outputFolder)
{
    TAddResult result;
    // The task must exist before nameOutput is called, as the header requires.
    const int task = converter.AddTask(input.FileName, &input);
    if (task < 0) {
        result.Failure = TAddFailure::AddTask;
        result.Error = converter.LastError();
        return result;
    }
    result.OutputName = nameOutput();
    output.FileName = result.OutputName;
    // Checked before any folder is made, so a refused name leaves nothing on disk.
    if (sources.Holds(result.OutputName)) {
        converter.RemoveTask(task);
        result.Failure = TAddFailure::SourceIsOutput;
        result.Error = result.OutputName + ": the output would be written over a source file";
        return result;
    }
    std::vector<std::string> made;
    // MakeOutputFolders writes its own reason into result.Error.
    if (!MakeOutputFolders(outputFolder, result.OutputName, made, result.Error)) {
        converter.RemoveTask(task);
        RemoveMadeFolders(made);
        result.Failure = TAddFailure::Output;
        return result;
    }
    // From here on, every failure takes back both the task and the folders, so the converter's
    // list and the disk are as they were before the add.
    if (!converter.SetOutputFile(task, result.OutputName, &output)) {
        converter.RemoveTask(task);
        RemoveMadeFolders(made);
        result.Failure = TAddFailure::Output;
        result.Error = converter.LastError();
        return result;
    }
    result.Task = task;
    // On success the caller owns the made folders and may remove them later with
    // RemoveMadeFolders.
    result.MadeFolders = std::move(made);
    return result;
}

TInputOptions MakeInputRecord(const std::string &sourceFile)
{
    TInputOptions input;
    input.FileName = sourceFile;
    // strcasecmp makes ".DAT" and ".Dat" match too.
    if (::strcasecmp(ExtensionOf(sourceFile).c_str(), ".dat") == 0) {
        input.FileFormat = "mpeg";
    }
    return input;
}

namespace {

// The first of name, "name(New_1)", ... that no task writes, that is no source and, unless
// overwrite, that is no file on disk.
std::string FirstFreeOutputName(const std::string &name, bool overwrite,
    const std::set<std::string> &taken, const TBatchSources &sources)
{
    // Overwriting replaces files of earlier runs, never another task's output or a source.
    return FirstFreeName(name, [&](const std::string &candidate) {
        // A candidate is free only if no other task writes it and no source has that name. A file
        // on disk also rules it out, unless overwrite is on.
        return !taken.count(candidate) && (overwrite || !Exists(candidate))
            && !sources.Holds(candidate);
    });
}

} // namespace

std::string ResolveOutputName(const std::string &name, bool overwrite,
    const std::set<std::string> &taken, const TBatchSources &sources)
{
    // Overwriting a source is refused by the add, not stepped around: the user asked for
    // that very name.
    return overwrite && sources.Holds(name) ? name
                                            : FirstFreeOutputName(name, overwrite, taken, sources);
}

std::string RebuildOutputName(const std::string &outputFolder, const std::string &storedName,
    bool overwrite, const std::set<std::string> &taken, const TBatchSources &sources)
{
    // With no '/', find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    std::string file = storedName.substr(storedName.find_last_of('/') + 1);
    const std::string separator = !outputFolder.empty() && outputFolder.back() == '/' ? "" : "/";
    if (const auto cut = file.find("(New_"); cut != std::string::npos) {
        const std::string extension = ExtensionOf(file);
        // Example: "clip(New_2).mp4" with extension ".mp4" has cut 4; 15 − 4 = 11 > 4, so the
        // result is "clip.mp4", which is then numbered afresh.
        const bool extensionAfterCut = file.size() - extension.size() > cut;
        file = file.substr(0, cut) + (extensionAfterCut ? extension : "");
        return FirstFreeOutputName(outputFolder + separator + file, overwrite, taken, sources);
    }
    // A plain name is reused as it is, over the file of an earlier run, unless another task
    // of this batch writes it.
    const std::string name = outputFolder + separator + file;
    // An existing file of that name does not matter here, whether or not overwrite is on; only a
    // name another task of the batch writes sends it through ResolveOutputName.
    return taken.count(name) ? ResolveOutputName(name, overwrite, taken, sources) : name;
}

std::string MultipleOutputName(
    const std::string &outputFolder, const std::string &sourceFile, const std::string &outputFile)
{
    std::string name = sourceFile.substr(sourceFile.find_last_of('/') + 1);
    const std::string sourceExtension = ExtensionOf(name);
    // Drops the source's extension as ExtensionOf finds it; a name without one stays whole.
    name.erase(name.size() - sourceExtension.size());
    return outputFolder + "/" + name + ExtensionOf(outputFile);
}

bool EncodesInTwoPasses(const std::string &videoCodec)
{
    // libx264 keeps its own statistics; FFmpeg's MPEG-family encoders write theirs through
    // the pass log.
    static const std::set<std::string> kTwoPass = {"libx264", "mpeg4", "libxvid", "mpeg1video",
        "mpeg2video", "msmpeg4", "msmpeg4v2", "wmv1", "wmv2", "flv", "h263", "h263p"};
    // An exact, case-sensitive match; an empty codec is never two-pass.
    return kTwoPass.count(videoCodec) > 0;
}

TOutputOptions MakeOutputRecord(
    const TConversionSettings &s, const std::string &outputName, bool singleFlow)
{
    // Most fields are copied only when the setting is non-empty or not its sentinel, so otherwise
    // the record keeps its own default.
    TOutputOptions o;
    o.FileName = outputName;
    if (!s.OutputFormat.empty()) {
        o.FileFormat = s.OutputFormat;
    }
    if (!s.AudioChannels.empty()) {
        // atoi gives 0 for text that is not a number.
        o.AudioChannels = std::atoi(s.AudioChannels.c_str());
    }
    if (!s.AudioSampleRate.empty() && s.AudioSampleRate != "AUTO") {
        o.AudioSampleRate = std::atoi(s.AudioSampleRate.c_str());
    }
    if (!s.FrameSize.empty()) {
        o.FrameSize = s.FrameSize;
    }
    if (!s.FrameRate.empty()) {
        o.FrameRate = s.FrameRate;
    }
    if (!s.Target.empty()) {
        // "vcd" maps to 1, "svcd" to 2, "dvd" to 3 and anything else to 0; an empty Target leaves
        // the record's default untouched.
        o.Target = s.Target == "vcd" ? 1 : s.Target == "svcd" ? 2 : s.Target == "dvd" ? 3 : 0;
    }
    // Always set, unlike the fields around it: "PAL" maps to 1, "NTSC" to 2 and anything else to
    // 0.
    o.TargetNorm = s.VideoNorm == "PAL" ? 1 : s.VideoNorm == "NTSC" ? 2 : 0;
    // "256" is the source level itself, so only other volumes are passed on.
    if (s.Volume != "256") {
        o.AudioVolume = std::atoi(s.Volume.c_str());
    }
    o.Loudness = s.Loudness;
    // A size to land: in two passes with every encoder that keeps statistics for a second.
    if (s.TargetSizeMb > 0) {
        // Example: 1.5 gives 1,500,000; other encoders get the target size in a single pass.
        o.TargetSize = static_cast<std::int64_t>(s.TargetSizeMb * 1e6);
        if (EncodesInTwoPasses(s.VideoCodec)) {
            o.Pass = 2;
        }
    }
    o.DisableVideo = s.AudioOnly;
    if (!s.AspectRatio.empty()) {
        o.FrameAspectRatio = s.AspectRatio;
    }
    if (s.VideoBitrate != -1000) {
        o.VideoBitrate = s.VideoBitrate;
    }
    // Both -1000 and -2000 leave the record's audio bit rate alone.
    if (s.AudioBitrate != -1000 && s.AudioBitrate != -2000) {
        o.AudioBitrate = s.AudioBitrate;
    }
    if (!s.VideoFilters.empty()) {
        o.VideoFilters = s.VideoFilters;
    }
    if (!s.VideoTag.empty()) {
        o.VideoTag = s.VideoTag;
    }
    if (!s.VideoCodec.empty()) {
        o.VideoCodec = s.VideoCodec;
        if (s.VideoCodec == "libx264") {
            o.VideoPreset = "libx264-default";
        }
        // This runs after the tag copy above, so for mpeg4 it overrides that copy. The tag
        // survives only for ".avi" with DX50 or XVID, and is cleared otherwise.
        if (s.VideoCodec == "mpeg4") {
            const bool avi = s.OutputExt == ".avi";
            if (avi && (s.VideoTag == "DX50" || s.VideoTag == "XVID")) {
                o.VideoTag = s.VideoTag;
            } else {
                o.VideoTag.clear();
            }
        }
    }
    if (!s.AudioCodec.empty() && s.AudioCodec != "AUTO") {
        o.AudioCodec = s.AudioCodec;
    }
    o.AudioTracks = s.AudioTracks;
    o.Subtitles = s.Subtitles;
    // Only single-file adds apply the clip: a range sets the recording length to ClipLength (ms) ×
    // 1000, and any other mode starts at 0.
    if (singleFlow) {
        if (s.ClipMode == cmRange) {
            o.RecordingTime = s.ClipLength * 1000;
        } else {
            o.StartTime = 0;
        }
    }
    return o;
}

} // namespace vm
