// Whole files and folder trees below the run directory.
#pragma once

#include <filesystem>
#include <optional>
#include <span>

#include "text/types.h"

namespace lumoset {

// The whole content of the file at `path`; empty when it can't be read.
Bytes readWholeFile(const std::filesystem::path& path);

// Everything left to read from the open file `fd`, up to its end; nothing on an error.
std::optional<Bytes> readAllFrom(int fd);

// Replaces the file at `path` with `bytes` in one step: the bytes go to a temporary file in the
// same folder, which is then renamed over `path`, so a reader never sees a half-written file.
// Returns whether the file now holds every byte; on failure `path` is left as it was.
bool writeWholeFile(const std::filesystem::path& path, const Bytes& bytes);

// Writes every byte to the open file `fd`, retrying short writes; false on an error.
bool writeAllTo(int fd, std::span<const unsigned char> bytes);

// Creates `folder`, and the folders above it, when missing. Returns whether it exists now.
bool ensureFolder(const std::filesystem::path& folder);

// Removes `folder` depth first; what can't be removed stays and the rest still goes.
void removeFolderTree(const std::filesystem::path& folder);

}  // namespace lumoset
