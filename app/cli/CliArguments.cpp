/*
 * Turns the command line into a TArguments with getopt_long. Each value is checked as it is read,
 * and the first bad one throws std::invalid_argument with a message meant for the user.
 * LongOptions builds the option table: options without a short letter get codes from 1000 up, and
 * the ten list picks get consecutive codes from kPickFirst. ApplyOption maps each code returned to
 * its field. Once every option and FILE is in, CheckCombination refuses the sets of options that
 * do not go together. UsageText returns the help text describing the same options.
 */
#include "cli/CliArguments.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace vm::cli {

namespace {

// Accepts only a whole integer in [low, high]. For "12x", stoi stops with used = 2, which differs
// from the size 3, so it is refused. Text that is not a number at all, or is out of int range,
// makes stoi throw; used is then set to 0 so it falls into the same refusal.
int ParseNumber(const std::string &text, const std::string &option, int low, int high)
{
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception &) {
        used = 0;
    }
    // An empty text makes stoi throw and leaves used = 0, which equals the size 0, so text.empty()
    // is the test that refuses it.
    if (used != text.size() || text.empty() || value < low || value > high) {
        throw std::invalid_argument("--" + option + " takes a number from " + std::to_string(low)
            + " to " + std::to_string(high) + ", not \"" + text + "\"");
    }
    return value;
}

} // namespace

