// Unpacking a downloaded model archive with libarchive, refusing what could reach outside the
// folder it unpacks into.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumoset::models {

// Unpacks into the existing `folder` the entries of `archive` (tar, optionally compressed with
// bzip2, gzip or xz, or zip) that `files` names: an entry is kept when its path, or its path
// below the archive's top folder, is listed, or lies below a listed path ending in "/". The whole
// archive is refused, with the reason, when an entry's path is absolute or holds "..", when a
// link leads out of the folder, when its entries add up to more than `maxBytes`, when it is
// damaged or cut short, or on a write failure; `folder` then holds whatever was written so far.
// Nothing when it unpacked.
std::optional<std::string> unpackArchive(const std::filesystem::path& archive,
                                         const std::filesystem::path& folder,
                                         const std::vector<std::string>& files,
                                         std::uint64_t maxBytes,
                                         const std::atomic<bool>* cancelled = nullptr);

}  // namespace lumoset::models
