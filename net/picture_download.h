// Fetching a picture by its web address, within a size cap and deadlines: the picture window
// shows what it fetches, the recognition service reads it.
#pragma once

#include <cstddef>
#include <optional>

#include "text/types.h"

namespace lumoset {

inline constexpr std::size_t maxPictureDownloadBytes = std::size_t{64} << 20;
inline constexpr int pictureDownloadDeadlineMs = 60000;  // the whole download
inline constexpr int pictureDownloadIdleMs = 15000;      // without a byte, or to connect

// GETs `url` (GBK, as the user typed it; http or https) through exchange(): no cookies, no
// headers of the program's own, redirects followed, no proxy, the server's certificate checked,
// spaces and bytes beyond ASCII percent-encoded. The body of a 2xx answer; none on any failure:
// another scheme, a final status other than 2xx, over the cap or past a deadline.
std::optional<Bytes> downloadPicture(const Text& url);

}  // namespace lumoset
