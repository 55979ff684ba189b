// Where the program finds its own files at run time.
#pragma once

#include <QString>

namespace vm {

// The folder of the running executable.
QString ProgramFolder();
// The FFmpeg library folder "LibAV" beside the executable (searched before the system's).
QString LibraryFolder();

} // namespace vm
