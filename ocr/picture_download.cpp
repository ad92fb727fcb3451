#include "ocr/picture_download.h"

#include "net/picture_download.h"

namespace lumoset {

Bytes downloadDisplayPicture(const Text& url) {
    return downloadPicture(url).value_or(Bytes{});
}

}  // namespace lumoset
