#include "translate/translation_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "net/web_fetch.h"
#include "platform/program_random.h"
#include "text/url_md5.h"
#include "text/utf8.h"

namespace lumoset {

namespace {

constexpr char publicEndpoint[] = "http://openapi.youdao.com/api";

}  // namespace

Text translationEndpoint(const Settings& settings) {
    return settings.translationEndpoint.empty() ? Text(publicEndpoint)
                                                : settings.translationEndpoint;
}

Text translateText(const Settings& settings, const Text& text, const Text& from, const Text& to,
                   const Text& appSecret, const Text& appKey) {
    const Text salt(1, static_cast<char>('0' + drawRandom(0, 9)));

    // The signature covers the very bytes the service receives as the text.
    const Text sign = md5Hex(appKey + text + salt + appSecret, false, true, false);

    const Text body = "q=" + urlEncode(text, false, false) + "&from=" + from + "&to=" + to +
                      "&appKey=" + appKey + "&salt=" + salt + "&sign=" + sign;
    WebFetchArgs request{.url = translationEndpoint(settings), .method = 1, .bodyText = body};
    return utf8Text(WebFetch(request));
}

namespace {

QJsonObject answerObject(const Text& answer) {
    return QJsonDocument::fromJson(
               QByteArray::fromRawData(answer.data(), static_cast<qsizetype>(answer.size())))
        .object();
}

}  // namespace

Text extractTranslation(const Text& answer) {
    const QJsonArray translations =
        answerObject(answer).value(QStringLiteral("translation")).toArray();
    return translations.isEmpty() ? Text() : translations.first().toString().toStdString();
}

const std::vector<TargetLanguage>& targetLanguages() {
    static const std::vector<TargetLanguage> languages = {
        {"zh", "zh-CHS"}, {"ja", "ja"}, {"en", "EN"}, {"ko", "ko"}, {"fr", "fr"},
        {"ru", "ru"},     {"pt", "pt"}, {"es", "es"}, {"vi", "vi"}};
    return languages;
}

const TargetLanguage* findTargetLanguage(const std::string& name) {
    for (const TargetLanguage& language : targetLanguages()) {
        if (name == language.name) {
            return &language;
        }
    }
    return nullptr;
}

Outcome<Text> readTranslation(const Text& answer, const Text& endpoint) {
    if (answer.empty()) {
        return Failure{translationUnanswered, "no answer from " + endpoint};
    }
    const QJsonObject object = answerObject(answer);
    const QJsonArray translations = object.value(QStringLiteral("translation")).toArray();
    if (translations.isEmpty() || !translations.first().isString()) {
        const QString code = object.value(QStringLiteral("errorCode")).toString();
        return Failure{translationRefused,
                       code.isEmpty()
                           ? "the translation service sent no translation"
                           : "the translation service answered error code " + code.toStdString()};
    }
    return translations.first().toString().toStdString();
}

Outcome<Text> translate(const Settings& settings, const Text& text, const char* code) {
    return readTranslation(
        translateText(settings, text, "auto", code, translationAppSecret, translationAppKey),
        translationEndpoint(settings));
}

}  // namespace lumoset
