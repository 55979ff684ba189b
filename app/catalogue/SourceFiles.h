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

// Files (pipes and devices too) stay as given; folders give their supported files, subfolders
// included, sorted by name; paths that do not exist go to `missing`.
std::vector<std::string> ExpandSourcePaths(
    const std::vector<std::string> &paths, std::vector<std::string> &missing);

} // namespace vm
