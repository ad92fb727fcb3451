#include "net/picture_download.h"

#include "net/header_text.h"
#include "net/transport.h"
#include "text/convert.h"

namespace lumoset {

std::optional<Bytes> downloadPicture(const Text& url) {
    TransportRequest request;
    request.url = toUtf8Text(url);
    request.verb = "GET";
    request.timeouts.connectMs = pictureDownloadIdleMs;
    request.timeouts.sendMs = pictureDownloadIdleMs;
    request.timeouts.receiveMs = pictureDownloadIdleMs;
    request.totalMs = pictureDownloadDeadlineMs;
    request.maxBodyBytes = maxPictureDownloadBytes;
    TransportResponse response = exchange(request);
    if (!response.completed || !isSuccessStatus(statusCode(response.headerBlock))) {
        return std::nullopt;
    }
    return std::move(response.body);
}

}  // namespace lumoset
