// The recognition service of our own, started beside the program when it is first needed.
#pragma once

#include <sys/types.h>

#include <chrono>

#include "text/types.h"

namespace lumoset {

// The service's program, looked for beside the program's executable.
inline constexpr char localRecognitionProgram[] = "lumoset-recognition";

// The endpoint of the local service: "http://127.0.0.1:<port>/<key>/aidemo", the key drawn afresh
// by each service and read from a pipe, so that only this process can use it. The first call
// starts the service as a child process on a free loopback port and waits until it listens;
// later calls reuse it, or start it again when it has ended (and say so in the log). A service
// that can't start gives an endpoint that refuses every connection. The service ends with the
// program, from whichever thread it was started. What it writes to standard error goes to
// recognition.log in the private folder.
Text localRecognitionEndpoint();

// Starts the service in the background unless it runs, so that it has loaded its engine before
// the first request; returns at once.
void prepareLocalRecognition();

// What the service said of itself when it started (UTF-8): that PP-OCRv4 can't be used, why, and
// that Tesseract reads instead. Given once: empty when there is nothing to say, or when the same
// was taken before, from this service or an earlier one.
Text takeLocalRecognitionNotice();

// Tells that a request to `endpoint` got no answer: when that is the running service's and it
// is ending (killed, say), this waits briefly until it has, so that the next request starts a
// fresh one.
void localRecognitionFailed(const Text& endpoint);

// `endpoint` as messages show it: a local service's without its key.
Text shownEndpoint(const Text& endpoint);

// The process id of the running local service, 0 when none runs.
pid_t localRecognitionProcess();

// How long a start may take before the service is given up (killed) and the request fails as
// with a service that is down; 15 seconds unless changed. Tests shorten it.
void setLocalServiceStartLimit(std::chrono::milliseconds limit);

}  // namespace lumoset
