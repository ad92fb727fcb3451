#include "services/recognition/download.h"

#include "net/picture_download.h"

namespace lumoset::recognition {

bool downloadPicture(const std::string& url, Bytes& bytes) {
    std::optional<Bytes> picture = lumoset::downloadPicture(url);
    bytes = picture ? std::move(*picture) : Bytes{};
    return picture.has_value();
}

}  // namespace lumoset::recognition
