// Pictures made on the spot for the picture-to-text tests.
#pragma once

#include <QColor>
#include <QImage>
#include <QStringList>
#include <cstdint>
#include <string>

namespace lumoset::test {

// The file bytes of `image` in `format` ("PNG", "JPEG", "BMP", ...).
std::string pictureFile(const QImage& image, const char* format);

// Black lines of text in WenQuanYi Zen Hei at `pixelSize` on white, one below the other with a
// margin around them: what the recognition service is given to read.
QImage textPicture(const QStringList& lines, int pixelSize = 28);

// Columns of upright characters read top to bottom, the first column rightmost, in WenQuanYi Zen
// Hei at `pixelSize` on white.
QImage standingPicture(const QStringList& columns, int pixelSize = 32);

// `page` as a phone would shoot it: turned by `degrees` on a grey table, lit unevenly and a little
// blurred.
QImage photographed(const QImage& page, double degrees);

// A file of under a kilobyte, "JPEG", "PNG" or "TIFF", whose header declares a picture of `width`
// by `height` pixels; what little pixel data follows is cut short.
std::string pictureDeclaring(const char* format, std::uint32_t width, std::uint32_t height);

// Whether two colours agree within what lossy encoders change.
bool similarColor(QColor actual, QColor expected);

}  // namespace lumoset::test
