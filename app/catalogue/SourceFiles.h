// The files a folder offers to an add: the media types the open dialogs show, found in the
// folder and its subfolders. Shared by the windows' adds and vidmarn-cli.
#pragma once

#include <string>
#include <vector>

namespace vm {

// The patterns of the open dialogs' "所有支持的文件类型", e.g. "*.AVI *.ASF …".
extern const char kSupportedPatterns[];

// True for a name whose extension is one of kSupportedPatterns (regardless of case).
bool IsSupportedSource(const std::string &fileName);

// A source an add found, and where it lies below the folder that was added.
struct TSourceFile
{
    std::string Path; // absolute
    // The folder of Path relative to the added folder ("a/b" for <added>/a/b/x.m4a); empty for
    // a file given as a file or lying in the added folder itself. Never "..", never absolute.
    std::string Subfolder;
};

// Files (pipes and devices too) stay as given; folders give their supported files, subfolders
// included, sorted by name, each with its subfolder; paths that do not exist go to `missing`.
std::vector<TSourceFile> ExpandSourceTree(
    const std::vector<std::string> &paths, std::vector<std::string> &missing);

// The folder of `file` relative to `root`, for a file below it; empty for a file in root
// itself or outside it. Both are taken lexically (absolute, normalised).
std::string SubfolderBelow(const std::string &root, const std::string &file);

} // namespace vm
