/*
 * Fails a test program that is exiting while other threads of its own are still alive.
 * CheckThreadsEndedAtExit registers FailOnThreadsLeft with atexit; at exit it lists the process's
 * other threads through /proc/self/task every 10 ms for up to one second. If any are left, it
 * prints each one's id and name to stderr and ends the program with exit code 1.
 */
#include "WindowTestMain.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vm::test {
namespace {

// The program's threads other than the calling one, by id and name.
std::vector<std::string> OtherThreads()
{
    std::vector<std::string> threads;
    // gettid gives the kernel id of the calling thread, which is the name of its entry under
    // /proc/self/task, so the caller is left out.
    const std::string self = std::to_string(gettid());
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        // An unreadable task folder yields one placeholder entry, so the check reports it and
        // fails rather than passing.
        return {"(cannot read /proc/self/task)"};
    }
    while (const dirent *entry = readdir(tasks)) {
        const std::string id = entry->d_name;
        if (id == "." || id == ".." || id == self) {
            continue;
        }
        std::string name;
        std::ifstream comm("/proc/self/task/" + id + "/comm");
        std::getline(comm, name);
        threads.push_back(id + " " + name);
    }
    closedir(tasks);
    return threads;
}

void FailOnThreadsLeft()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::vector<std::string> others = OtherThreads();
    while (!others.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        others = OtherThreads();
    }
    if (others.empty()) {
        return;
    }
    std::fprintf(stderr, "FAIL: threads still running as the test program exits:\n");
    for (const std::string &thread : others) {
        std::fprintf(stderr, "  %s\n", thread.c_str());
    }
    // _Exit ends the program at once, without running the remaining exit-time handlers.
    std::_Exit(1);
}

} // namespace

void CheckThreadsEndedAtExit()
{
    std::atexit(FailOnThreadsLeft);
}

} // namespace vm::test
