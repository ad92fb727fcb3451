#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

#include "platform/files.h"

namespace lumoset {

namespace fs = std::filesystem;

Descriptor::~Descriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

namespace {

// O_NONBLOCK and O_NOCTTY keep a planted FIFO or terminal from holding or taking over the
// process before its kind is seen.
Descriptor openOwn(int parent, const fs::path& name, int kindFlag, mode_t kind) {
    Descriptor opened(
        ::openat(parent, name.c_str(),
                 O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | kindFlag));
    struct stat info;
    if (!opened || ::fstat(opened.get(), &info) != 0 || (info.st_mode & S_IFMT) != kind ||
        info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return {};
    }
    return opened;
}

}  // namespace

fs::path privateTemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    const fs::path root = (base != nullptr && *base != '\0') ? fs::path(base) : fs::path("/tmp");
    const fs::path folder = root / ("lumoset-" + std::to_string(::geteuid()));
    return makeOwnFolder(AT_FDCWD, folder) ? folder : fs::path();
}

Descriptor openOwnFolder(int parent, const fs::path& name) {
    return openOwn(parent, name, O_DIRECTORY, S_IFDIR);
}

Descriptor openOwnFile(int parent, const fs::path& name) {
    return openOwn(parent, name, 0, S_IFREG);
}

Descriptor makeOwnFolder(int parent, const fs::path& name) {
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    return openOwnFolder(parent, name);
}

void placeOnce(int folder, const std::string& name, std::span<const unsigned char> bytes) {
    struct stat existing;
    if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return;
    }
    // Unique among every copy of the program sharing the folder, also across pid namespaces.
    const std::string partial =
        name + ".part" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device()());
    Descriptor file(::openat(folder, partial.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!file) {
        return;
    }
    const bool written = writeAllTo(file.get(), bytes);
    file = Descriptor();
    if (written && ::linkat(folder, partial.c_str(), folder, name.c_str(), 0) != 0 &&
        errno != EEXIST) {
        ::renameat2(folder, partial.c_str(), folder, name.c_str(), RENAME_NOREPLACE);
    }
    ::unlinkat(folder, partial.c_str(), 0);
}

}  // namespace lumoset
