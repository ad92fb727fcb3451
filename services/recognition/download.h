// Fetching a picture by its web address, within a size cap and deadlines.
#pragma once

#include <string>

namespace lumoset::recognition {

inline constexpr long long maxDownloadBytes = 64LL * 1024 * 1024;
inline constexpr long downloadDeadlineSeconds = 60;  // the whole download
inline constexpr long downloadIdleSeconds = 15;      // without a byte, or to connect

// GETs `url` (http or https, redirects followed, no proxy; spaces and bytes beyond ASCII
// percent-encoded) into `bytes`. False on any failure:
// another scheme, an error status, over the cap or past a deadline.
bool downloadPicture(const std::string& url, std::string& bytes);

}  // namespace lumoset::recognition
