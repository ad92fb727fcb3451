#include "platform/run_directory.h"

#include <pwd.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace lumoset {

namespace fs = std::filesystem;

namespace {

std::mutex runDirectoryMutex;
fs::path overriddenRunDirectory;

bool isBuildFolder(const fs::path& folder) {
    std::error_code error;
    return !folder.empty() && fs::exists(folder / buildFolderMarker, error);
}

fs::path homeFolder(const std::function<const char*(const char*)>& variable) {
    const char* home = variable("HOME");
    if (home != nullptr && fs::path(home).is_absolute()) {
        return home;
    }
    const passwd* account = ::getpwuid(::geteuid());
    return account != nullptr && account->pw_dir != nullptr ? fs::path(account->pw_dir)
                                                            : fs::path("/tmp");
}

fs::path xdgFolder(const std::function<const char*(const char*)>& variable, const char* name,
                   const char* belowHome) {
    const char* value = variable(name);
    if (value != nullptr && fs::path(value).is_absolute()) {
        return value;
    }
    return homeFolder(variable) / belowHome;
}

WorkingRoots currentRoots() {
    {
        std::lock_guard lock(runDirectoryMutex);
        if (!overriddenRunDirectory.empty()) {
            return {overriddenRunDirectory, overriddenRunDirectory};
        }
    }
    return workingRootsFor(programFolder(), [](const char* name) { return std::getenv(name); });
}

}  // namespace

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

WorkingRoots workingRootsFor(const fs::path& folder,
                             const std::function<const char*(const char*)>& variable) {
    if (isBuildFolder(folder)) {
        return {folder, folder};
    }
    return {xdgFolder(variable, "XDG_CACHE_HOME", ".cache") / "lumoset",
            xdgFolder(variable, "XDG_DATA_HOME", ".local/share") / "lumoset"};
}

fs::path userDataFolder(const std::function<const char*(const char*)>& variable) {
    return xdgFolder(variable, "XDG_DATA_HOME", ".local/share") / "lumoset";
}

fs::path shippedFile(const std::string& name) {
    const fs::path folder = programFolder();
    return isBuildFolder(folder) ? folder / name : folder.parent_path() / "share/lumoset" / name;
}

bool runsInstalled() {
    return !isBuildFolder(programFolder());
}

fs::path runDirectory() {
    {
        std::lock_guard lock(runDirectoryMutex);
        if (!overriddenRunDirectory.empty()) {
            return overriddenRunDirectory;
        }
    }
    return programFolder();
}

void setRunDirectory(const fs::path& folder) {
    std::lock_guard lock(runDirectoryMutex);
    overriddenRunDirectory = folder;
}

fs::path cacheFolder() {
    return currentRoots().cache / u8"缓存";
}
fs::path uploadFolder() {
    return cacheFolder() / u8"上传";
}
fs::path downloadFolder() {
    return cacheFolder() / u8"下载";
}
fs::path audioFolder() {
    return currentRoots().data / u8"音频";
}

fs::path helperProgram(const std::string& name) {
    const fs::path folder = programFolder();
    if (isBuildFolder(folder)) {
        return folder / name;
    }
    return (folder / LUMOSET_LIBEXEC_FROM_BIN / name).lexically_normal();
}

}  // namespace lumoset
