// Checked descriptors into the per-user private folder: what is checked there is what the
// program then writes through or loads, so another account can't swap a folder or file in between.
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace lumoset {

// An open file descriptor, closed when it goes out of scope.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// The per-user private folder below $TMPDIR (or /tmp), created with mode 0700. Empty when it
// can't be made, is a symlink, is owned by another account or is open to others: such a folder
// could hold a library somebody else planted.
std::filesystem::path privateTemporaryFolder();

// Opens `name` below the open folder `parent` (an absolute `name` with AT_FDCWD), never through
// a symlink in its last step. The descriptor is kept only when it is a folder, or a regular file,
// owned by this account and not writable by group or others; anything else may have been planted
// by another account and gives an empty descriptor.
Descriptor openOwnFolder(int parent, const std::filesystem::path& name);
Descriptor openOwnFile(int parent, const std::filesystem::path& name);

// Creates the folder `name` below `parent` with mode 0700 when it is missing, then opens it as
// openOwnFolder does.
Descriptor makeOwnFolder(int parent, const std::filesystem::path& name);

// Writes `bytes` as `name` into the open folder `folder` unless an entry of that name is already
// there. The bytes go to a private name first and are then linked (or, where hard links are
// refused, renamed without replacing) into place, so a reader never sees a half-written file and
// an existing one is never replaced. Failures are silent: the lookup goes on elsewhere.
void placeOnce(int folder, const std::string& name, std::span<const unsigned char> bytes);

}  // namespace lumoset
