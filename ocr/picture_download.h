// Fetching a web picture for display.
#pragma once

#include <cstddef>

#include "text/types.h"

namespace lumoset {

// Fetches `url` (GBK; http or https) with a plain GET: no cookies, no headers of the program's
// own, redirects followed, no proxy, the server's certificate checked. Returns the body of a
// successful (2xx) answer, otherwise empty bytes. Gives up when the server can't be reached
// within 15 seconds or no byte moves for 15, a minute after asking, or when the picture passes
// maxDownloadedPictureBytes.
Bytes downloadDisplayPicture(const Text& url);

inline constexpr std::size_t maxDownloadedPictureBytes = std::size_t{64} << 20;

}  // namespace lumoset
