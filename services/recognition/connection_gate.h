// Where the service's connections wait before a worker takes them: one thread watches every new
// connection with poll until its request head has arrived whole and names the service's key, so
// an idle or slow client, or one without the key, never holds a worker.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumoset::recognition {

// A connection's request head (request line and headers) must arrive whole within this time of
// its connection; the worker that takes it then has bodyDeadline to read the body.
inline constexpr std::chrono::milliseconds headDeadline{5000};
inline constexpr std::chrono::milliseconds bodyDeadline{30000};
// A longer head is refused; past this many waiting connections, the one waiting longest goes.
inline constexpr std::size_t maxHeadBytes = 16 * 1024;
inline constexpr std::size_t maxWaitingConnections = 256;

class ConnectionGate {
  public:
    // Connections whose request target begins with `targetPrefix` are handed to `pass`, on the
    // gate's thread; `pass` owns the socket from then on. Others are answered 403 and closed.
    ConnectionGate(std::string targetPrefix, std::function<void(int)> pass);
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // Takes a newly accepted socket; from any thread.
    void admit(int socket);

  private:
    struct Waiting {
        int socket;
        std::chrono::steady_clock::time_point deadline;
        std::size_t seen = 0;  // bytes of the head already looked at
    };

    void run();
    // Looks at what has arrived on `waiting`: false once it is passed on or closed.
    bool examine(Waiting& waiting);
    void refuse(int socket, const char* status);

    const std::string prefix_;
    const std::function<void(int)> pass_;
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<int> admitted_;  // handed over by admit, not yet watched
    bool stopping_ = false;
    std::vector<Waiting> waiting_;  // the gate thread's own
    std::thread thread_;
};

}  // namespace lumoset::recognition
