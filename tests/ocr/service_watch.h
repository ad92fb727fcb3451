// Watching the local recognition service from outside, as a test kills it.
#pragma once

#include <sys/types.h>

namespace lumoset::test {

// Whether a request has reached 127.0.0.1:`port` and waits there unread.
bool requestWaitsAt(int port);

// Whether `process`, a child, has ended; it is not waited for.
bool hasEnded(pid_t process);

// Whether `process` has ended and been waited for: a zombie would still take a signal.
bool reaped(pid_t process);

}  // namespace lumoset::test
