#include "app/translate/translation_window.h"
#include "app/widgets/accessible.h"

#include "app/globals.h"
#include "app/widgets/form_geometry.h"
#include "app/widgets/qt_text.h"
#include "translate/translation_client.h"

namespace lumoset {

namespace {

// The raw answer (UTF-8) of the latest translation request, kept from one opening of the window
// to the next until the program ends.
Text lastTranslationAnswer;

}  // namespace

TranslationWindow::TranslationWindow(QWidget* owner)
    : FeatureWindow(owner, QStringLiteral("有道翻译"), 457, 337) {
    编辑框1 = addEditBox(1, 8);
    编辑框2 = addEditBox(2, 272);
    超级按钮1 = addLanguageButton(1, QStringLiteral("转中文>>>"));
    超级按钮2 = addLanguageButton(2, QStringLiteral("转日文>>>"));
    超级按钮3 = addLanguageButton(3, QStringLiteral("转英文>>>"));
    超级按钮4 = addLanguageButton(4, QStringLiteral("转韩文>>>"));
    超级按钮5 = addLanguageButton(5, QStringLiteral("转法文>>>"));
    超级按钮6 = addLanguageButton(6, QStringLiteral("转俄文>>>"));
    超级按钮7 = addLanguageButton(7, QStringLiteral("转葡萄牙文>"));
    超级按钮8 = addLanguageButton(8, QStringLiteral("转西班牙文>"));
    超级按钮9 = addLanguageButton(9, QStringLiteral("转越南文>>>"));
    describeControls(*this, {{"编辑框1", "原文", "要翻译的文字"}, {"编辑框2", "译文", "翻译结果"}});
}

// A multi-line box on a white ground; Enter starts a new line, long lines scroll sideways.
QPlainTextEdit* TranslationWindow::addEditBox(int number, int x) {
    auto* box =
        placeControl(new QPlainTextEdit(this),
                     QStringLiteral("编辑框%1").arg(number).toUtf8().constData(), x, 8, 168, 296);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, Qt::white);
    box->setPalette(palette);
    return box;
}

// The buttons stand in one column between the edit boxes, top to bottom, in the order of the
// target languages.
QPushButton* TranslationWindow::addLanguageButton(int number, const QString& text) {
    const char* languageCode = targetLanguages().at(static_cast<std::size_t>(number - 1)).code;
    auto* button = placeControl(new QPushButton(text, this),
                                QStringLiteral("超级按钮%1").arg(number).toUtf8().constData(), 177,
                                12 + 32 * (number - 1), 88, 32);
    connect(button, &QPushButton::clicked, this,
            [this, languageCode] { translateInto(languageCode); });
    // The caption without its arrows: "转中文".
    QString name = text;
    name.remove(u'>');
    button->setAccessibleName(name);
    button->setAccessibleDescription(QStringLiteral("把原文翻译成%1").arg(name.mid(1)));
    return button;
}

// The text goes out as it stands, empty or not, in UTF-8 straight from the box, so no language
// loses letters to GBK on the way; whatever comes back replaces the right box, an empty
// translation included.
void TranslationWindow::translateInto(const char* languageCode) {
    const Text text = utf8FromQString(编辑框1->toPlainText());
    const Settings settings = programSettings();
    lastTranslationAnswer = translateText(settings, text, "auto", languageCode,
                                          translationAppSecret, translationAppKey);
    const Outcome<Text> translation =
        readTranslation(lastTranslationAnswer, translationEndpoint(settings));
    编辑框2->setPlainText(translation ? qStringFromUtf8(translation.value()) : QString());
}

}  // namespace lumoset
