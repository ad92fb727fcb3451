#include "tests/support/child_process.h"

#include "tests/support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace lumoset::test {

namespace {

void closeIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::filesystem::path& folder) {
    int in[2];
    int out[2];
    int err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        return;
    }
    // Everything the child needs is made before the fork: after it, only exec.
    std::vector<std::string> argumentTexts = {program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentTexts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts;
    for (const auto& [name, value] : environment) {
        environmentTexts.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& text : environmentTexts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    const std::string where = folder.string();

    pid_ = ::fork();
    if (pid_ == 0) {
        if (::dup2(in[0], STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0 ||
            ::dup2(err[1], STDERR_FILENO) < 0 || ::chdir(where.c_str()) != 0) {
            ::_exit(127);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
}

ChildProcess::~ChildProcess() {
    closeIfOpen(in_);
    closeIfOpen(out_);
    closeIfOpen(err_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void ChildProcess::send(const std::string& input) {
    std::size_t done = 0;
    while (in_ >= 0 && done < input.size()) {
        const ssize_t put = ::write(in_, input.data() + done, input.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    closeIfOpen(in_);
}

void ChildProcess::terminate() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
    }
}

Finished ChildProcess::finish(std::chrono::seconds limit) {
    closeIfOpen(in_);
    Finished finished;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char block[65536];
    while (out_ >= 0 || err_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return finished;  // the destructor kills it
        }
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            return finished;
        }
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out_ : err_;
            if (fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got > 0) {
                (i == 0 ? finished.out : finished.err).append(block, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                closeIfOpen(fd);
            }
        }
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) {
        pid_ = -1;
        finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return finished;
}

VirtualDisplay::VirtualDisplay() {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) {
        return;
    }
    // A display far from the usual ones and not taken by another server, one per test process.
    int number = 200 + ::getpid() % 700;
    while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
        ++number;
    }
    const std::string display = ":" + std::to_string(number);
    server_ = std::make_unique<ChildProcess>(
        "/usr/bin/Xvfb", std::vector<std::string>{display, "-nolisten", "tcp", "-noreset"},
        currentEnvironment(), std::filesystem::current_path());
    // Up once its socket takes connections.
    const std::string socketPath = "/tmp/.X11-unix/X" + std::to_string(number);
    const auto accepts = [&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        return connected;
    };
    if (waitUntil(accepts, std::chrono::seconds(30))) {
        display_ = display;
    }
}

PrivateSessionBus::PrivateSessionBus() {
    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::filesystem::path socket = address.substr(std::string("unix:path=").size());
    std::filesystem::remove(socket);
    daemon_ = std::make_unique<ChildProcess>(
        "/usr/bin/dbus-daemon",
        std::vector<std::string>{"--session", "--nofork", "--address=" + address},
        currentEnvironment(), std::filesystem::current_path());
    waitUntil([&] { return std::filesystem::exists(socket); });
}

void VirtualDisplay::end() {
    if (server_) {
        server_->terminate();
        server_->finish(std::chrono::seconds(30));
    }
}

Finished runToEnd(const std::string& program, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment,
                  std::chrono::seconds limit) {
    ChildProcess child(program, arguments, environment, std::filesystem::current_path());
    return child.finish(limit);
}

std::map<std::string, std::string> currentEnvironment() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    return variables;
}

}  // namespace lumoset::test
