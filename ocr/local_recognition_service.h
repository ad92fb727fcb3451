// The recognition service of our own, started beside the program when it is first needed.
#pragma once

#include <sys/types.h>

#include <chrono>

#include "text/types.h"

namespace lumoset {

// The service's program, looked for beside the program's executable.
inline constexpr char localRecognitionProgram[] = "lumoset-recognition";

// The endpoint of the local service: "http://127.0.0.1:<port>/aidemo". The first call starts the
// service as a child process on a free loopback port and waits until it listens; later calls
// reuse it, or start it again when it has ended. A service that can't start gives an endpoint
// that refuses every connection. The service ends with the program. What it writes to standard
// error goes to recognition.log in the private folder.
Text localRecognitionEndpoint();

// Starts the service in the background unless it runs, so that it has loaded its engine before
// the first request; returns at once. Call on the thread that asks for the endpoint.
void prepareLocalRecognition();

// The process id of the running local service, 0 when none runs.
pid_t localRecognitionProcess();

// How long a start may take before the service is given up (killed) and the request fails as
// with a service that is down; 15 seconds unless changed. Tests shorten it.
void setLocalServiceStartLimit(std::chrono::milliseconds limit);

}  // namespace lumoset
