// A program run as a child process with pipes on its standard input, output and error. Started
// with fork and exec, which ThreadSanitizer follows, rather than with the toolkit's own launcher.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumoset::test {

struct Finished {
    int status = -1;  // the exit code; -1 when it was killed by a signal or never ended in time
    std::string out;
    std::string err;
};

class ChildProcess {
  public:
    // Starts `program` with `arguments` and exactly `environment`, in `folder`.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment,
                 const std::filesystem::path& folder);
    // Kills the child when it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes all of `input` to its standard input, then closes it.
    void send(const std::string& input);

    // Sends it SIGTERM.
    void terminate();

    pid_t pid() const { return pid_; }

    // Reads its output until it closes both, then waits for it, at most `limit` in all.
    Finished finish(std::chrono::seconds limit);

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
};

// A private X server (Xvfb) on a display of its own, ended with the object. `display()` is empty
// when no X server could start.
class VirtualDisplay {
  public:
    VirtualDisplay();
    const std::string& display() const { return display_; }
    // Ends the server now, as when it crashes under its clients.
    void end();

  private:
    std::string display_;
    std::unique_ptr<ChildProcess> server_;
};

// A session bus of the test's own (dbus-daemon) at the address DBUS_SESSION_BUS_ADDRESS names
// ("unix:path=..."), up once its socket is there; ended with the object.
class PrivateSessionBus {
  public:
    PrivateSessionBus();

  private:
    std::unique_ptr<ChildProcess> daemon_;
};

// Runs `program` with `arguments` in `environment` to its end, at most `limit`.
Finished runToEnd(const std::string& program, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment,
                  std::chrono::seconds limit = std::chrono::seconds(60));

// The environment of this process as a map, to change and hand to a child.
std::map<std::string, std::string> currentEnvironment();

}  // namespace lumoset::test
