// Signed requests to the translation service and reading the translation out of its answers.
#pragma once

#include <vector>

#include "platform/outcome.h"
#include "platform/settings.h"
#include "text/types.h"

namespace lumoset {

// The application's credentials at the translation service.
inline constexpr char translationAppKey[] = "7d41f09b3e2a6c5b";
inline constexpr char translationAppSecret[] = "Qm8RxLp3VdZs0KfHjN2cWbY7gTeA5uPo";

// The address the requests go to: the settings' translation endpoint when they name one,
// otherwise the service's public address.
Text translationEndpoint(const Settings& settings);

// Asks the service to translate `text` (UTF-8) from language `from` into language `to`, signed
// with the application's secret and key. Blocks until the exchange is over and returns the whole
// answer in UTF-8 as it came, up to any zero byte, or the empty text when none came back.
Text translateText(const Settings& settings, const Text& text, const Text& from, const Text& to,
                   const Text& appSecret, const Text& appKey);

// The first translation in an answer of the service (UTF-8, JSON); the empty text when the
// answer holds none.
Text extractTranslation(const Text& answer);

// A language the service translates into: the short name people give it, and the service's code.
struct TargetLanguage {
    const char* name;  // zh, ja, en, ko, fr, ru, pt, es, vi
    const char* code;  // as the service takes it: zh-CHS, ja, EN, ...
};

// The nine target languages, in the order of the translation window's buttons.
const std::vector<TargetLanguage>& targetLanguages();

// The target language called `name`; null when there is none.
const TargetLanguage* findTargetLanguage(const std::string& name);

// Why a translation failed.
enum TranslationFailure {
    translationUnanswered = 1,  // no answer came
    translationRefused = 2,     // the service answered with an error code or without a translation
};

// The translation in an answer of the service, or why there is none; `endpoint` is where the
// request went, to name it when no answer came.
Outcome<Text> readTranslation(const Text& answer, const Text& endpoint);

// Translates `text` (UTF-8) into the language with the service's code `code`, the source language
// detected by the service, with the application's credentials.
Outcome<Text> translate(const Settings& settings, const Text& text, const char* code);

}  // namespace lumoset
