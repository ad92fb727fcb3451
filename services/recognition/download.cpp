#include "services/recognition/download.h"

#include <curl/curl.h>

#include <memory>

#include "net/transport.h"

namespace lumoset::recognition {

namespace {

size_t collect(char* data, size_t size, size_t count, void* target) {
    auto& bytes = *static_cast<std::string*>(target);
    const size_t length = size * count;
    if (static_cast<long long>(bytes.size() + length) > maxDownloadBytes) {
        return 0;  // over the cap: the transfer ends in a write error
    }
    bytes.append(data, length);
    return length;
}

}  // namespace

bool downloadPicture(const std::string& url, std::string& bytes) {
    bytes.clear();
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                   curl_easy_cleanup);
    if (!curl) {
        return false;
    }
    CURL* handle = curl.get();
    // The address as sent may hold spaces and bytes beyond ASCII, which a URL can't.
    const std::string address = escapeForRequestLine(url);
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, downloadIdleSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, downloadIdleSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, downloadDeadlineSeconds);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxDownloadBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &bytes);
    const bool done = curl_easy_perform(handle) == CURLE_OK;
    if (!done) {
        bytes.clear();
    }
    return done;
}

}  // namespace lumoset::recognition
