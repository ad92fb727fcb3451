#include "ocr/picture_download.h"

#include "net/header_text.h"
#include "net/transport.h"
#include "text/convert.h"

namespace lumoset {

Bytes downloadDisplayPicture(const Text& url) {
    TransportRequest request;
    request.url = toUtf8Text(url);
    request.verb = "GET";
    request.timeouts = Timeouts{0, 15000, 15000, 15000};
    request.maxBodyBytes = maxDownloadedPictureBytes;
    TransportResponse response = exchange(request);
    if (!response.completed || !isSuccessStatus(statusCode(response.headerBlock))) {
        return {};
    }
    return std::move(response.body);
}

}  // namespace lumoset
