#include "platform/picture_cache.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/private_folder.h"

namespace lumoset {

namespace {

namespace fs = std::filesystem;

constexpr char prefix[] = "pictures-";

fs::path cacheFolder;  // set once, before any thread runs

// Whether `name` is "pictures-<pid>" of a process that no longer runs.
bool leftBehind(const std::string& name) {
    if (!name.starts_with(prefix)) {
        return false;
    }
    const std::string digits = name.substr(sizeof prefix - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        digits.size() > 9) {
        return false;
    }
    return ::kill(static_cast<pid_t>(std::stol(digits)), 0) != 0 && errno == ESRCH;
}

}  // namespace

fs::path keepPictureCachePrivate() {
    const fs::path root = privateTemporaryFolder();
    if (root.empty()) {
        return {};
    }
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
        if (entry.is_directory(error) && !entry.is_symlink(error) &&
            leftBehind(entry.path().filename().string())) {
            fs::remove_all(entry.path(), error);
        }
    }
    const fs::path folder = root / (prefix + std::to_string(::getpid()));
    if (!makeOwnFolder(AT_FDCWD, folder)) {
        return {};
    }
    cacheFolder = folder;
    ::setenv("MAGICK_TMPDIR", folder.c_str(), 1);
    std::atexit(removePictureCache);
    return folder;
}

void removePictureCache() {
    if (!cacheFolder.empty()) {
        std::error_code error;
        fs::remove_all(cacheFolder, error);
    }
}

}  // namespace lumoset
