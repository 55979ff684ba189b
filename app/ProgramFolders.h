// Where the program finds its own files at run time.
#pragma once

#include <QString>

namespace vm {

// The folder of the running executable.
QString ProgramFolder();
// The folder of the program's own files (skins, help, sounds): beside the executable in a
// build tree, share/vidmarn of the installation prefix once installed.
QString DataFolder();
// The FFmpeg library folder "LibAV" beside the executable (searched before the system's).
QString LibraryFolder();

// The settings file every window reads: "system.ini" as placed by SettingsFilePath, unless a
// test has pointed the program at another file.
QString SettingsPath();
// Points every window at another settings file (empty: the program's own again). Main thread.
void SetSettingsPath(const QString &path);

} // namespace vm