std::string UsageText()
{
    return R"USAGE(usage: vidmarn-cli [options] FILE...
  -f, --format N        catalogue entry number (default 300)
  -o, --output DIR      output folder (default: the program's output folder setting)
  -j, --parallel N      files converted at the same time, 1 to 10 (default 1)
      --overwrite       overwrite an existing output instead of the "(New_n)" name
      --flat            put every output straight into the output folder; without it the
                        files found below a FILE that is a folder (or below a --recursive
                        --watch folder) go into the same subfolders of the output folder
      --json            print one JSON line per file as it ends ("source", "output",
                        "status": converted, failed or stopped, "error") and one for the
                        batch ("converted", "failed"), instead of the progress lines
      --video-codec X, --video-bitrate X, --size X, --rate X, --audio-codec X,
      --audio-bitrate X, --sample-rate X, --channels X, --aspect X, --volume X
                        choose an entry of that list of the options window for this
                        format, by its exact text or its 1-based position
      --hflip, --vflip, --negate
      --loudness -23|-16|-14   normalise the sound to that loudness (LUFS, EBU R128) in two
                        passes, true peak at most -1 dBTP
      --target-size MB  set the video bit rate so that each output is about MB megabytes
                        (10^6 bytes); refused with the smallest size that works
      --clip HH:MM:SS-HH:MM:SS   convert that range (one input file only)
      --audio-lang LIST the sound track in the first language of LIST that the source has
                        (e.g. chi,eng; zh, zho and chi are the same); none of them: the
                        track with the most channels (default: the interface language's)
      --all-audio       keep every sound track where the container holds several (MKV,
                        MP4, MOV, TS)
      --subtitles none|keep|burn[:LANG]   leave the subtitles out, keep them as subtitle
                        tracks where the container holds their kind, or draw the first
                        track (or the one in LANG) into the picture (default: keep where
                        the container holds them)
      --watch DIR       convert the media files of DIR as they arrive (once their copy has
                        ended), until interrupted; each unchanged file once, also across
                        restarts (a ledger beside the settings)
      --recursive       watch the subfolders of DIR too
      --settle SECONDS  a file is ready when unchanged this long (default 10)
      --once            convert what is ready in DIR, then exit
      --after keep|move:DIR|trash   what becomes of a watched source once converted
      --retry-failed FILE   convert again the sources that FILE (the --json lines of an
                        earlier run) reports failed
      --priority idle|lowest|lower|normal
      --list-formats    print the catalogue (number, name, extension)
      --list-options N  print the ten lists of entry N with the preselected entries marked
      --info FILE       print the media report of FILE and exit
      --log-level L     quiet, panic, fatal, error, warning, info, verbose, debug
                        (default: warning)
      --version         print the version and exit
  -h, --help
)USAGE";
}

namespace {

// The codes of the long options without a short form.
enum : int {
    // Starting at 1000, above every char value, keeps these codes apart from the short letters
    // getopt_long returns.
    kOverwrite = 1000,
    kFlat,
    kJson,
    kHFlip,
    kVFlip,
    kNegate,
    kLoudness,
    kTargetSize,
    kClip,
    kPriority,
    kListFormats,
    kListOptions,
    kInfo,
    kLogLevel,
    kVersion,
    kWatch,
    kRecursive,
    kSettle,
    kOnce,
    kAfter,
    kRetryFailed,
    kAudioLang,
    kAllAudio,
    kSubtitles,
    // Kept last, so the codes kPickFirst + i for i below kPickCount clash with no named option.
    kPickFirst // then one code per kPickNames entry
};

constexpr const char *kPickNames[] = {"video-codec", "video-bitrate", "size", "rate", "audio-codec",
    "audio-bitrate", "sample-rate", "channels", "aspect", "volume"};
constexpr int kPickCount = static_cast<int>(std::size(kPickNames));

// getopt_long's table, ended by its empty entry.
std::vector<option> LongOptions()
{
    std::vector<option> options = {
        {"format", required_argument, nullptr, 'f'},
        {"output", required_argument, nullptr, 'o'},
        {"parallel", required_argument, nullptr, 'j'},
        {"overwrite", no_argument, nullptr, kOverwrite},
        {"flat", no_argument, nullptr, kFlat},
        {"json", no_argument, nullptr, kJson},
        {"hflip", no_argument, nullptr, kHFlip},
        {"vflip", no_argument, nullptr, kVFlip},
        {"negate", no_argument, nullptr, kNegate},
        {"loudness", required_argument, nullptr, kLoudness},
        {"target-size", required_argument, nullptr, kTargetSize},
        {"clip", required_argument, nullptr, kClip},
        {"priority", required_argument, nullptr, kPriority},
        {"list-formats", no_argument, nullptr, kListFormats},
        {"list-options", required_argument, nullptr, kListOptions},
        {"info", required_argument, nullptr, kInfo},
        {"log-level", required_argument, nullptr, kLogLevel},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {"watch", required_argument, nullptr, kWatch},
        {"recursive", no_argument, nullptr, kRecursive},
        {"settle", required_argument, nullptr, kSettle},
        {"once", no_argument, nullptr, kOnce},
        {"after", required_argument, nullptr, kAfter},
        {"retry-failed", required_argument, nullptr, kRetryFailed},
        {"audio-lang", required_argument, nullptr, kAudioLang},
        {"all-audio", no_argument, nullptr, kAllAudio},
        {"subtitles", required_argument, nullptr, kSubtitles},
    };
    // The list pick at index i gets code kPickFirst + i, which ApplyOption maps back to
    // kPickNames[i]; "aspect", for example, is index 8.
    for (int i = 0; i < kPickCount; ++i) {
        options.push_back({kPickNames[i], required_argument, nullptr, kPickFirst + i});
    }
    // getopt_long stops reading the table at this all-zero entry.
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

int ParseLoudness(const std::string &value)
{
    // Only the three exact texts pass, so "-23.0" is refused and stoi below cannot throw.
    if (value != "-23" && value != "-16" && value != "-14") {
        throw std::invalid_argument("--loudness takes -23, -16 or -14, not \"" + value + "\"");
    }
    return std::stoi(value);
}

double ParseTargetSize(const std::string &value)
{
    char *end = nullptr;
    const double size = std::strtod(value.c_str(), &end);
    // *end != '\0' refuses trailing text such as "5MB". !(size > 0) refuses 0 and negatives, and
    // also NaN, because every comparison with NaN is false. So "nan" is refused and "0.5" is
    // accepted.
    if (value.empty() || *end != '\0' || !(size > 0) || size > 1e6) {
        throw std::invalid_argument(
            "--target-size takes a size in MB greater than 0, not \"" + value + "\"");
    }
    return size;
}

// "chi,eng": language tags (letters, a region after "-" or "_"), separated by ",".
std::string ParseAudioLanguages(const std::string &value)
{
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = value.find(',', begin);
        // With no further comma, end is npos and substr takes the rest of the text.
        const std::string tag = value.substr(begin, end - begin);
        // Each tag must start with a letter and hold only letters, '-' or '_'. "chi,eng" and
        // "zh_CN" pass; "chi,,eng" and "chi," are refused for an empty tag, and "-en" for its
        // leading sign.
        const bool letters = !tag.empty() && std::isalpha(static_cast<unsigned char>(tag[0]))
            && std::all_of(tag.begin(), tag.end(),
                [](unsigned char c) { return std::isalpha(c) || c == '-' || c == '_'; });
        if (!letters) {
            throw std::invalid_argument(
                "--audio-lang takes languages separated by \",\" (e.g. chi,eng), not \"" + value
                + "\"");
        }
        if (end == std::string::npos) {
            // Once every tag has passed, the text is returned unchanged, commas included.
            return value;
        }
        begin = end + 1;
    }
}

// none, keep, burn or burn:LANGUAGES.
std::string ParseSubtitleChoice(const std::string &value)
{
    if (value == "none" || value == "keep" || value == "burn") {
        return value;
    }
    // The languages after "burn:" follow the same rule as --audio-lang. Its message is swallowed
    // so that the error names --subtitles instead.
    if (value.rfind("burn:", 0) == 0) {
        try {
            ParseAudioLanguages(value.substr(5));
            return value;
        } catch (const std::invalid_argument &) {
        }
    }
    throw std::invalid_argument(
        "--subtitles takes none, keep, burn or burn:LANGUAGES, not \"" + value + "\"");
}

// What getopt_long refused ('?'), named as the user wrote it.
std::string RefusedOptionText(const std::string &given)
{
    // With opterr off, getopt_long puts an unknown short letter in optopt, and a value from 1 to
    // 255 is taken as such a letter.
    if (::optopt > 0 && ::optopt < 256) {
        return std::string("unknown option -") + static_cast<char>(::optopt);
    }
    // Any "=value" part is dropped from the name, so "--flatt=1" is reported as "--flatt".
    const std::string name = given.substr(0, given.find('='));
    // Any other nonzero optopt is taken as the code of a long option that was given a value it
    // does not take.
    if (::optopt != 0) {
        return "option " + name + " takes no value";
    }
    // Counts the table names that start with what was typed after "--". "--list" matches both
    // list-formats and list-options and is called ambiguous, while "--lis" followed by a typo
    // matches none and is called unknown. name.size() > 2 keeps a bare "--" from matching
    // everything.
    int matches = 0;
    for (const option &known : LongOptions()) {
        matches += known.name && name.size() > 2
            && std::string(known.name).rfind(name.substr(2), 0) == 0;
    }
    return (matches > 1 ? "ambiguous option " : "unknown option ") + name;
}

// Stores one option getopt_long returned; `given` is how it was written, for the errors.
void ApplyOption(TArguments &arguments, int code, const std::string &value, const char *given)
{
    switch (code) {
    case 'f':
        arguments.Format = ParseNumber(value, "format", 0, 1000000);
        break;
    case 'o':
        arguments.OutputFolder = value;
        break;
    case 'j':
        arguments.Parallel = ParseNumber(value, "parallel", 1, 10);
        break;
    case kOverwrite:
        arguments.Overwrite = true;
        break;
    case kFlat:
        arguments.Flat = true;
        break;
    case kJson:
        arguments.Json = true;
        break;
    case kHFlip:
        arguments.HFlip = true;
        break;
    case kVFlip:
        arguments.VFlip = true;
        break;
    case kNegate:
        arguments.Negate = true;
        break;
    case kLoudness:
        arguments.Loudness = ParseLoudness(value);
        break;
    case kTargetSize:
        arguments.TargetSizeMb = ParseTargetSize(value);
        break;
    case kClip:
        // Only an empty value is refused here; the HH:MM:SS-HH:MM:SS form itself is not checked in
        // this file.
        if (value.empty()) {
            throw std::invalid_argument("--clip takes HH:MM:SS-HH:MM:SS, not \"\"");
        }
        arguments.Clip = value;
        break;
    case kPriority:
        if (value != "idle" && value != "lowest" && value != "lower" && value != "normal") {
            throw std::invalid_argument("--priority takes idle, lowest, lower or normal");
        }
        arguments.Priority = value;
        break;
    case kListFormats:
        arguments.ListFormats = true;
        break;
    case kListOptions:
        arguments.ListOptions = ParseNumber(value, "list-options", 0, 1000000);
        break;
    case kInfo:
        arguments.Info = value;
        break;
    case kLogLevel:
        arguments.LogLevel = value;
        break;
    case kVersion:
        arguments.Version = true;
        break;
    case 'h':
        arguments.Help = true;
        break;
    case kWatch:
        if (value.empty()) {
            throw std::invalid_argument("--watch takes a folder");
        }
        arguments.Watch = value;
        break;
    case kRetryFailed:
        arguments.RetryFailed = value;
        break;
    case kAudioLang:
        arguments.AudioTracks = ParseAudioLanguages(value);
        break;
    case kAllAudio:
        // --all-audio and --audio-lang write the same field, so whichever of them comes later on
        // the command line wins.
        arguments.AudioTracks = "all";
        break;
    case kSubtitles:
        arguments.Subtitles = ParseSubtitleChoice(value);
        break;
    case kRecursive:
        arguments.Recursive = true;
        break;
    case kSettle:
        arguments.SettleSeconds = ParseNumber(value, "settle", 0, 86400);
        break;
    case kOnce:
        arguments.Once = true;
        break;
    case kAfter:
        // The same rule as ParseAfterConvert: "move:" must be followed by a folder, so "move:"
        // alone is refused.
        if (value != "keep" && value != "trash"
            && (value.rfind("move:", 0) != 0 || value.size() == 5)) {
            throw std::invalid_argument(
                "--after takes keep, move:DIR or trash, not \"" + value + "\"");
        }
        arguments.After = value;
        break;
    // getopt_long returns ':' for a missing value because the short-option string starts with ':'.
    case ':':
        throw std::invalid_argument(std::string("option ") + given + " needs a value");
    case '?':
        throw std::invalid_argument(RefusedOptionText(given));
    default:
        // A list pick keeps its text under the option's name: "--size 2" gives Picks["size"] =
        // "2", and a later pick of the same list replaces an earlier one.
        if (code >= kPickFirst && code < kPickFirst + kPickCount) {
            arguments.Picks[kPickNames[code - kPickFirst]] = value;
        }
        break;
    }
}

// The combinations the command line refuses.
void CheckCombination(const TArguments &arguments)
{
    // ListOptions counts only when nonzero, so "--list-options 0" with no FILE ends in "no input
    // file given".
    const bool listing = arguments.ListFormats || arguments.ListOptions || !arguments.Info.empty();
    const bool watching = !arguments.Watch.empty();
    // --help, --version, a listing, --watch and --retry-failed each stand without a FILE.
    if (!arguments.Help && !arguments.Version && !listing && !watching
        && arguments.RetryFailed.empty() && arguments.Files.empty()) {
        throw std::invalid_argument("no input file given");
    }
    if (watching && !arguments.Files.empty()) {
        throw std::invalid_argument("--watch converts the files of its folder: no FILE is given");
    }
    // Any --after other than "keep" counts as given, so "--after keep" is accepted without
    // --watch.
    if (!watching && (arguments.Recursive || arguments.Once || arguments.After != "keep")) {
        throw std::invalid_argument("--recursive, --once and --after go with --watch");
    }
    // With --watch there is no single input file, so --clip is refused with the same message as
    // for several files.
    if (watching && !arguments.Clip.empty()) {
        throw std::invalid_argument("--clip converts one input file only");
    }
    if (!arguments.Clip.empty() && arguments.Files.size() > 1) {
        throw std::invalid_argument("--clip converts one input file only");
    }
}

} // namespace

TArguments ParseArguments(int argc, char **argv)
{
    const std::vector<option> options = LongOptions();
    // Resetting optind to 1 lets the parse start at the first argument even when getopt has run
    // before in this process. opterr = 0 stops getopt_long from printing its own messages, so
    // errors reach the user only through the exceptions.
    TArguments arguments;
    ::optind = 1;
    ::opterr = 0;
    int code;
    // The leading ':' makes a missing value come back as ':' rather than '?'. -h is the only short
    // option without a value. getopt_long moves the FILE arguments behind the options, so they may
    // be written among them.
    while ((code = ::getopt_long(argc, argv, ":f:o:j:h", options.data(), nullptr)) != -1) {
        // argv[optind - 1] is the word just consumed. It is used only in messages, and for a
        // missing value or a refused long option it is the option as written.
        ApplyOption(arguments, code, ::optarg ? ::optarg : "", argv[::optind - 1]);
    }
    // Everything from optind on is a FILE, in the order given.
    for (int i = ::optind; i < argc; ++i) {
        arguments.Files.emplace_back(argv[i]);
    }
    // Combinations are checked only after the FILEs are known, because several rules depend on how
    // many there are.
    CheckCombination(arguments);
    return arguments;
}

} // namespace vm::cli
