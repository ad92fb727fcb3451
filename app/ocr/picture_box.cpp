#include "app/ocr/picture_box.h"

#include <QImage>
#include <QPixmap>

#include "ocr/picture_convert.h"

namespace lumoset {

namespace {

// Through the picture library, as recognition reads it: the toolkit's own decoders write
// their complaints about damaged pictures straight to standard error.
QImage decode(const Bytes& file) {
    PicturePixels pixels;
    if (!decodePicturePixels(file, pixels)) {
        return {};
    }
    return QImage(pixels.rgba.data(), static_cast<int>(pixels.width),
                  static_cast<int>(pixels.height), static_cast<qsizetype>(pixels.width) * 4,
                  QImage::Format_RGBA8888)
        .copy();
}

}  // namespace

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
}

void PictureBox::showFile(const Bytes& file) {
    const QImage image = decode(file);
    if (image.isNull()) {
        clear();
        return;
    }
    const QSize room = contentsRect().size();
    QPixmap picture = QPixmap::fromImage(image);
    if (picture.width() > room.width() || picture.height() > room.height()) {
        picture = picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    setPixmap(picture);
}

bool PictureBox::hasPicture() const {
    return !pixmap().isNull();
}

}  // namespace lumoset
