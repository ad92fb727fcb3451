#include "tests/ocr/service_watch.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace lumoset::test {

bool requestWaitsAt(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const std::size_t colon = local.find(':');
        if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port &&
            state == "01" && std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16) > 0) {
            return true;
        }
    }
    return false;
}

bool hasEnded(pid_t process) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == process;
}

bool reaped(pid_t process) {
    return ::kill(process, 0) == -1 && errno == ESRCH;
}

}  // namespace lumoset::test
