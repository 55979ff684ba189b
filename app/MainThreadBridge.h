// Connects the library's RunInMainThread queue to the Qt event loop of the main thread.
#pragma once

namespace vm {

// Main thread, once the QApplication exists: marks this thread as the main thread and installs
// a waker that makes the event loop run queued calls.
void InstallMainThreadBridge();

// Main thread, after the event loop has ended: runs what is left and closes the queue.
void RemoveMainThreadBridge();

} // namespace vm
