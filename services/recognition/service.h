// The recognition service: POST /aidemo on 127.0.0.1, answered by one kept engine.
#pragma once

#include <cstddef>
#include <string>

#include "services/recognition/protocol.h"

namespace lumoset::recognition {

class Recognizer;

// Requests that overlap are read by up to this many engines, each of its own.
inline constexpr std::size_t requestThreads = 2;

// Workers that read and answer requests once their head has passed the gate: more than the
// program ever sends at once, so that one waiting for an engine never holds up another.
inline constexpr std::size_t workerThreads = 4;

// The length of the key, in hex digits (128 random bits).
inline constexpr std::size_t keyDigits = 32;

// The largest request body read; a larger one is refused before it is read.
inline constexpr std::size_t maxBodyBytes = 96 * 1024 * 1024;

// The HTTP status and JSON body answering one request.
struct Answer {
    int status = 200;
    std::string body;
};

// Reads the request, fetches or decodes its picture and recognises it.
Answer answerRequest(Recognizer& recognizer, const RequestParts& parts);

// A fresh key: `keyDigits` hex digits from the system's random source. Empty when it gives none.
std::string freshKey();

// Listens on 127.0.0.1:`port` (0: any free port), writes "127.0.0.1:<port> <key>" and a line
// break to standard output once it listens, and serves until the process ends. Only requests to
// "/<key>/aidemo" are served: whoever started the service reads the key from the pipe it gave as
// standard output, and nobody else learns it. A `notice` for whoever started it (that an engine
// can't be used, say) follows the key after a tab, its control characters made "?". False when
// it can't bind.
bool serve(Recognizer& recognizer, int port, const std::string& key,
           const std::string& notice = {});

}  // namespace lumoset::recognition
