#include "services/recognition/service.h"

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "services/recognition/download.h"
#include "services/recognition/protocol.h"
#include "services/recognition/recognizer.h"

namespace lumoset::recognition {

namespace {

// The Content-Length of `request`, 0 when it has none that can be read.
std::uint64_t declaredLength(const httplib::Request& request) {
    const std::string text = request.get_header_value("Content-Length");
    char* end = nullptr;
    const unsigned long long length = std::strtoull(text.c_str(), &end, 10);
    return text.empty() || *end != '\0' ? 0 : length;
}

Answer refuse(int code, std::string_view message) {
    return {200, errorAnswer(code, message)};
}

}  // namespace

Answer answerRequest(Recognizer& recognizer, const RequestParts& parts) {
    PictureRequest request;
    if (const auto problem = readRequest(parts, request)) {
        return refuse(refusal::badRequest, *problem);
    }
    Bytes downloaded;
    if (!request.inlinePicture && !downloadPicture(request.pictureUrl, downloaded)) {
        return refuse(refusal::downloadFailed, "image download failed");
    }
    const std::string_view picture =
        request.inlinePicture
            ? std::string_view(request.picture)
            : std::string_view(reinterpret_cast<const char*>(downloaded.data()), downloaded.size());
    std::vector<std::string> lines;
    switch (recognizer.read(picture, lines)) {
        case PictureOutcome::read:
            return {200, successAnswer(lines)};
        case PictureOutcome::tooLarge:
            return refuse(refusal::pictureTooLarge, "image size error");
        case PictureOutcome::undecodable:
            break;
    }
    return refuse(refusal::badPicture, "image format error");
}

bool serve(Recognizer& recognizer, int port) {
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(requestThreads); };
    server.set_payload_max_length(maxBodyBytes);
    // The body is taken through a reader: httplib refuses a form body over 8 KiB that it
    // collects itself, whatever the payload limit says.
    server.Post("/aidemo", [&recognizer](const httplib::Request& request,
                                         httplib::Response& response,
                                         const httplib::ContentReader& content) {
        RequestParts parts;
        const auto cookies = request.headers.equal_range("Cookie");
        for (auto header = cookies.first; header != cookies.second; ++header) {
            parts.cookies.push_back(header->second);
        }
        parts.contentType = request.get_header_value("Content-Type");
        // A body declared over the cap is refused unread; one that grows past it is cut off.
        const Answer tooLarge{413, errorAnswer(refusal::bodyTooLarge, "request body too large")};
        if (declaredLength(request) > maxBodyBytes) {
            response.set_header("Connection", "close");
            response.status = tooLarge.status;
            response.set_content(tooLarge.body, "application/json;charset=UTF-8");
            return;
        }
        const bool complete = content([&parts](const char* data, std::size_t length) {
            parts.body.append(data, length);
            return parts.body.size() <= maxBodyBytes;
        });
        const Answer answer =
            parts.body.size() > maxBodyBytes ? tooLarge
            : complete                       ? answerRequest(recognizer, parts)
                       : Answer{400, errorAnswer(refusal::badRequest, "incomplete request body")};
        response.status = answer.status;
        response.set_content(answer.body, "application/json;charset=UTF-8");
    });
    // Whatever httplib refuses by itself (a body over the cap, another path) gets the error shape.
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        const bool tooLarge = response.status == 413;
        response.set_content(errorAnswer(tooLarge ? refusal::bodyTooLarge : refusal::notFound,
                                         tooLarge ? "request body too large" : "invalid request"),
                             "application/json;charset=UTF-8");
    });
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                                : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        return false;
    }
    std::printf("127.0.0.1:%d\n", bound);
    std::fflush(stdout);
    // Whoever started us may stop reading: nothing more goes to standard output.
    if (const int nowhere = ::open("/dev/null", O_WRONLY); nowhere >= 0) {
        ::dup2(nowhere, STDOUT_FILENO);
        ::close(nowhere);
    }
    return server.listen_after_bind();
}

}  // namespace lumoset::recognition
