// What a clipboard offers the picture window: a copied picture, or a copied picture file.
#pragma once

#include <QImage>
#include <QString>

#include "text/types.h"

class QMimeData;

namespace lumoset {

struct ClipboardPicture {
    QString localFile;  // a copied file: the first local file of a URI list
    Bytes file;         // a copied picture, as the bytes of a picture file
    bool empty() const { return localFile.isEmpty() && file.empty(); }
};

// The picture `data` carries. A copied file comes first, as a file manager offers both; then the
// encoded formats as the source program wrote them (PNG, JPEG, BMP), then a decoded picture,
// which is written as PNG. Empty when `data` holds no picture (text only, or nothing).
ClipboardPicture pictureOnClipboard(const QMimeData* data);

// The PNG file of `image`; empty for a null picture and for one beyond the picture limits
// (wider or higher than maxPictureSide, more pixels than maxPicturePixels), which is then no
// more readable than a file declaring that size.
Bytes pictureFileOf(const QImage& image);

}  // namespace lumoset
