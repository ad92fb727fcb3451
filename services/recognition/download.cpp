#include "services/recognition/download.h"

#include "net/header_text.h"
#include "net/transport.h"
#include "text/convert.h"

namespace lumoset::recognition {

bool downloadPicture(const std::string& url, Bytes& bytes) {
    bytes.clear();
    TransportRequest request;
    // The program sends the address in its own character set, GBK, as the user typed it.
    request.url = toUtf8Text(url);
    request.verb = "GET";
    request.timeouts.connectMs = downloadIdleMs;
    request.timeouts.sendMs = downloadIdleMs;
    request.timeouts.receiveMs = downloadIdleMs;
    request.totalMs = downloadDeadlineMs;
    request.maxBodyBytes = maxDownloadBytes;
    TransportResponse response = exchange(request);
    if (!response.completed || !isSuccessStatus(statusCode(response.headerBlock))) {
        return false;
    }
    bytes = std::move(response.body);
    return true;
}

}  // namespace lumoset::recognition
