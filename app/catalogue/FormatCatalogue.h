// The catalogue of target presets: 73 entries on four tabs, each known by its FormatIndex.
#pragma once

#include <string>
#include <vector>

namespace vm {

struct TCatalogueEntry
{
    int FormatIndex;
    const char *Name; // caption under the icon
    const char *Extension; // of the output file
    const char *Label; // OutputExt: the extension, ".psp.mp4" or ".ipod.mp4"
    const char *Container; // forced container ("mov") or ""
    const char *Target; // disc target ("dvd", "svcd", "vcd") or ""
    bool AudioOnly;
};

struct TCatalogueTab
{
    const char *Caption;
    const char *ListName; // object name of the tab's list
    int Base;
};

// The tabs in display order.
const std::vector<TCatalogueTab> &CatalogueTabs();
// Every entry, tab by tab in display order.
const std::vector<TCatalogueEntry> &CatalogueEntries();
// The entries of one tab, in list order.
std::vector<const TCatalogueEntry *> EntriesOfTab(int base);
// The entry of a FormatIndex, null for a number that names none.
const TCatalogueEntry *FindCatalogueEntry(int formatIndex);

// folder + "/" + the source's file name with its extension replaced by `extension` (appended
// when the name has none).
std::string OutputFileFor(
    const std::string &sourceFile, const std::string &outputFolder, const std::string &extension);

} // namespace vm
