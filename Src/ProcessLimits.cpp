/*
 * Start-up settings made through the POSIX resource-limit calls and the C library's mallopt.
 */
#include "ProcessLimits.h"

#include <malloc.h>
#include <sys/resource.h>

#include <climits>

namespace vm {

long RaiseOpenFileLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return -1;
    }
    // If setrlimit fails, `limit` keeps the old soft limit, and that value is what is returned.
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    // An unlimited soft limit is reported as LONG_MAX.
    return limit.rlim_cur == RLIM_INFINITY ? LONG_MAX : static_cast<long>(limit.rlim_cur);
}

void LimitAllocationArenas()
{
    ::mallopt(M_ARENA_MAX, 2);
}

} // namespace vm
