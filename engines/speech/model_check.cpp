#include "engines/speech/model_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

extern char** environ;

namespace lumoset::msc {

namespace fs = std::filesystem;

namespace {

// A real model loads in a second or two; a helper still busy after this is taken as hanging.
constexpr auto checkLimit = std::chrono::seconds(120);
// Of what the helper writes, the end is kept: the runtime's last words say what failed.
constexpr std::size_t keptOutput = 4096;

std::mutex checkMutex;
auto& verdicts = *new std::map<std::string, std::string>;

std::mutex reportMutex;
auto& reported = *new std::set<std::string>;

std::string verdictKey(ModelUse use, const fs::path& folder, const std::string& language) {
    std::string key = (use == ModelUse::voice ? "voice|" : "recognizer|") + language;
    std::vector<fs::path> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        key.append("|").append(file.string());
        if (fs::is_regular_file(file, error)) {
            key.append(":").append(std::to_string(fs::file_size(file, error)));
            key.append(":").append(
                std::to_string(fs::last_write_time(file, error).time_since_epoch().count()));
        }
    }
    return key;
}

// The helper beside the runtime, else beside the program or in its ../libexec/lumoset.
fs::path helperProgram(const SherpaRuntime& runtime) {
    std::vector<fs::path> folders{runtime.folder};
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        folders.push_back(program.parent_path());
        folders.push_back(program.parent_path().parent_path() / "libexec" / "lumoset");
    }
    for (const fs::path& folder : folders) {
        const fs::path file = folder / modelCheckProgram;
        if (::access(file.c_str(), X_OK) == 0) {
            return file;
        }
    }
    return {};
}

// What the runtime said last: the exception's text where it ended on one, else the last line.
std::string lastWords(const std::string& output) {
    std::string text = output;
    if (const std::size_t what = text.rfind("what():"); what != std::string::npos) {
        text = text.substr(what + 7);
        text = text.substr(0, text.find('\n'));
    } else {
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        text = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    }
    const std::size_t start = text.find_first_not_of(' ');
    text = start == std::string::npos ? std::string() : text.substr(start);
    std::replace_if(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
    return text.size() > 400 ? text.substr(0, 400) + "…" : text;
}

struct Run {
    bool started = false;
    bool finished = false;  // false when it was ended for taking too long
    int status = 0;
    std::string output;
};

Run runHelper(const std::vector<std::string>& arguments) {
    Run run;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    // posix_spawn execs at once, so the helper inherits no descriptor marked close-on-exec.
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned != 0) {
        ::close(pipe[0]);
        return run;
    }
    run.started = true;
    const auto deadline = std::chrono::steady_clock::now() + checkLimit;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd readable{pipe[0], POLLIN, 0};
        const int ready = left > 0 ? ::poll(&readable, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            ::kill(child, SIGKILL);
            break;
        }
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            run.finished = true;
            break;
        }
        run.output.append(buffer, static_cast<std::size_t>(got));
        if (run.output.size() > 2 * keptOutput) {
            run.output.erase(0, run.output.size() - keptOutput);
        }
    }
    ::close(pipe[0]);
    while (::waitpid(child, &run.status, 0) < 0 && errno == EINTR) {
    }
    return run;
}

std::string check(const SherpaRuntime& runtime, ModelUse use, const fs::path& folder,
                  const std::string& language) {
    const fs::path helper = helperProgram(runtime);
    if (helper.empty()) {
        return folder.string() + " is not tried: " + modelCheckProgram + " is in none of " +
               runtime.folder + ", the program's folder and its ../libexec/lumoset";
    }
    const Run run = runHelper({helper.string(), use == ModelUse::voice ? "voice" : "recognizer",
                               runtime.folder, folder.string(), language});
    if (!run.started) {
        return folder.string() + " is not tried: " + helper.string() + " can't be started";
    }
    if (!run.finished) {
        return folder.string() + " is refused: the runtime took over " +
               std::to_string(checkLimit.count()) + " s to load it";
    }
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) {
        return {};
    }
    const std::string words = lastWords(run.output);
    if (WIFEXITED(run.status)) {
        return words.empty() ? folder.string() + " can't be loaded" : words;
    }
    return folder.string() + " is refused: the runtime ends the process that loads it (" +
           (words.empty() ? std::string(strsignal(WTERMSIG(run.status))) : words) + ")";
}

}  // namespace

std::string modelLoadProblem(const SherpaRuntime& runtime, ModelUse use, const fs::path& folder,
                             const std::string& language) {
    const std::string key = verdictKey(use, folder, language);
    std::lock_guard lock(checkMutex);
    if (auto found = verdicts.find(key); found != verdicts.end()) {
        return found->second;
    }
    std::string problem = check(runtime, use, folder, language);
    verdicts.emplace(key, problem);
    return problem;
}

std::string sizeProblem(const fs::path& file, std::uintmax_t limit, const char* what) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size <= limit) {
        return {};
    }
    return file.string() + " is larger than " + std::to_string(limit >> 20) + " MiB, the most " +
           what + " may hold";
}

void reportOnce(const std::string& line) {
    std::lock_guard lock(reportMutex);
    if (reported.insert(line).second) {
        std::fprintf(stderr, "libmsc: %s\n", line.c_str());
    }
}

}  // namespace lumoset::msc
