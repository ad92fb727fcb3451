// Fetching a picture by its web address, within a size cap and deadlines.
#pragma once

#include <cstddef>
#include <string>

#include "text/types.h"

namespace lumoset::recognition {

inline constexpr std::size_t maxDownloadBytes = std::size_t{64} << 20;
inline constexpr int downloadDeadlineMs = 60000;  // the whole download
inline constexpr int downloadIdleMs = 15000;      // without a byte, or to connect

// GETs `url` through the program's own transport (http or https, redirects followed as the
// program follows them, no proxy; spaces and bytes beyond ASCII percent-encoded) into `bytes`.
// False on any failure: another scheme, a final status other than 2xx, over the cap or past a
// deadline.
bool downloadPicture(const std::string& url, Bytes& bytes);

}  // namespace lumoset::recognition
