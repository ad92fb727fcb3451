#include "tests/ocr/pictures.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace lumoset::test {

std::string pictureFile(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data.toStdString();
}

QImage textPicture(const QStringList& lines, int pixelSize) {
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    const int margin = pixelSize * 2;
    const int lineHeight = metrics.height() * 3 / 2;
    int width = 0;
    for (const QString& line : lines) {
        width = std::max(width, metrics.horizontalAdvance(line));
    }
    QImage image(width + 2 * margin, static_cast<int>(lines.size()) * lineHeight + 2 * margin,
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i) {
        painter.drawText(margin, margin + i * lineHeight + metrics.ascent(), lines[i]);
    }
    return image;
}

QImage standingPicture(const QStringList& columns, int pixelSize) {
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(pixelSize);
    const int margin = pixelSize * 2;
    const int cell = pixelSize * 5 / 4;
    const int pitch = pixelSize * 2;
    qsizetype longest = 0;
    for (const QString& column : columns) {
        longest = std::max(longest, column.size());
    }
    QImage image(static_cast<int>(columns.size()) * pitch + 2 * margin,
                 static_cast<int>(longest) * cell + 2 * margin, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int c = 0; c < columns.size(); ++c) {
        const int x = image.width() - margin - (c + 1) * pitch;
        for (int i = 0; i < columns[c].size(); ++i) {
            painter.drawText(QRect(x, margin + i * cell, pitch, cell), Qt::AlignCenter,
                             columns[c].mid(i, 1));
        }
    }
    return image;
}

QImage photographed(const QImage& page, double degrees) {
    QImage shot(page.width() + 160, page.height() + 160, QImage::Format_RGB32);
    shot.fill(QColor(110, 110, 105));
    QPainter painter(&shot);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(shot.width() / 2.0, shot.height() / 2.0);
    painter.rotate(degrees);
    painter.translate(-page.width() / 2.0, -page.height() / 2.0);
    painter.drawImage(0, 0, page);
    painter.resetTransform();
    QLinearGradient light(0, 0, shot.width(), shot.height());
    light.setColorAt(0, QColor(0, 0, 0, 0));
    light.setColorAt(1, QColor(0, 0, 0, 80));
    painter.fillRect(shot.rect(), light);
    painter.end();
    return shot
        .scaled(shot.width() * 3 / 4, shot.height() * 3 / 4, Qt::IgnoreAspectRatio,
                Qt::SmoothTransformation)
        .scaled(shot.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

namespace {

void appendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void appendPngChunk(std::string& out, const std::string& type, const std::string& data) {
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    out += type + data;
    appendBigEndian(out, crc32(type + data));
}

}  // namespace

std::string pictureDeclaring(const char* format, std::uint32_t width, std::uint32_t height) {
    std::string file;
    if (std::string(format) == "JPEG") {
        // A small picture whose frame header is made to declare the size, without its end
        // marker, so a decoder fills in what the scan lacks. Filler after it makes the file
        // long enough for the picture library to believe the size.
        QImage small(16, 16, QImage::Format_RGB32);
        small.fill(Qt::gray);
        file = pictureFile(small, "JPEG");
        const std::size_t frame = file.find("\xFF\xC0");
        file[frame + 5] = static_cast<char>(height >> 8);
        file[frame + 6] = static_cast<char>(height & 0xFF);
        file[frame + 7] = static_cast<char>(width >> 8);
        file[frame + 8] = static_cast<char>(width & 0xFF);
        file.resize(file.size() - 2);
        return file + std::string(std::size_t{width} * height / 100, '\0');
    }
    if (std::string(format) == "PNG") {
        file = "\x89PNG\r\n\x1A\n";
        std::string header;
        appendBigEndian(header, width);
        appendBigEndian(header, height);
        header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, not interlaced
        appendPngChunk(file, "IHDR", header);
        // The start of a deflate stream of zero rows, which would go on for gigabytes.
        const QByteArray rows = qCompress(QByteArray(64 * 1024, '\0'), 9).mid(4, 600);
        appendPngChunk(file, "IDAT", rows.toStdString());
        return file;
    }
    // TIFF, little-endian: one uncompressed strip of 8-bit grey, nearly all of it missing.
    const std::uint32_t entries[][3] = {
        {256, 4, width}, {257, 4, height}, {258, 3, 8},
        {259, 3, 1},     {262, 3, 1},      {273, 4, 126},
        {277, 3, 1},     {278, 4, height}, {279, 4, width * height},
    };
    file = std::string("II*\0", 4);
    appendLittleEndian(file, 8, 4);
    appendLittleEndian(file, std::size(entries), 2);
    for (const auto& [tag, type, value] : entries) {
        appendLittleEndian(file, tag, 2);
        appendLittleEndian(file, type, 2);
        appendLittleEndian(file, 1, 4);
        appendLittleEndian(file, value, 4);
    }
    appendLittleEndian(file, 0, 4);
    return file + std::string(800, '\0');
}

bool similarColor(QColor actual, QColor expected) {
    return std::abs(actual.red() - expected.red()) < 40 &&
           std::abs(actual.green() - expected.green()) < 40 &&
           std::abs(actual.blue() - expected.blue()) < 40;
}

}  // namespace lumoset::test
