#include "ocr/local_recognition_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/private_folder.h"
#include "platform/run_directory.h"

namespace lumoset {

namespace {

// Loading the engine takes about a second, a sanitizer build a few. The window waits for the
// start, so a service that hangs there is given up after the time a request may stand still.
std::atomic<int> startLimitMs{15000};

// The service's standard error, where the picture decoders' warnings ("Premature end of JPEG
// file") and anything else it says go: a log in the private folder, begun afresh once it
// passes this size.
constexpr char logName[] = "recognition.log";
constexpr off_t logLimit = off_t{1} << 20;

// The log opened for appending, or /dev/null when the private folder is refused.
int openLog() {
    const std::filesystem::path folder = privateTemporaryFolder();
    if (!folder.empty()) {
        const std::string log = (folder / logName).string();
        const int fd =
            ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat status {};
        if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            if (status.st_size > logLimit) {
                [[maybe_unused]] const int cut = ::ftruncate(fd, 0);
            }
            return fd;
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}

// Port 0 can't be connected to: every request fails at once, as with a service that is down.
constexpr char unreachableEndpoint[] = "http://127.0.0.1:0/aidemo";

// How long a request that got no answer waits for the service to be seen ending: killed, it has
// already dropped its connections while its ending is still under way.
constexpr int endingWaitMs = 2000;

// Appends `line` to the log.
void logLine(const std::string& line) {
    const int log = openLog();
    if (log >= 0) {
        const std::string text = "lumoset: " + line + "\n";
        [[maybe_unused]] const ssize_t written = ::write(log, text.data(), text.size());
        ::close(log);
    }
}

std::string howItEnded(int status) {
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status));
    }
    return "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// The service's process, its life seen through a pidfd, and the pipe that keeps it alive: the
// service ends when its standard input ends, which is when the program closes its end or ends,
// whichever thread started it.
class LocalService {
  public:
    ~LocalService() { stop(); }

    Text endpoint() {
        std::lock_guard lock(mutex_);
        forgetEnded(0);
        if ((process_ == 0 && !launch()) || (addressPipe_ >= 0 && !awaitAddress())) {
            return unreachableEndpoint;
        }
        return endpoint_;
    }

    // Starts the service unless it runs, without waiting for it to listen.
    void prepare() {
        std::lock_guard lock(mutex_);
        forgetEnded(0);
        if (process_ == 0) {
            launch();
        }
    }

    pid_t process() {
        std::lock_guard lock(mutex_);
        return process_;
    }

    // The running service's notice, unless the same was taken before.
    Text takeNotice() {
        std::lock_guard lock(mutex_);
        if (notice_.empty() || notice_ == noticeTaken_) {
            return {};
        }
        noticeTaken_ = notice_;
        return notice_;
    }

    void failed(const Text& endpoint) {
        std::lock_guard lock(mutex_);
        if (process_ > 0 && endpoint == endpoint_) {
            forgetEnded(endingWaitMs);
        }
    }

  private:
    // Waits up to `waitMs` for the service to have ended; one that has is waited for and
    // forgotten, so that the next request starts another.
    void forgetEnded(int waitMs) {
        if (process_ <= 0) {
            return;
        }
        pollfd ending{pidfd_, POLLIN, 0};
        if (pidfd_ >= 0 && ::poll(&ending, 1, waitMs) <= 0) {
            return;  // it runs
        }
        int status = 0;
        pid_t waited = 0;
        if (pidfd_ >= 0) {
            waited = ::waitpid(process_, &status, 0);
        } else if ((waited = ::waitpid(process_, &status, WNOHANG)) == 0) {
            return;
        }
        // Waited for elsewhere (by a test, say), how it ended is not known here.
        ended_ = "the service before (process " + std::to_string(process_) + ", " +
                 (endpoint_.empty() ? std::string("not yet listening") : shownEndpoint(endpoint_)) +
                 ") ended" + (waited == process_ ? ", " + howItEnded(status) : std::string());
        logLine(ended_);
        release();
    }

    // Starts the service with "--port 0"; the address it prints once it listens is read from
    // `addressPipe_` when the endpoint is first needed.
    bool launch() {
        const std::string program = helperProgram(localRecognitionProgram).string();
        char portOption[] = "--port";
        char anyPort[] = "0";
        std::string name = program;
        char* argv[] = {name.data(), portOption, anyPort, nullptr};

        int output[2];
        int lifeline[2];
        if (::pipe2(output, O_CLOEXEC) != 0) {
            return false;
        }
        if (::pipe2(lifeline, O_CLOEXEC) != 0) {
            ::close(output[0]);
            ::close(output[1]);
            return false;
        }
        const int log = openLog();
        const pid_t child = ::fork();
        if (child == 0) {
            // Only async-signal-safe calls from here on. The service starts with no signal
            // blocked, whatever the starting thread blocks.
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (::dup2(lifeline[0], STDIN_FILENO) < 0 || ::dup2(output[1], STDOUT_FILENO) < 0 ||
                (log >= 0 && ::dup2(log, STDERR_FILENO) < 0)) {
                ::_exit(127);
            }
            // Closes this copy of the lifeline's other end among the rest.
            ::close_range(STDERR_FILENO + 1, ~0U, 0);
            ::execv(program.c_str(), argv);  // the service sets its own thread limit
            ::_exit(127);
        }
        ::close(output[1]);
        ::close(lifeline[0]);
        if (log >= 0) {
            ::close(log);
        }
        if (child < 0) {
            ::close(output[0]);
            ::close(lifeline[1]);
            return false;
        }
        process_ = child;
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        addressPipe_ = output[0];
        lifeline_ = lifeline[1];
        launched_ = std::chrono::steady_clock::now();
        endpoint_.clear();
        if (!ended_.empty()) {
            logLine("starting a fresh service, process " + std::to_string(child) + ": " + ended_);
            ended_.clear();
        }
        return true;
    }

