#include "services/recognition/download.h"

#include <charconv>

#include "net/transport.h"

namespace lumoset::recognition {

namespace {

// The status code of the status line a header block starts with; 0 when there is none.
int statusOf(const Text& headerBlock) {
    const auto space = headerBlock.find(' ');
    int status = 0;
    if (space != Text::npos) {
        std::from_chars(headerBlock.data() + space + 1, headerBlock.data() + headerBlock.size(),
                        status);
    }
    return status;
}

}  // namespace

bool downloadPicture(const std::string& url, Bytes& bytes) {
    bytes.clear();
    TransportRequest request;
    // The address as sent may hold spaces and bytes beyond ASCII, which a URL can't.
    request.url = escapeForRequestLine(url);
    request.verb = "GET";
    request.timeouts.connectMs = downloadIdleMs;
    request.timeouts.sendMs = downloadIdleMs;
    request.timeouts.receiveMs = downloadIdleMs;
    request.totalMs = downloadDeadlineMs;
    request.maxBodyBytes = maxDownloadBytes;
    TransportResponse response = exchange(request);
    const int status = statusOf(response.headerBlock);
    if (!response.completed || status < 200 || status >= 400) {
        return false;
    }
    bytes = std::move(response.body);
    return true;
}

}  // namespace lumoset::recognition
