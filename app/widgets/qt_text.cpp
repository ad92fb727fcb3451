#include "app/widgets/qt_text.h"

#include <QFile>

#include "text/convert.h"

namespace lumoset {

Text fromQString(const QString& text) {
    return encodeGbk(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

QString toQString(const Text& text) {
    const std::u16string units = decodeGbk(text);
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

Text utf8FromQString(const QString& text) {
    return text.toStdString();
}

QString qStringFromUtf8(const Text& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::filesystem::path pathFromQString(const QString& name) {
#ifdef _WIN32
    return std::filesystem::path(name.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(name).toStdString());
#endif
}

QString qStringFromPath(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

}  // namespace lumoset
