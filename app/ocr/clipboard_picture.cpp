#include "app/ocr/clipboard_picture.h"

#include <QBuffer>
#include <QMimeData>
#include <QUrl>

#include "ocr/picture_convert.h"

namespace lumoset {

ClipboardPicture pictureOnClipboard(const QMimeData* data) {
    ClipboardPicture picture;
    if (data == nullptr) {
        return picture;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            picture.localFile = url.toLocalFile();
            return picture;
        }
    }
    for (const char* format : {"image/png", "image/jpeg", "image/bmp"}) {
        const QByteArray bytes = data->data(QString::fromLatin1(format));
        if (!bytes.isEmpty()) {
            picture.file.assign(bytes.begin(), bytes.end());
            return picture;
        }
    }
    if (data->hasImage()) {
        picture.file = pictureFileOf(qvariant_cast<QImage>(data->imageData()));
    }
    return picture;
}

Bytes pictureFileOf(const QImage& image) {
    if (image.isNull() || image.width() > maxPictureSide || image.height() > maxPictureSide ||
        static_cast<long>(image.width()) * image.height() > maxPicturePixels) {
        return {};
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return {};
    }
    return Bytes(png.begin(), png.end());
}

}  // namespace lumoset
