// lumoset-cli transcribe: a WAV recording to text, with the speech-to-text window's recognizer
// and models.
#include <QCommandLineParser>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "asr/transcription.h"
#include "audio/wav.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "text/convert.h"

namespace lumoset::cli {

namespace {

constexpr char command[] = "transcribe";

QString languageNames() {
    return namesOf(speechLanguages(), QStringLiteral(", "));
}

std::string noModel(const std::string& language) {
    return "no speech model for " + language +
           " (name a folder of models in LUMOSET_SPEECH_MODELS)";
}

}  // namespace

int transcribe(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints the text spoken in FILE.wav, a PCM or float WAV of any common rate "
                       "and channel count."));
    parser.addPositionalArgument(QStringLiteral("FILE.wav"), QStringLiteral("the recording"));
    parser.addOption(
        {QStringLiteral("language"),
         QStringLiteral("the language spoken: %1 (default zh_cn)").arg(languageNames()),
         QStringLiteral("LANGUAGE")});
    if (const std::optional<int> status = parseCommand(parser, arguments, command)) {
        return *status;
    }
    if (parser.positionalArguments().size() != 1) {
        return reportUsage(command, QStringLiteral("transcribe takes one FILE.wav"));
    }
    const std::string languageName = parser.isSet(QStringLiteral("language"))
                                         ? parser.value(QStringLiteral("language")).toStdString()
                                         : "zh_cn";
    const SpeechLanguage* language = findSpeechLanguage(languageName);
    if (language == nullptr) {
        reportFailure(languageName,
                      "no such language (one of " + languageNames().toStdString() + ")");
        return usageError;
    }

    const std::string name = fileName(parser.positionalArguments().first());
    if (const std::optional<std::string> problem = fileProblem(name)) {
        reportFailure(name, *problem);
        return failed;
    }
    // The model is checked before the audio is read: a refused one costs no reading.
    SpeechEngine engine(false, [] { return cliSettings().speech; });
    TranscriptionOptions options;
    options.language = language;
    if (const std::string problem = transcriptionProblem(engine, options); !problem.empty()) {
        reportFailure(name, problem.starts_with("no model for ") ? noModel(languageName) : problem);
        return failed;
    }
    // The recording is read, brought to the speech format and sent a piece at a time, so that
    // its length costs no memory.
    Outcome<std::unique_ptr<SpeechPcmReader>> opened =
        SpeechPcmReader::open(std::filesystem::path(name));
    if (!opened) {
        reportFailure(name, opened.failure().message);
        return failed;
    }
    SpeechPcmReader& reader = *opened.value();
    const auto chunk = static_cast<std::size_t>(options.chunkBytes);
    Bytes pending;
    const Outcome<Text> text = transcribeStream(
        engine,
        [&](Bytes& piece) {
            while (pending.size() < chunk && !reader.ended()) {
                const Bytes more = reader.next();
                pending.insert(pending.end(), more.begin(), more.end());
            }
            const auto size = static_cast<std::ptrdiff_t>(std::min(chunk, pending.size()));
            piece.assign(pending.begin(), pending.begin() + size);
            pending.erase(pending.begin(), pending.begin() + size);
            return reader.ended() && pending.empty();
        },
        options);
    if (reader.readError() != 0) {
        reportFailure(name, std::string("can't be read: ") + std::strerror(reader.readError()));
        return failed;
    }
    if (!text) {
        const Failure& failure = text.failure();
        reportFailure(name, failure.code == noModelCode ? noModel(languageName)
                                                        : "the recognizer failed (code " +
                                                              std::to_string(failure.code) + ")");
        return failed;
    }
    printServiceText(toUtf8Text(text.value()));
    return succeeded;
}

}  // namespace lumoset::cli
