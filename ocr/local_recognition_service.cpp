#include "ocr/local_recognition_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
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

class LocalService {
  public:
    ~LocalService() { stop(); }

    Text endpoint() {
        std::lock_guard lock(mutex_);
        forgetEnded();
        if ((process_ == 0 && !launch()) || (addressPipe_ >= 0 && !awaitAddress())) {
            return unreachableEndpoint;
        }
        return endpoint_;
    }

    // Starts the service unless it runs, without waiting for it to listen.
    void prepare() {
        std::lock_guard lock(mutex_);
        forgetEnded();
        if (process_ == 0) {
            launch();
        }
    }

    pid_t process() {
        std::lock_guard lock(mutex_);
        return process_;
    }

  private:
    void forgetEnded() {
        if (process_ > 0 && ::waitpid(process_, nullptr, WNOHANG) != 0) {
            process_ = 0;  // it ended on its own: start it again
            closeAddressPipe();
        }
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
        if (::pipe2(output, O_CLOEXEC) != 0) {
            return false;
        }
        const int log = openLog();
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            // Only async-signal-safe calls from here on. The service dies with the program,
            // however the program ends (strictly: with the thread that started it, the UI
            // thread).
            // The service starts with no signal blocked, whatever the starting thread blocks, so
            // that the termination reaches it.
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent || ::dup2(output[1], STDOUT_FILENO) < 0 ||
                (log >= 0 && ::dup2(log, STDERR_FILENO) < 0)) {
                ::_exit(127);
            }
            ::close_range(STDERR_FILENO + 1, ~0U, 0);
            ::execv(program.c_str(), argv);  // the service sets its own thread limit
            ::_exit(127);
        }
        ::close(output[1]);
        if (log >= 0) {
            ::close(log);
        }
        if (child < 0) {
            ::close(output[0]);
            return false;
        }
        process_ = child;
        addressPipe_ = output[0];
        launched_ = std::chrono::steady_clock::now();
        return true;
    }

    // Reads the address the launched service prints; a service that ends or stays silent for the
    // start limit, counted from its launch, is ended.
    bool awaitAddress() {
        const std::string address =
            readAddress(addressPipe_, launched_ + std::chrono::milliseconds(startLimitMs.load()));
        closeAddressPipe();
        if (address.empty()) {
            ::kill(process_, SIGKILL);
            ::waitpid(process_, nullptr, 0);
            process_ = 0;
            return false;
        }
        endpoint_ = "http://" + address + "/aidemo";
        return true;
    }

    void closeAddressPipe() {
        if (addressPipe_ >= 0) {
            ::close(addressPipe_);
            addressPipe_ = -1;
        }
    }

    // The first line the service writes: "127.0.0.1:<port>". Empty when it ends or stays silent.
    static std::string readAddress(int fd, std::chrono::steady_clock::time_point deadline) {
        std::string line;
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd waiting{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
                return {};
            }
            char chunk[64];
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got <= 0) {
                return {};
            }
            line.append(chunk, static_cast<std::size_t>(got));
        }
        line.resize(line.find('\n'));
        return line.starts_with("127.0.0.1:") ? line : std::string();
    }

    void stop() {
        std::lock_guard lock(mutex_);
        closeAddressPipe();
        if (process_ > 0) {
            ::kill(process_, SIGTERM);
            ::waitpid(process_, nullptr, 0);
            process_ = 0;
        }
    }

    std::mutex mutex_;
    pid_t process_ = 0;
    int addressPipe_ = -1;  // open from the launch until the address is read
    std::chrono::steady_clock::time_point launched_;
    Text endpoint_;
};

LocalService localService;

}  // namespace

void setLocalServiceStartLimit(std::chrono::milliseconds limit) {
    startLimitMs = static_cast<int>(limit.count());
}

Text localRecognitionEndpoint() {
    return localService.endpoint();
}

void prepareLocalRecognition() {
    localService.prepare();
}

pid_t localRecognitionProcess() {
    return localService.process();
}

}  // namespace lumoset
