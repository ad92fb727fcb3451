#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace lumoset {

namespace fs = std::filesystem;

Bytes readWholeFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::optional<Bytes> bytes = readAllFrom(fd);
    ::close(fd);
    return bytes ? std::move(*bytes) : Bytes();
}

std::optional<Bytes> readAllFrom(int fd) {
    Bytes bytes;
    unsigned char block[65536];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), block, block + got);
    }
}

bool writeAllTo(int fd, std::span<const unsigned char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool writeWholeFile(const fs::path& path, const Bytes& bytes) {
    fs::path temporary = path;
    temporary += ".part-XXXXXX";
    std::string name = temporary.native();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return false;
    }
    ::fchmod(fd, 0644);
    const bool written = writeAllTo(fd, bytes);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(name.c_str(), path.c_str()) != 0) {
        ::unlink(name.c_str());
        return false;
    }
    return true;
}

bool ensureFolder(const fs::path& folder) {
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        return true;
    }
    fs::create_directories(folder, error);
    return fs::is_directory(folder, error);
}

void removeFolderTree(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path entry = it->path();
        if (it->is_directory(error) && !it->is_symlink(error)) {
            removeFolderTree(entry);
        } else {
            fs::remove(entry, error);
        }
        error.clear();
    }
    fs::remove(folder, error);
}

}  // namespace lumoset
