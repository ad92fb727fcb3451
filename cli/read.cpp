// lumoset-cli read: the text lines of pictures and web pictures, through the local recognition
// service unless LUMOSET_OCR_ENDPOINT names another.
#include <QCommandLineParser>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/commands.h"
#include "cli/console.h"
#include "ocr/recognition_client.h"
#include "text/convert.h"

namespace lumoset::cli {

namespace {

constexpr char command[] = "read";

bool isAddress(const QString& source) {
    return source.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
           source.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
}

std::string causeOf(const Failure& failure) {
    switch (failure.code) {
        case unreadablePicture:
            return "not a picture that can be read";
        default:
            return failure.message;
    }
}

}  // namespace

int read(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints the text lines of each picture (a file, or an http or https address), with a "
        "header line per picture when there are several. The pictures are read by Lumoset's own "
        "recognition service unless LUMOSET_OCR_ENDPOINT names another."));
    parser.addPositionalArgument(QStringLiteral("PICTURE_OR_ADDRESS"),
                                 QStringLiteral("pictures to read"),
                                 QStringLiteral("PICTURE_OR_ADDRESS..."));
    if (const std::optional<int> status = parseCommand(parser, arguments, command)) {
        return *status;
    }
    const QStringList sources = parser.positionalArguments();
    if (sources.isEmpty()) {
        return reportUsage(command, QStringLiteral("read takes at least one picture"));
    }
    const char* endpoint = std::getenv(recognitionEndpointVariable);
    if (endpoint == nullptr || *endpoint == '\0') {
        ::setenv(recognitionEndpointVariable, localEndpointChoice, 1);
    }

    int status = succeeded;
    for (qsizetype k = 0; k < sources.size(); ++k) {
        showProgress("picture", static_cast<std::size_t>(k + 1),
                     static_cast<std::size_t>(sources.size()));
        const QString& source = sources[k];
        const std::string name = source.toStdString();
        std::optional<Outcome<std::vector<Text>>> lines;
        if (isAddress(source)) {
            lines = recognizeWebPictureLines(toGbk(name));
        } else {
            std::error_code error;
            if (!std::filesystem::is_regular_file(std::filesystem::path(name), error)) {
                reportFailure(name,
                              std::filesystem::exists(name, error) ? "not a file" : "no such file");
                status = failed;
                continue;
            }
            lines = recognizePictureLines(std::filesystem::path(name));
        }
        if (!lines->ok()) {
            reportFailure(name, causeOf(lines->failure()));
            status = failed;
            continue;
        }
        endProgress();
        if (sources.size() > 1) {
            std::printf("%s==> %s <==\n", k == 0 ? "" : "\n", name.c_str());
        }
        for (const Text& line : lines->value()) {
            std::printf("%s\n", line.c_str());
        }
        std::fflush(stdout);
    }
    endProgress();
    return status;
}

}  // namespace lumoset::cli
