// lumoset-cli translate: text into one of the nine languages of the translation window, with
// its client and endpoint.
#include <QCommandLineParser>
#include <cstdio>

#include "cli/commands.h"
#include "cli/console.h"
#include "translate/translation_client.h"

namespace lumoset::cli {

namespace {

constexpr char command[] = "translate";

QString languageNames() {
    return namesOf(targetLanguages(), QStringLiteral("|"));
}

}  // namespace

int translate(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints TEXT (UTF-8), or standard input (16 MiB at most) when TEXT is absent or \"-\", "
        "translated into the language LANGUAGE; the service detects the language it is in."));
    parser.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("the text to translate"),
                                 QStringLiteral("[TEXT]"));
    parser.addOption({QStringLiteral("to"), QStringLiteral("the language: %1").arg(languageNames()),
                      QStringLiteral("LANGUAGE")});
    if (const std::optional<int> status = parseCommand(parser, arguments, command)) {
        return *status;
    }
    if (parser.positionalArguments().size() > 1) {
        return reportUsage(command, QStringLiteral("translate takes one TEXT; quote it"));
    }
    if (!parser.isSet(QStringLiteral("to"))) {
        return reportUsage(command,
                           QStringLiteral("give the language with --to %1").arg(languageNames()));
    }
    const std::string to = parser.value(QStringLiteral("to")).toStdString();
    const TargetLanguage* language = findTargetLanguage(to);
    if (language == nullptr) {
        reportFailure(to, "no such language (one of " + languageNames().toStdString() + ")");
        return usageError;
    }
    const std::optional<Text> text = textArgument(parser.positionalArguments(), command);
    if (!text) {
        return failed;
    }
    const Outcome<Text> translation = lumoset::translate(cliSettings(), *text, language->code);
    if (!translation) {
        reportFailure("translation", translation.failure().message);
        return failed;
    }
    printServiceText(translation.value());
    return succeeded;
}

}  // namespace lumoset::cli
