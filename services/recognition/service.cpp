#include "services/recognition/service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "services/recognition/connection_gate.h"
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

// Runs each accepted connection's task at once, on the accepting thread: the task only hands the
// connection to the gate.
class AtOnce : public httplib::TaskQueue {
  public:
    void enqueue(std::function<void()> task) override { task(); }
    void shutdown() override {}
};

// A connection past the gate, read until a deadline: however slowly its body comes, the worker
// reading it is free again by then.
class DeadlineStream : public httplib::Stream {
  public:
    DeadlineStream(int socket, std::chrono::steady_clock::time_point readBy)
        : socket_(socket), readBy_(readBy) {}

    bool is_readable() const override {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(readBy_ - std::chrono::steady_clock::now())
                .count();
        return left > 0 && ready(POLLIN, static_cast<int>(left));
    }
    bool is_writable() const override { return ready(POLLOUT, writeLimitMs); }
    ssize_t read(char* data, size_t size) override {
        return is_readable() ? ::recv(socket_, data, size, 0) : -1;
    }
    ssize_t write(const char* data, size_t size) override {
        return is_writable() ? ::send(socket_, data, size, MSG_NOSIGNAL) : -1;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(::getsockname, ip, port);
    }
    socket_t socket() const override { return socket_; }

  private:
    static constexpr int writeLimitMs = 5000;  // for the client to take some of the answer

    bool ready(short event, int waitMs) const {
        pollfd waiting{socket_, event, 0};
        int got = 0;
        while ((got = ::poll(&waiting, 1, waitMs)) < 0 && errno == EINTR) {
        }
        return got > 0 && (waiting.revents & (event | POLLHUP | POLLERR)) != 0;
    }
    void address(int (*name)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (name(socket_, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            ip = text;
            port = ntohs(peer.sin_port);
        }
    }

    const int socket_;
    const std::chrono::steady_clock::time_point readBy_;
};

// httplib's server behind the gate: a connection reaches a worker, and httplib's reading of it,
// only once its head has arrived whole with the key. One request per connection.
class GatedServer : public httplib::Server {
  public:
    explicit GatedServer(const std::string& key)
        : gate_("/" + key + "/", [this](int socket) {
              workers_.enqueue([this, socket] { serveConnection(socket); });
          }) {
        new_task_queue = [] { return new AtOnce; };
    }
    ~GatedServer() override { workers_.shutdown(); }

  private:
    // Called by httplib for each accepted connection.
    bool process_and_close_socket(socket_t socket) override {
        gate_.admit(socket);
        return true;
    }

    void serveConnection(int socket) {
        DeadlineStream stream(socket, std::chrono::steady_clock::now() + bodyDeadline);
        bool closed = false;
        process_request(stream, true, closed, [](httplib::Request&) {});
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
    }

    httplib::ThreadPool workers_{workerThreads};
    ConnectionGate gate_;
};

}  // namespace

std::string freshKey() {
    unsigned char bytes[keyDigits / 2];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        return {};
    }
    constexpr char hex[] = "0123456789abcdef";
    std::string key;
    for (const unsigned char byte : bytes) {
        key += hex[byte >> 4];
        key += hex[byte & 0x0F];
    }
    return key;
}

Answer answerRequest(Recognizer& recognizer, const RequestParts& parts) {
    PictureRequest request;
    if (const auto problem = readRequest(parts, request)) {
        return refuse(refusal::badRequest, *problem);
    }
    if (!parts.engine.empty() && parts.engine != "ppocr" && parts.engine != "tesseract") {
        return refuse(refusal::badRequest, "unknown engine");
    }
    const Engine engine = parts.engine == "tesseract" ? Engine::tesseract : Engine::ppocr;
    Bytes downloaded;
    if (!request.inlinePicture && !downloadPicture(request.pictureUrl, downloaded)) {
        return refuse(refusal::downloadFailed, "image download failed");
    }
    const std::string_view picture =
        request.inlinePicture
            ? std::string_view(request.picture)
            : std::string_view(reinterpret_cast<const char*>(downloaded.data()), downloaded.size());
    std::vector<std::string> lines;
    switch (recognizer.read(picture, lines, engine)) {
        case PictureOutcome::read:
            return {200, successAnswer(lines)};
        case PictureOutcome::tooLarge:
            return refuse(refusal::pictureTooLarge, "image size error");
        case PictureOutcome::undecodable:
            break;
    }
    return refuse(refusal::badPicture, "image format error");
}

bool serve(Recognizer& recognizer, int port, const std::string& key, const std::string& notice) {
    GatedServer server(key);
    server.set_payload_max_length(maxBodyBytes);
    // The body is taken through a reader: httplib refuses a form body over 8 KiB that it
    // collects itself, whatever the payload limit says.
    server.Post("/" + key + "/aidemo", [&recognizer](const httplib::Request& request,
                                                     httplib::Response& response,
                                                     const httplib::ContentReader& content) {
        RequestParts parts;
        const auto cookies = request.headers.equal_range("Cookie");
        for (auto header = cookies.first; header != cookies.second; ++header) {
            parts.cookies.push_back(header->second);
        }
        parts.contentType = request.get_header_value("Content-Type");
        parts.engine = request.get_param_value("engine");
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
    std::string line("127.0.0.1:");
    line.append(std::to_string(bound)).append(" ").append(key);
    if (!notice.empty()) {
        line += '\t';
        for (const char c : notice) {
            line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
        }
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    // Whoever started us may stop reading: nothing more goes to standard output.
    if (const int nowhere = ::open("/dev/null", O_WRONLY); nowhere >= 0) {
        ::dup2(nowhere, STDOUT_FILENO);
        ::close(nowhere);
    }
    return server.listen_after_bind();
}

}  // namespace lumoset::recognition
