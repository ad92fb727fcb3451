// Fetching a picture by its web address, within a size cap and deadlines.
#pragma once

#include <string>

#include "text/types.h"

namespace lumoset::recognition {

// The picture at `url` (GBK, as the program sends it) into `bytes`, fetched by downloadPicture
// (net/picture_download.h). False on any failure, with `bytes` empty.
bool downloadPicture(const std::string& url, Bytes& bytes);

}  // namespace lumoset::recognition