    // Reads the address and key the launched service prints; a service that ends or stays
    // silent for the start limit, counted from its launch, is ended.
    bool awaitAddress() {
        const std::optional<StartLine> start =
            readStartLine(addressPipe_, launched_ + std::chrono::milliseconds(startLimitMs.load()));
        closeAddressPipe();
        if (!start) {
            ::kill(process_, SIGKILL);
            ::waitpid(process_, nullptr, 0);
            release();
            return false;
        }
        notice_ = start->notice;
        if (!notice_.empty()) {
            logLine("the service says: " + notice_);
        }
        endpoint_ = "http://" + start->address + "/" + start->key + "/aidemo";
        return true;
    }

    void closeAddressPipe() {
        if (addressPipe_ >= 0) {
            ::close(addressPipe_);
            addressPipe_ = -1;
        }
    }

    // Forgets a service that has been waited for.
    void release() {
        closeAddressPipe();
        for (int* fd : {&pidfd_, &lifeline_}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
        process_ = 0;
        endpoint_.clear();
    }

    // The first line the service writes: "127.0.0.1:<port> <key>", and a tab and its notice when
    // it has one.
    struct StartLine {
        std::string address;  // 127.0.0.1:<port>
        std::string key;
        std::string notice;
    };

    // The service's first line; none when it ends, stays silent or writes anything else.
    static std::optional<StartLine> readStartLine(int fd,
                                                  std::chrono::steady_clock::time_point deadline) {
        constexpr std::size_t longestLine = 16 * 1024;
        std::string line;
        while (line.find('\n') == std::string::npos) {
            if (line.size() > longestLine) {
                return std::nullopt;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd waiting{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[64];
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got <= 0) {
                return std::nullopt;
            }
            line.append(chunk, static_cast<std::size_t>(got));
        }
        line.resize(line.find('\n'));
        const std::size_t tab = std::min(line.find('\t'), line.size());
        const std::size_t space = line.find(' ');
        if (!line.starts_with("127.0.0.1:") || space >= tab ||
            line.find_first_not_of("0123456789abcdef", space + 1) < tab || tab - space - 1 < 32) {
            return std::nullopt;
        }
        return StartLine{line.substr(0, space), line.substr(space + 1, tab - space - 1),
                         tab < line.size() ? line.substr(tab + 1) : std::string()};
    }

    void stop() {
        std::lock_guard lock(mutex_);
        if (process_ > 0) {
            ::kill(process_, SIGTERM);
            ::waitpid(process_, nullptr, 0);
        }
        release();
    }

    std::mutex mutex_;
    pid_t process_ = 0;
    int pidfd_ = -1;        // readable once the service has ended
    int lifeline_ = -1;     // the service's standard input, never written
    int addressPipe_ = -1;  // open from the launch until the address is read
    std::chrono::steady_clock::time_point launched_;
    Text endpoint_;
    std::string notice_;       // what the running service said when it started
    std::string noticeTaken_;  // the notice last taken, so that each is said once
    std::string ended_;        // how the service before ended, for the log line of the next start
};

LocalService localService;

}  // namespace

void setLocalServiceStartLimit(std::chrono::milliseconds limit) {
    startLimitMs = static_cast<int>(limit.count());
}

Text localRecognitionEndpoint() {
    return localService.endpoint();
}

Text takeLocalRecognitionNotice() {
    return localService.takeNotice();
}

void prepareLocalRecognition() {
    localService.prepare();
}

pid_t localRecognitionProcess() {
    return localService.process();
}

void localRecognitionFailed(const Text& endpoint) {
    localService.failed(endpoint);
}

Text shownEndpoint(const Text& endpoint) {
    // "http://127.0.0.1:<port>/<key>/aidemo"
    const std::size_t keyStart = endpoint.find('/', std::string_view("http://").size());
    const std::size_t keyEnd =
        keyStart == Text::npos ? Text::npos : endpoint.find('/', keyStart + 1);
    if (!endpoint.starts_with("http://127.0.0.1:") || keyEnd == Text::npos ||
        endpoint.substr(keyEnd) != "/aidemo" || keyEnd - keyStart - 1 < 32 ||
        endpoint.find_first_not_of("0123456789abcdef", keyStart + 1) != keyEnd) {
        return endpoint;
    }
    return endpoint.substr(0, keyStart) + endpoint.substr(keyEnd);
}

}  // namespace lumoset
