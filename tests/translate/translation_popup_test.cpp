// Translating the selection from the desktop: the translation comes up in a popup beside the
// pointer, where it can be copied; Esc or a click elsewhere closes the popup.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QPointer>
#include <QTest>

#include "app/desktop/desktop_actions.h"
#include "app/main_window.h"
#include "tests/support/test_support.h"
#include "tests/translate/translation_test_support.h"

namespace lumoset {
namespace {

using test::FakeTranslationService;

class TranslationPopupTest : public test::WithTranslationService {
  protected:
    // Translates `selection` into `target` with the pointer at `pointer`; the popup shown.
    TextPopup* translate(const QString& selection, const QString& target, QPoint pointer) {
        QApplication::clipboard()->setText(selection);
        QCursor::setPos(pointer);
        actions.translateSelection(target);
        TextPopup* popup = actions.popup();
        EXPECT_NE(popup, nullptr);
        return popup;
    }

    static bool gone(const QPointer<TextPopup>& popup) {
        return test::waitUntil([&] {
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return popup.isNull();
        });
    }

    MainWindow start;
    DesktopActions actions{start};
};

TEST_F(TranslationPopupTest, TheTranslationComesUpBesideThePointerAndIsCopied) {
    const struct {
        QString selection;
        QString target;
        const char* to;
        const char* translation;
    } cases[] = {
        {QStringLiteral("Good morning"), {}, "zh-CHS", "早上好"},
        {QStringLiteral("今天天气很好"), {}, "EN", "The weather is fine today"},
        {QStringLiteral("Good morning"), QStringLiteral("ja"), "ja", "おはようございます"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        service.addTranslation(c.selection.toStdString(), c.to, {c.translation});
        const QPoint pointer(300, 200);
        QPointer<TextPopup> popup = translate(c.selection, c.target, pointer);
        ASSERT_TRUE(popup);
        EXPECT_TRUE(popup->isVisible());
        EXPECT_TRUE(popup->windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_LT((popup->geometry().topLeft() - pointer).manhattanLength(), 80);
        ASSERT_TRUE(test::waitUntil([&] {
            return popup->编辑框1->toPlainText() == QString::fromUtf8(c.translation);
        })) << popup->标签1->text().toStdString();
        EXPECT_EQ(popup->标签1->text(), QStringLiteral("翻译"));
        EXPECT_EQ(lastRequest().text, c.selection.toStdString());
        EXPECT_EQ(lastRequest().to, c.to);
        if (c.target.isEmpty() && std::string(c.to) == "zh-CHS") {
            test::saveScreenshot(*popup, "translation_popup");
        }

        QApplication::clipboard()->clear();
        QTest::mouseClick(popup->按钮1, Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8(c.translation));
        EXPECT_TRUE(popup->isVisible()) << "copying leaves the popup open";
        QTest::keyClick(popup, Qt::Key_Escape);
        EXPECT_TRUE(gone(popup));
    }
}

TEST_F(TranslationPopupTest, AClickElsewhereClosesThePopup) {
    QPointer<TextPopup> popup = translate(QStringLiteral("Good night"), {}, QPoint(100, 100));
    ASSERT_TRUE(popup);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, {},
                      QPoint(popup->width() + 50, popup->height() + 50));
    EXPECT_TRUE(gone(popup));
}

TEST_F(TranslationPopupTest, WhatKeepsATranslationFromComingIsSaidInThePopup) {
    const struct {
        QString selection;
        QString target;
        FakeTranslationService::Reply reply;
        QString caption;
    } cases[] = {
        {QString(),
         {},
         FakeTranslationService::Reply::Translation,
         QStringLiteral("没有选中的文字")},
        {QStringLiteral("Hello"), QStringLiteral("xx"), FakeTranslationService::Reply::Translation,
         QStringLiteral("不能翻译成“xx”")},
        {QStringLiteral("Hello"),
         {},
         FakeTranslationService::Reply::ErrorCode,
         QStringLiteral("翻译失败：")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        service.replyWith(c.reply);
        const std::size_t before = service.requests().size();
        QPointer<TextPopup> popup = translate(c.selection, c.target, QPoint(50, 50));
        ASSERT_TRUE(popup);
        EXPECT_TRUE(test::waitUntil([&] { return popup->标签1->text().startsWith(c.caption); }))
            << popup->标签1->text().toStdString();
        EXPECT_TRUE(popup->编辑框1->toPlainText().isEmpty());
        EXPECT_FALSE(popup->按钮1->isEnabled());
        EXPECT_FALSE(popup->按钮2->isEnabled());
        EXPECT_EQ(service.requests().size(),
                  before + (c.reply == FakeTranslationService::Reply::ErrorCode ? 1 : 0));
        popup->close();
        EXPECT_TRUE(gone(popup));
    }
}

}  // namespace
}  // namespace lumoset
