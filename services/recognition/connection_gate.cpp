#include "services/recognition/connection_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "services/recognition/protocol.h"

namespace lumoset::recognition {

namespace {

using Clock = std::chrono::steady_clock;

// Compares without stopping at the first difference, so the time taken tells nothing of the key.
bool sameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

// poll reports the socket readable only once more than `bytes` bytes wait in it: the head seen
// so far stays queued (it was only peeked at) and would otherwise wake the gate at once.
void wakeAfter(int socket, std::size_t bytes) {
    const int mark = static_cast<int>(bytes) + 1;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark);
}

}  // namespace

ConnectionGate::ConnectionGate(std::string targetPrefix, std::function<void(int)> pass)
    : prefix_(std::move(targetPrefix)), pass_(std::move(pass)) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_[0] = wake_[1] = -1;
    }
    thread_ = std::thread([this] { run(); });
}

ConnectionGate::~ConnectionGate() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], "", 1);
    thread_.join();
    for (const Waiting& waiting : waiting_) {
        ::close(waiting.socket);
    }
    for (const int socket : admitted_) {
        ::close(socket);
    }
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void ConnectionGate::admit(int socket) {
    {
        std::lock_guard lock(mutex_);
        admitted_.push_back(socket);
    }
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], "", 1);
}

void ConnectionGate::refuse(int socket, const char* status) {
    const std::string body = errorAnswer(refusal::badRequest, status);
    const std::string answer = std::string("HTTP/1.1 ") + status +
                               "\r\nContent-Type: application/json;charset=UTF-8\r\n"
                               "Content-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    [[maybe_unused]] const ssize_t sent =
        ::send(socket, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(socket, SHUT_WR);
    // What was only peeked at is taken, so that closing doesn't reset the connection before
    // the client reads the answer.
    char unread[4096];
    for (std::size_t taken = 0; taken < maxHeadBytes;) {
        const ssize_t got = ::recv(socket, unread, sizeof unread, MSG_DONTWAIT);
        if (got <= 0) {
            break;
        }
        taken += static_cast<std::size_t>(got);
    }
    ::close(socket);
}

bool ConnectionGate::examine(Waiting& waiting) {
    std::string head(maxHeadBytes, '\0');
    const ssize_t got = ::recv(waiting.socket, head.data(), head.size(), MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return true;
    }
    if (got <= 0) {  // gone before its request
        ::close(waiting.socket);
        return false;
    }
    head.resize(static_cast<std::size_t>(got));
    // The target follows the method: "POST /<key>/aidemo HTTP/1.1".
    const std::size_t space = head.find(' ');
    if (space != std::string::npos && head.size() - space - 1 >= prefix_.size()) {
        if (!sameBytes(std::string_view(head).substr(space + 1, prefix_.size()), prefix_)) {
            refuse(waiting.socket, "403 Forbidden");
            return false;
        }
        if (head.find("\r\n\r\n") != std::string::npos) {
            wakeAfter(waiting.socket, 0);
            pass_(waiting.socket);
            return false;
        }
    }
    if (head.size() >= maxHeadBytes) {
        refuse(waiting.socket, "431 Request Header Fields Too Large");
        return false;
    }
    waiting.seen = head.size();
    wakeAfter(waiting.socket, waiting.seen);
    return true;
}

void ConnectionGate::run() {
    std::vector<pollfd> watched;
    for (;;) {
        auto next = Clock::time_point::max();
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            const auto now = Clock::now();
            for (const int socket : admitted_) {
                waiting_.push_back({socket, now + headDeadline});
            }
            admitted_.clear();
        }
        if (waiting_.size() > maxWaitingConnections) {
            const auto excess =
                static_cast<std::ptrdiff_t>(waiting_.size() - maxWaitingConnections);
            for (auto oldest = waiting_.begin(); oldest != waiting_.begin() + excess; ++oldest) {
                ::close(oldest->socket);
            }
            waiting_.erase(waiting_.begin(), waiting_.begin() + excess);
        }
        watched.assign(1, pollfd{wake_[0], POLLIN, 0});
        for (const Waiting& waiting : waiting_) {
            watched.push_back({waiting.socket, POLLIN, 0});
            next = std::min(next, waiting.deadline);
        }
        int timeout = -1;
        if (next != Clock::time_point::max()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
        if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) {
            return;
        }
        if (watched.front().revents != 0) {
            char drained[64];
            while (::read(wake_[0], drained, sizeof drained) > 0) {
            }
        }
        const auto now = Clock::now();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < waiting_.size(); ++i) {
            Waiting& waiting = waiting_[i];
            bool open = true;
            if (watched[i + 1].revents != 0) {
                open = examine(waiting);
            }
            if (open && waiting.deadline <= now) {  // its head came too slowly, or not at all
                ::close(waiting.socket);
                open = false;
            }
            if (open) {
                waiting_[kept++] = waiting;
            }
        }
        waiting_.resize(kept);
    }
}

}  // namespace lumoset::recognition
