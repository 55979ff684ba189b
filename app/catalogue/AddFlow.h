// The steps of adding a file that do not need a window: the probe of the source, the task
// with its output (taken back when the output cannot be set), the task's option records from
// the conversion settings, and the output name with the "(New_n)" rule. The one add path of
// the main window's adds, its batch start and the command line.
#pragma once

#include "Converter.h"
#include "OptionRecords.h"
#include "catalogue/ConversionSettings.h"
#include "catalogue/Language.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vm {

// The texts of a failed add; the reason (and, where shown, the file) follows them.
inline constexpr char kUnreadableSourceText[]
    = QT_TRANSLATE_NOOP("Catalogue", "无法识别的音频或视频文件！");
inline constexpr char kProbeFailedText[] = QT_TRANSLATE_NOOP("Catalogue", "***文件打开失败 ");
inline constexpr char kAddTaskFailedText[] = QT_TRANSLATE_NOOP("Catalogue", "***打开文件失败: ");
inline constexpr char kOutputFailedText[] = QT_TRANSLATE_NOOP("Catalogue", "***不能进行正常转换: ");
// A kept task whose source is no longer there.
inline constexpr char kMissingSourceText[] = QT_TRANSLATE_NOOP("Catalogue", "***源文件已不存在: ");
// An output that would be written over a file the batch reads.
inline constexpr char kSourceIsOutputText[]
    = QT_TRANSLATE_NOOP("Catalogue", "***输出文件就是要转换的源文件: ");
// A pipe or device given to the window, whose tasks are opened again at the batch start.
inline constexpr char kStreamSourceText[]
    = QT_TRANSLATE_NOOP("Catalogue", "不能把管道或设备加入任务列表：");
// A source path that does not exist.
inline constexpr char kMissingFileText[] = QT_TRANSLATE_NOOP("Catalogue", "文件不存在：");

// The files a batch reads. An output may never be one of them, whatever the overwrite
// choice: a source is compared by what it is on disk (device and inode, links followed) and
// by its path.
class TBatchSources
{
public:
    void Add(const std::string &source);
    bool Holds(const std::string &path) const;

private:
    std::vector<TFileIdentity> files_;
    std::set<std::string> paths_; // absolute, links in the folders resolved
};

// Reads the source with the converter's probe; `info`, when given, gets what the source holds.
// The file stays open for the AddConversionTask that follows, which takes it instead of reading
// it again. False with the probe's reason in `error`.
bool ProbeSource(TConverter &converter, const std::string &source, std::string &error,
    TFileStreamInfo *info = nullptr);

enum class TAddFailure {
    None,
    AddTask, // the source cannot be opened as a task (kAddTaskFailedText)
    Output, // the output cannot be set (kOutputFailedText); the task was removed again
    SourceIsOutput // the output is a file the batch reads (kSourceIsOutputText); removed again
};

struct TAddResult
{
    int Task = -1; // the new task's index, or −1
    std::string OutputName;
    TAddFailure Failure = TAddFailure::None;
    std::string Error; // the converter's reason of a failure
    // The folders the add made for its output, outermost first (see AddConversionTask).
    std::vector<std::string> MadeFolders;
};

// Adds the task of input.FileName, names its output with nameOutput (called once the task
// exists), puts the name into output.FileName and sets the output; a task whose output cannot
// be set, or is one of `sources`, is removed again. The records keep what the converter made
// of them. The output's folder is made when it is missing below `outputFolder` (which itself
// must exist); a failed add removes the folders it made again, a successful one lists them.
TAddResult AddConversionTask(TConverter &converter, TInputOptions &input, TOutputOptions &output,
    const std::function<std::string()> &nameOutput, const TBatchSources &sources,
    const std::string &outputFolder = {});

// Removes the folders an add made, innermost first, as long as each is empty.
void RemoveMadeFolders(const std::vector<std::string> &made);

// The folder of an output whose source was found in `subfolder` below an added folder: that
// subfolder of outputFolder, or outputFolder itself for an empty one.
std::string TreeFolder(const std::string &outputFolder, const std::string &subfolder);

// A fresh input record for a source; a ".dat" file (any case) is read as "mpeg".
TInputOptions MakeInputRecord(const std::string &sourceFile);

// The name itself, or the first "name(New_n).ext" (n = 1, 2, ...) that is not among `taken`
// (the outputs of the other listed tasks), not a source and, unless overwrite, not a file on
// disk. With overwrite, a name that is itself one of `sources` is returned as it is, for the
// add to refuse.
std::string ResolveOutputName(const std::string &name, bool overwrite,
    const std::set<std::string> &taken = {}, const TBatchSources &sources = {});

// The output name of a stored task at a batch start: its file name in outputFolder (the
// task's TreeFolder when it keeps its source's subfolder). A name with "(New_" in its file
// name is cut there (the extension kept) and numbered again as above (stepping around
// sources); a plain name is kept unless it is among `taken`.
std::string RebuildOutputName(const std::string &outputFolder, const std::string &storedName,
    bool overwrite, const std::set<std::string> &taken, const TBatchSources &sources = {});

// Multiple-file adds: folder (the TreeFolder of the source) + "/" + the source's name with the
// extension of outputFile.
std::string MultipleOutputName(
    const std::string &outputFolder, const std::string &sourceFile, const std::string &outputFile);

// Encoders that can land a target size in two passes.
bool EncodesInTwoPasses(const std::string &videoCodec);

// The output record of an add: the settings mapped onto the record's fields, with the encoder
// rule and, for a single-file add, the clip rule.
TOutputOptions MakeOutputRecord(
    const TConversionSettings &settings, const std::string &outputName, bool singleFlow);

} // namespace vm
