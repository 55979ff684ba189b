// The command line of vidmarn-cli.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vm::cli {

struct TArguments
{
    int Format = 300;
    std::string OutputFolder; // empty: the program's setting
    int Parallel = 1;
    bool Overwrite = false;
    // Every output straight into the output folder, also of files found below a given or
    // watched folder (which otherwise go into the same subfolders of it).
    bool Flat = false;
    bool Json = false; // one JSON line per file and one for the batch, instead of the progress
    // Picks in the options window's lists, by list name ("video-codec" ...): text or position.
    std::map<std::string, std::string> Picks;
    bool HFlip = false, VFlip = false, Negate = false;
    int Loudness = 0; // LUFS the sound is normalised to; 0: as it is
    double TargetSizeMb = 0; // the output size the video bit rate is set for; 0: none
    std::string Clip; // "HH:MM:SS-HH:MM:SS"
    // The output record's AudioTracks ("" automatic, "all", languages) and Subtitles ("" automatic,
    // "none", "keep", "burn", "burn:LANGUAGES").
    std::string AudioTracks;
    std::string Subtitles;
    std::string Priority = "normal";
    bool ListFormats = false;
    std::optional<int> ListOptions;
    std::string Info;
    std::string LogLevel = "warning";
    bool Help = false;
    bool Version = false;
    std::vector<std::string> Files;
    // --watch: the folder converted as files arrive, instead of Files.
    std::string Watch;
    bool Recursive = false; // subfolders of the watched folder too
    int SettleSeconds = 10; // unchanged this long before a file is converted
    bool Once = false; // convert what is ready, then end
    std::string After = "keep"; // a converted source: "keep", "move:DIR" or "trash"
    // --retry-failed: the --json lines of an earlier run, whose failed sources are converted.
    std::string RetryFailed;
};

// Parses argv; throws std::invalid_argument with the message for a usage error.
TArguments ParseArguments(int argc, char **argv);

// The --help text.
std::string UsageText();

} // namespace vm::cli
