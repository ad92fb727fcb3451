// Texts and file names crossing between the window toolkit and the rest of the program.
#include "app/widgets/qt_text.h"

#include <gtest/gtest.h>

#include <QFile>

#include "tests/support/test_support.h"
#include "text/convert.h"

using namespace lumoset;
namespace fs = std::filesystem;

TEST(QtText, Utf8KeepsEveryCharacterBothWays) {
    const struct {
        const char* what;
        QString text;
        std::string utf8;
    } cases[] = {
        {"Korean", QStringLiteral("안녕하세요"), "안녕하세요"},
        {"Vietnamese", QStringLiteral("Tiếng Việt ư ơ ạ"), "Tiếng Việt ư ơ ạ"},
        {"French, Spanish, Portuguese", QStringLiteral("ça, año, não, põe"), "ça, año, não, põe"},
        {"an emoji outside the basic plane", QStringLiteral("ok 😀"), "ok \xF0\x9F\x98\x80"},
        {"Chinese with a line break", QStringLiteral("你好\n世界"), "你好\n世界"},
        {"empty", QString(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8FromQString(c.text), c.utf8);
        EXPECT_EQ(qStringFromUtf8(c.utf8), c.text);
    }
    // Bytes that are no UTF-8 still show, as the replacement character.
    EXPECT_EQ(qStringFromUtf8("a\xFF"
                              "b"),
              QStringLiteral("a\uFFFDb"));
}

// For text GBK can hold, the direct way gives the same bytes as the way through GBK, so what
// the program sends for such text does not change.
TEST(QtText, Utf8OfTextGbkCanHoldEqualsTheWayThroughGbk) {
    for (const QString& text :
         {QStringLiteral("今天天气很好，对吧？"), QStringLiteral("  a b&c=d\n"),
          QStringLiteral("café ü à €"), QStringLiteral("ＡＢＣ　１２３")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(toGbk(toUtf8Text(fromQString(text))), fromQString(text));  // GBK holds it
        EXPECT_EQ(utf8FromQString(text), toUtf8Text(fromQString(text)));
    }
}

TEST(QtText, AFileNameOfAnyScriptNamesTheFileTheToolkitSees) {
    test::TempDir dir;
    const struct {
        QString name;
        fs::path onDisk;
    } cases[] = {
        {QStringLiteral("사진.png"), u8"사진.png"},
        {QStringLiteral("Größe.jpg"), u8"Größe.jpg"},
        {QStringLiteral("照片 😀.bmp"), u8"照片 😀.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString full = qStringFromPath(dir.path()) + "/" + c.name;
        const fs::path path = pathFromQString(full);
        EXPECT_EQ(path, dir.path() / c.onDisk);
        test::writeFile(path, "content");
        QFile file(full);  // the toolkit opens the same file
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("content"));
        EXPECT_EQ(qStringFromPath(dir.path() / c.onDisk), full);
    }
}
