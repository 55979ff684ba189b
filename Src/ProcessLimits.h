// Limits of the process that a converter of many files raises at start-up.
#pragma once

namespace vm {

// Raises the soft limit of open files to the hard limit (a batch holds several files open per
// running task, the player and the probe more); returns the soft limit now in force, or -1
// when it cannot be read.
long RaiseOpenFileLimit();

// Holds the C library's allocation arenas to two. Every task runs on a thread of its own, and
// by default each new thread may get a new arena: over a batch of hundreds of tasks their
// freed but kept memory grew the peak by a fifth. Call before any worker starts.
void LimitAllocationArenas();

} // namespace vm
