// The recognition service: POST /aidemo on 127.0.0.1, answered by one kept engine.
#pragma once

#include <cstddef>
#include <string>

#include "services/recognition/protocol.h"

namespace lumoset::recognition {

class Recognizer;

// Requests are taken by this many threads, each read by an engine of its own once requests
// overlap.
inline constexpr std::size_t requestThreads = 2;

// The largest request body read; a larger one is refused before it is read.
inline constexpr std::size_t maxBodyBytes = 96 * 1024 * 1024;

// The HTTP status and JSON body answering one request.
struct Answer {
    int status = 200;
    std::string body;
};

// Reads the request, fetches or decodes its picture and recognises it.
Answer answerRequest(Recognizer& recognizer, const RequestParts& parts);

// Listens on 127.0.0.1:`port` (0: any free port), writes "127.0.0.1:<port>" and a line break to
// standard output once it listens, and serves until the process ends. False when it can't bind.
bool serve(Recognizer& recognizer, int port);

}  // namespace lumoset::recognition
