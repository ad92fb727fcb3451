// Fetching a web picture for display.
#pragma once

#include "text/types.h"

namespace lumoset {

// The picture at `url` as downloadPicture (net/picture_download.h) fetches it; empty bytes when
// it can't be fetched.
Bytes downloadDisplayPicture(const Text& url);

}  // namespace lumoset
