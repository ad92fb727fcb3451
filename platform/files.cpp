#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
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

std::optional<Bytes> readAllFrom(int fd, std::size_t limit) {
    Bytes bytes;
    unsigned char block[65536];
    while (bytes.size() < limit) {
        const ssize_t got = ::read(fd, block, std::min(sizeof block, limit - bytes.size()));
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
    return bytes;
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

FileInProgress::FileInProgress(const fs::path& folder) : folder_(folder.empty() ? "." : folder) {
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    // Naming it at the end goes through /proc; without that the file gets a name now.
    if (fd_ >= 0 && ::access(("/proc/self/fd/" + std::to_string(fd_)).c_str(), F_OK) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) {
        std::string name = (folder_ / ".part-XXXXXX").native();
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) {
            return;
        }
        temporary_ = name;
    }
    ::fchmod(fd_, 0644);
}

FileInProgress::~FileInProgress() {
    if (fd_ >= 0) {
        ::close(fd_);
        if (!temporary_.empty()) {
            ::unlink(temporary_.c_str());
        }
    }
}

bool FileInProgress::commit(const fs::path& target) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (temporary_.empty()) {
        // An unnamed file can't be linked over an existing name: it gets a hidden name first,
        // for the moment between the link and the rename.
        for (int attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
            const fs::path name =
                folder_ / (".part-" + std::to_string(::getpid()) + "-" + std::to_string(attempt));
            if (::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd_)).c_str(), AT_FDCWD,
                         name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temporary_ = name;
            } else if (errno != EEXIST) {
                return false;
            }
        }
        if (temporary_.empty()) {
            return false;
        }
    }
    if (::close(fd_) != 0 || std::rename(temporary_.c_str(), target.c_str()) != 0) {
        const int cause = errno;
        fd_ = -1;
        ::unlink(temporary_.c_str());
        errno = cause;
        return false;
    }
    fd_ = -1;
    return true;
}

bool writeWholeFile(const fs::path& path, const Bytes& bytes) {
    FileInProgress file(path.parent_path());
    return file.valid() && writeAllTo(file.fd(), bytes) && file.commit(path);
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
