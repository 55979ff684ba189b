// Limits of the process that a converter of many files raises at start-up.
#pragma once

namespace vm {

// Raises the soft limit of open files to the hard limit (a batch holds several files open per
// running task, the player and the probe more); returns the soft limit now in force, or -1
// when it cannot be read.
long RaiseOpenFileLimit();

} // namespace vm
