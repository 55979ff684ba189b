/*
 * Stores the conversion queue as text and reads it back: each task is a "[Task]" line followed by
 * name=value lines. A name-keyed table pairs each stored field with a getter that renders it as
 * text and a setter that parses it back. The fields are the task's own, those of its input and
 * output options, and those of the output's stream info, built from member pointers. SaveQueue
 * writes only the fields whose text differs from a default task, escaping backslashes and line
 * breaks, and writes the file atomically under a TStateFileLock. LoadQueue starts each task from a
 * default one and applies the lines it recognises, skipping the rest.
 */
#include "catalogue/SavedQueue.h"

#include "catalogue/SettingsFile.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace vm {

namespace {

// LoadQueue compares whole lines with this exactly. A line with extra spaces is treated as an
// ordinary line, and having no '=' it is skipped.
constexpr char kTaskSection[] = "[Task]";

// Text of a value and back; false when the text does not parse (the field keeps its value).
std::string ValueText(const std::string &value)
{
    return value;
}
std::string ValueText(bool value)
{
    // Writes only "1" or "0", the two texts the bool ParseValue accepts.
    return value ? "1" : "0";
}
// Numbers go through std::to_chars, which ignores the locale. A failed conversion yields empty
// text, which the numeric ParseValue rejects on load, leaving the field at its default.
template<typename T> std::string ValueText(T value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

// A string field accepts any text and never fails.
bool ParseValue(const std::string &text, std::string &value)
{
    value = text;
    return true;
}
bool ParseValue(const std::string &text, bool &value)
{
    // Any other text, such as "true" or " 1", is refused and the field keeps its value.
    if (text != "0" && text != "1") {
        return false;
    }
    value = text == "1";
    return true;
}
template<typename T> bool ParseValue(const std::string &text, T &value)
{
    // Parses into a temporary so that a rejected text leaves the field unchanged.
    T parsed {};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The whole text must be consumed, so "12x" is rejected even though from_chars read 12. A
    // number out of T's range fails with result_out_of_range.
    if (error != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    value = parsed;
    return true;
}

// A subfolder below the output folder: relative, and never climbing out of it.
bool ParseSubfolder(const std::string &text, std::string &value)
{
    // Walks the path's components, so "a/../../b" is refused at its first ".." even though it
    // starts relative.
    const std::filesystem::path path(text);
    for (const auto &part : path) {
        if (part == "..") {
            return false;
        }
    }
    if (path.is_absolute()) {
        return false;
    }
    value = text;
    return true;
}

// One stored field of a queued task: its name in the file, its text, and how the text is put
// back.
struct TQueueField
{
    // Get renders a task's field as text. Set parses text into the field and returns false on
    // rejection, a result LoadQueue does not use.
    std::function<std::string(const TQueuedTask &)> Get;
    std::function<bool(TQueuedTask &, const std::string &)> Set;
};

// Captures the member pointer by value. Its type T selects the ValueText and ParseValue overloads,
// so a string, bool or numeric member needs no code of its own.
template<typename T> TQueueField InputField(T TInputOptions::*member)
{
    return {[member](const TQueuedTask &t) { return ValueText(t.Input.*member); },
        [member](TQueuedTask &t, const std::string &s) { return ParseValue(s, t.Input.*member); }};
}
template<typename T> TQueueField OutputField(T TOutputOptions::*member)
{
    return {[member](const TQueuedTask &t) { return ValueText(t.Output.*member); },
        [member](TQueuedTask &t, const std::string &s) { return ParseValue(s, t.Output.*member); }};
}
// Works like OutputField but reaches one level deeper, through Output.Info.
template<typename T> TQueueField InfoField(T TStreamInfo::*member)
{
    return {[member](const TQueuedTask &t) { return ValueText(t.Output.Info.*member); },
        [member](
            TQueuedTask &t, const std::string &s) { return ParseValue(s, t.Output.Info.*member); }};
}

// Every field of the two records, in the order they are written.
const std::map<std::string, TQueueField> &QueueFields()
{
    using I = TInputOptions;
    using O = TOutputOptions;
    using S = TStreamInfo;
    // Built on the first call and shared after that. std::map keeps the entries sorted by name, so
    // SaveQueue writes Done, then the Input fields, then the Output fields, then Subfolder.
    // LoadQueue looks each name up and does not depend on that order.
    static const std::map<std::string, TQueueField> fields {
        {"Done",
            {[](const TQueuedTask &t) { return ValueText(t.Done); },
                [](TQueuedTask &t, const std::string &s) { return ParseValue(s, t.Done); }}},
        {"Subfolder",
            {[](const TQueuedTask &t) { return t.Subfolder; },
                [](TQueuedTask &t, const std::string &s) {
                    // Only loading validates the subfolder; SaveQueue writes Subfolder exactly as
                    // it holds it.
                    return ParseSubfolder(s, t.Subfolder);
                }}},
        {"Input.FileName", InputField(&I::FileName)},
        {"Input.FileFormat", InputField(&I::FileFormat)},
        {"Input.StartTime", InputField(&I::StartTime)},
        {"Input.ProgramId", InputField(&I::ProgramId)},
        {"Input.ExtraOptions", InputField(&I::ExtraOptions)},
        {"Output.FileName", OutputField(&O::FileName)},
        {"Output.FileFormat", OutputField(&O::FileFormat)},
        {"Output.PacketSize", OutputField(&O::PacketSize)},
        {"Output.MuxRate", OutputField(&O::MuxRate)},
        {"Output.MuxDelay", OutputField(&O::MuxDelay)},
        {"Output.MuxPreload", OutputField(&O::MuxPreload)},
        {"Output.AudioCodec", OutputField(&O::AudioCodec)},
        {"Output.AudioPreset", OutputField(&O::AudioPreset)},
        {"Output.DisableAudio", OutputField(&O::DisableAudio)},
        {"Output.AudioVolume", OutputField(&O::AudioVolume)},
        {"Output.Loudness", OutputField(&O::Loudness)},
        {"Output.Pass", OutputField(&O::Pass)},
        {"Output.TargetSize", OutputField(&O::TargetSize)},
        {"Output.AudioChannels", OutputField(&O::AudioChannels)},
        {"Output.AudioSampleRate", OutputField(&O::AudioSampleRate)},
        {"Output.AudioBitrate", OutputField(&O::AudioBitrate)},
        {"Output.AudioBitrateTolerance", OutputField(&O::AudioBitrateTolerance)},
        {"Output.AudioLanguage", OutputField(&O::AudioLanguage)},
        {"Output.AudioSyncMethod", OutputField(&O::AudioSyncMethod)},
        {"Output.AudioTag", OutputField(&O::AudioTag)},
        {"Output.AudioTracks", OutputField(&O::AudioTracks)},
        {"Output.VideoCodec", OutputField(&O::VideoCodec)},
        {"Output.VideoPreset", OutputField(&O::VideoPreset)},
        {"Output.DisableVideo", OutputField(&O::DisableVideo)},
        {"Output.FrameRate", OutputField(&O::FrameRate)},
        {"Output.FrameSize", OutputField(&O::FrameSize)},
        {"Output.FrameAspectRatio", OutputField(&O::FrameAspectRatio)},
        {"Output.CropTop", OutputField(&O::CropTop)},
        {"Output.CropBottom", OutputField(&O::CropBottom)},
        {"Output.CropLeft", OutputField(&O::CropLeft)},
        {"Output.CropRight", OutputField(&O::CropRight)},
        {"Output.GopSize", OutputField(&O::GopSize)},
        {"Output.VideoBitrate", OutputField(&O::VideoBitrate)},
        {"Output.VideoMaxRate", OutputField(&O::VideoMaxRate)},
        {"Output.VideoMinRate", OutputField(&O::VideoMinRate)},
        {"Output.VideoBitrateTolerance", OutputField(&O::VideoBitrateTolerance)},
        {"Output.VideoBufSize", OutputField(&O::VideoBufSize)},
        {"Output.VideoSyncMethod", OutputField(&O::VideoSyncMethod)},
        {"Output.VideoTag", OutputField(&O::VideoTag)},
        {"Output.VideoFilters", OutputField(&O::VideoFilters)},
        {"Output.VideoLanguage", OutputField(&O::VideoLanguage)},
        {"Output.SubtitleCodec", OutputField(&O::SubtitleCodec)},
        {"Output.SubtitlePreset", OutputField(&O::SubtitlePreset)},
        {"Output.DisableSubtitle", OutputField(&O::DisableSubtitle)},
        {"Output.SubtitleLanguage", OutputField(&O::SubtitleLanguage)},
        {"Output.Subtitles", OutputField(&O::Subtitles)},
        {"Output.InputSync", OutputField(&O::InputSync)},
        {"Output.CopyTs", OutputField(&O::CopyTs)},
        {"Output.StartTime", OutputField(&O::StartTime)},
        {"Output.RecordingTime", OutputField(&O::RecordingTime)},
        {"Output.Info.TimeStamp", InfoField(&S::TimeStamp)},
        {"Output.Info.Year", InfoField(&S::Year)},
        {"Output.Info.Track", InfoField(&S::Track)},
        {"Output.Info.Title", InfoField(&S::Title)},
        {"Output.Info.Author", InfoField(&S::Author)},
        {"Output.Info.Copyright", InfoField(&S::Copyright)},
        {"Output.Info.Comment", InfoField(&S::Comment)},
        {"Output.Info.Album", InfoField(&S::Album)},
        {"Output.Info.Genre", InfoField(&S::Genre)},
        {"Output.Target", OutputField(&O::Target)},
        {"Output.TargetNorm", OutputField(&O::TargetNorm)},
        {"Output.DefaultNorm", OutputField(&O::DefaultNorm)},
        {"Output.CustomHook", OutputField(&O::CustomHook)},
        {"Output.Join", OutputField(&O::Join)},
        {"Output.ExtraOptions", OutputField(&O::ExtraOptions)},
    };
    return fields;
}

// Doubles each backslash so that Unescape can tell a literal backslash followed by n from an
// escaped newline. Newlines and carriage returns are escaped because each field must fit on one
// line. '=' needs no escape, since LoadQueue splits at the first one and no field name contains
// it.
std::string Escape(const std::string &text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Reverses Escape: a backslash followed by n becomes a newline, one followed by r becomes a
// carriage return, and two backslashes become one. Any other escaped character is kept without its
// backslash. A lone backslash at the end is kept as it is.
std::string Unescape(const std::string &text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        const char next = text[++i];
        plain += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return plain;
}

} // namespace

// Places queue.ini beside the settings file. For example, "conf/settings.ini" gives
// "conf/queue.ini". A bare "settings.ini" has no parent, so the result is "queue.ini", relative to
// the working directory.
std::string QueueFilePath(const std::string &settingsPath)
{
    const std::filesystem::path folder = std::filesystem::path(settingsPath).parent_path();
    return (folder.empty() ? std::filesystem::path("queue.ini") : folder / "queue.ini").string();
}

bool SaveQueue(const std::string &path, const std::vector<TQueuedTask> &tasks)
{
    // A default task whose field texts serve as the baseline. A field whose text equals the
    // baseline is omitted, and LoadQueue restores it by starting each task from a default one.
    const TQueuedTask fresh;
    std::string text;
    for (const TQueuedTask &task : tasks) {
        // A task with only default fields still gets its section line, so it survives a round trip
        // as a default task.
        text += std::string(kTaskSection) + "\n";
        for (const auto &[name, field] : QueueFields()) {
            const std::string value = field.Get(task);
            if (value != field.Get(fresh)) {
                text += name + "=" + Escape(value) + "\n";
            }
        }
    }
    // The lock lives until the function returns, so it covers the write. An empty task list writes
    // an empty file.
    const TStateFileLock lock(path);
    return WriteFileAtomically(path, text);
}

std::vector<TQueuedTask> LoadQueue(const std::string &path)
{
    std::vector<TQueuedTask> tasks;
    // A missing or unreadable file makes the first getline fail, which gives an empty queue.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line == kTaskSection) {
            tasks.emplace_back();
            continue;
        }
        const std::size_t equals = line.find('=');
        // Lines before the first section and lines without '=' are skipped.
        if (tasks.empty() || equals == std::string::npos) {
            continue;
        }
        // Names not in the table are ignored. The value is everything after the first '=', so it
        // may itself contain '='. A repeated name overwrites the earlier value. A value rejected
        // by Set leaves the field at its default or at the last accepted value.
        const auto field = QueueFields().find(line.substr(0, equals));
        if (field != QueueFields().end()) {
            field->second.Set(tasks.back(), Unescape(line.substr(equals + 1)));
        }
    }
    return tasks;
}

} // namespace vm
