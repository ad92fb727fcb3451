// The forms' scale is worked out from the application font's size without matching the font; it
// comes out as the size of the font the toolkit matches would give.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <algorithm>

#include "app/widgets/form_geometry.h"

namespace lumoset {
namespace {

TEST(FormScale, IsTheMatchedFontsPixelSizeOverTwelve) {
    const QFont original = QApplication::font();
    const struct {
        double points;
        int pixels;
    } sizes[] = {{0, 0}, {9, 0}, {12, 0}, {16.5, 0}, {30, 0}, {0, 10}, {0, 17}, {0, 26}};
    for (const auto& size : sizes) {
        QFont font = original;
        if (size.points > 0) {
            font.setPointSizeF(size.points);
        } else if (size.pixels > 0) {
            font.setPixelSize(size.pixels);
        }
        QApplication::setFont(font);
        const double matched = std::max(1.0, QFontInfo(QApplication::font()).pixelSize() / 12.0);
        EXPECT_DOUBLE_EQ(formScale(), matched) << size.points << " pt, " << size.pixels << " px";
    }
    QApplication::setFont(original);
}

}  // namespace
}  // namespace lumoset
