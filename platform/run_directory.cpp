#include "platform/run_directory.h"

#include <sys/auxv.h>

#include <mutex>
#include <system_error>

namespace lumoset {

namespace fs = std::filesystem;

namespace {

std::mutex runDirectoryMutex;
fs::path overriddenRunDirectory;

}  // namespace

fs::path runDirectory() {
    {
        std::lock_guard lock(runDirectoryMutex);
        if (!overriddenRunDirectory.empty()) {
            return overriddenRunDirectory;
        }
    }
    return programFolder();
}

fs::path programFolder() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        return executable.parent_path();
    }
    // Without /proc, the path the program was started by, when that names it absolutely; never
    // the current folder, which whoever starts the program may choose.
    const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    const fs::path startedBy = started != nullptr ? fs::path(started) : fs::path();
    return startedBy.is_absolute() ? startedBy.parent_path() : fs::path();
}

void setRunDirectory(const fs::path& folder) {
    std::lock_guard lock(runDirectoryMutex);
    overriddenRunDirectory = folder;
}

fs::path cacheFolder() {
    return runDirectory() / u8"缓存";
}
fs::path uploadFolder() {
    return cacheFolder() / u8"上传";
}
fs::path downloadFolder() {
    return cacheFolder() / u8"下载";
}
fs::path audioFolder() {
    return runDirectory() / u8"音频";
}

}  // namespace lumoset
