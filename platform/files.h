// Whole files and folder trees below the run directory.
#pragma once

#include <filesystem>
#include <optional>
#include <span>

#include "text/types.h"

namespace lumoset {

// The whole content of the file at `path`; empty when it can't be read.
Bytes readWholeFile(const std::filesystem::path& path);

// Everything left to read from the open file `fd`, up to its end or, sooner, to `limit` bytes;
// nothing on an error.
std::optional<Bytes> readAllFrom(int fd, std::size_t limit = static_cast<std::size_t>(-1));

// Replaces the file at `path` with `bytes` in one step: the bytes go to a temporary file in the
// same folder, which is then renamed over `path`, so a reader never sees a half-written file.
// Returns whether the file now holds every byte; on failure `path` is left as it was.
bool writeWholeFile(const std::filesystem::path& path, const Bytes& bytes);

// A file that grows unseen in the folder of its final name and takes that name in one step. It
// is unnamed (O_TMPFILE) where the file system allows, so that nothing is left behind when the
// process is killed; elsewhere it has a hidden temporary name, removed unless it is committed.
class FileInProgress {
  public:
    // Opens the file in `folder`; valid() tells whether that worked, and errno why not.
    explicit FileInProgress(const std::filesystem::path& folder);
    // Removes the file unless it was committed.
    ~FileInProgress();
    FileInProgress(const FileInProgress&) = delete;
    FileInProgress& operator=(const FileInProgress&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Gives the file the name `target` (in the folder it was opened in), replacing a file of
    // that name; false with errno set, and nothing changed at `target`, when that fails.
    bool commit(const std::filesystem::path& target);

  private:
    std::filesystem::path folder_;
    std::filesystem::path temporary_;  // empty while the file has no name
    int fd_ = -1;
};

// Writes every byte to the open file `fd`, retrying short writes; false on an error.
bool writeAllTo(int fd, std::span<const unsigned char> bytes);

// Creates `folder`, and the folders above it, when missing. Returns whether it exists now.
bool ensureFolder(const std::filesystem::path& folder);

// Removes `folder` depth first; what can't be removed stays and the rest still goes.
void removeFolderTree(const std::filesystem::path& folder);

}  // namespace lumoset
