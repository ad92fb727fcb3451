#include "models/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

namespace lumoset::models {

namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

std::vector<std::string> partsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts, std::size_t from = 0) {
    std::string path;
    for (std::size_t i = from; i < parts.size(); ++i) {
        path += (path.empty() ? "" : "/") + parts[i];
    }
    return path;
}

bool listed(const std::string& path, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        if (path == file || path + "/" == file ||
            (file.back() == '/' && path.rfind(file, 0) == 0)) {
            return true;
        }
    }
    return false;
}

// Where `link`'s target (relative to the folder holding `link`) lands, or nothing when it
// leaves the unpacked folder.
bool staysInside(const std::vector<std::string>& linkParts, const std::string& target) {
    if (target.empty() || target[0] == '/') {
        return false;
    }
    long depth = static_cast<long>(linkParts.size()) - 1;
    std::size_t start = 0;
    while (start <= target.size()) {
        const std::size_t slash = target.find('/', start);
        const std::size_t end = slash == std::string::npos ? target.size() : slash;
        const std::string part = target.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0) {
                return false;
            }
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

class Unpacker {
  public:
    Unpacker(const std::filesystem::path& folder, const std::vector<std::string>& files,
             std::uint64_t maxBytes, const std::atomic<bool>* cancelled)
        : folder_(folder), files_(files), maxBytes_(maxBytes), cancelled_(cancelled) {}

    std::optional<std::string> run(archive* reader) {
        for (;;) {
            archive_entry* entry = nullptr;
            const int read = archive_read_next_header(reader, &entry);
            if (read == ARCHIVE_EOF) {
                return std::nullopt;
            }
            if (read < ARCHIVE_WARN) {
                return damaged(reader);
            }
            if (auto problem = take(reader, entry)) {
                return problem;
            }
        }
    }

  private:
    std::optional<std::string> damaged(archive* reader) {
        const char* message = archive_error_string(reader);
        return std::string("the archive is damaged or cut short: ") +
               (message != nullptr ? message : "unreadable");
    }

    std::optional<std::string> tooLarge() {
        return "the archive unpacks to more than the " + std::to_string(maxBytes_) +
               " bytes declared";
    }

    // The path `parts` is kept under, or empty when it is not kept.
    std::string keptPath(const std::vector<std::string>& parts) const {
        const std::string whole = joined(parts);
        if (listed(whole, files_)) {
            return whole;
        }
        const std::string below = joined(parts, 1);
        if (parts.size() > 1 && listed(below, files_)) {
            return below;
        }
        return {};
    }

    std::optional<std::string> take(archive* reader, archive_entry* entry) {
        if (cancelled_ != nullptr && cancelled_->load()) {
            return std::string("cancelled");
        }
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName != nullptr ? rawName : "";
        if (name.empty() || name[0] == '/') {
            return "the archive holds an absolute path: " + name;
        }
        const std::vector<std::string> parts = partsOf(name);
        for (const std::string& part : parts) {
            if (part == "..") {
                return "the archive holds a path that climbs out with \"..\": " + name;
            }
        }
        const mode_t type = archive_entry_filetype(entry);
        const char* symlink = archive_entry_symlink(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        if (symlink != nullptr && !staysInside(parts, symlink)) {
            return "the archive holds a link leading out of its folder: " + name + " -> " + symlink;
        }
        if (hardlink != nullptr) {
            const std::vector<std::string> target = partsOf(hardlink);
            if (hardlink[0] == '/' ||
                std::find(target.begin(), target.end(), "..") != target.end()) {
                return "the archive holds a link leading out of its folder: " + name + " -> " +
                       hardlink;
            }
        }
        const std::int64_t declared =
            archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        if (parts.empty()) {
            return std::nullopt;  // "./"
        }
        const std::string kept = keptPath(parts);
        if (kept.empty() || type == AE_IFDIR) {
            // Not kept: its size still counts, its data is passed over.
            if (declared > 0) {
                if (static_cast<std::uint64_t>(declared) >
                    maxBytes_ - std::min(total_, maxBytes_)) {
                    return tooLarge();
                }
                total_ += static_cast<std::uint64_t>(declared);
            }
            if (!kept.empty()) {
                return makeFolders(kept, true);
            }
            return std::nullopt;
        }
        for (const std::string& link : links_) {
            if (kept.rfind(link + "/", 0) == 0) {
                return "the archive writes through a link it made: " + name;
            }
        }
        if (auto problem = makeFolders(kept, false)) {
            return problem;
        }
        const std::filesystem::path target = folder_ / kept;
        if (symlink != nullptr) {
            links_.insert(kept);
            if (::symlink(symlink, target.c_str()) != 0) {
                return writeProblem(kept);
            }
            return std::nullopt;
        }
        if (hardlink != nullptr) {
            const std::string linkedTo = keptPath(partsOf(hardlink));
            if (linkedTo.empty() || links_.count(linkedTo) != 0) {
                return std::nullopt;  // its data was not kept
            }
            if (::link((folder_ / linkedTo).c_str(), target.c_str()) != 0) {
                return writeProblem(kept);
            }
            return std::nullopt;
        }
        if (type != AE_IFREG) {
            return std::nullopt;  // devices, fifos: never made
        }
        return writeFile(reader, kept, target);
    }

    std::optional<std::string> makeFolders(const std::string& kept, bool whole) {
        std::vector<std::string> parts = partsOf(kept);
        if (!whole) {
            parts.pop_back();
        }
        std::filesystem::path path = folder_;
        std::string sofar;
        for (const std::string& part : parts) {
            sofar += (sofar.empty() ? "" : "/") + part;
            if (links_.count(sofar) != 0) {
                return "the archive writes through a link it made: " + kept;
            }
            path /= part;
            if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
                return writeProblem(sofar);
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> writeProblem(const std::string& name) const {
        return "writing " + name + ": " + std::strerror(errno);
    }

    std::optional<std::string> writeFile(archive* reader, const std::string& kept,
                                         const std::filesystem::path& target) {
        const int fd =
            ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            return writeProblem(kept);
        }
        std::optional<std::string> problem;
        const void* block = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        for (;;) {
            if (cancelled_ != nullptr && cancelled_->load()) {
                problem = "cancelled";
                break;
            }
            const int read = archive_read_data_block(reader, &block, &length, &offset);
            if (read == ARCHIVE_EOF) {
                break;
            }
            if (read < ARCHIVE_WARN) {
                problem = damaged(reader);
                break;
            }
            const auto end = static_cast<std::uint64_t>(offset) + length;
            if (end > maxBytes_ - std::min(total_, maxBytes_)) {
                problem = tooLarge();
                break;
            }
            const char* data = static_cast<const char*>(block);
            std::size_t left = length;
            off_t at = offset;
            while (left > 0) {
                const ssize_t written = ::pwrite(fd, data, left, at);
                if (written < 0 && errno == EINTR) {
                    continue;
                }
                if (written <= 0) {
                    problem = writeProblem(kept);
                    break;
                }
                data += written;
                at += written;
                left -= static_cast<std::size_t>(written);
            }
            if (problem) {
                break;
            }
            written_ = std::max(written_, end);
        }
        total_ += written_;
        written_ = 0;
        if (::close(fd) != 0 && !problem) {
            problem = writeProblem(kept);
        }
        return problem;
    }

    std::filesystem::path folder_;
    const std::vector<std::string>& files_;
    std::uint64_t maxBytes_;
    const std::atomic<bool>* cancelled_;
    std::uint64_t total_ = 0;
    std::uint64_t written_ = 0;  // of the file being written
    std::set<std::string> links_;
};

}  // namespace

std::optional<std::string> unpackArchive(const std::filesystem::path& archivePath,
                                         const std::filesystem::path& folder,
                                         const std::vector<std::string>& files,
                                         std::uint64_t maxBytes,
                                         const std::atomic<bool>* cancelled) {
    Reader reader(archive_read_new(), &archive_read_free);
    if (!reader) {
        return std::string("the archive reader could not start");
    }
    archive_read_support_filter_bzip2(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK) {
        const char* message = archive_error_string(reader.get());
        return std::string("the archive is damaged or cut short, or no archive: ") +
               (message != nullptr ? message : "unknown format");
    }
    Unpacker unpacker(folder, files, maxBytes, cancelled);
    return unpacker.run(reader.get());
}

}  // namespace lumoset::models
