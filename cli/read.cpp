// lumoset-cli read: the text lines of pictures and web pictures, through the local recognition
// service unless LUMOSET_OCR_ENDPOINT names another.
#include <QCommandLineParser>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

// What became of one picture: its lines, or why there are none.
struct Reading {
    std::vector<Text> lines;
    std::string failure;  // empty when the picture was read
};

Reading readOne(const Settings& settings, const QString& source) {
    const std::string name = fileName(source);
    const bool address = isAddress(source);
    if (const std::optional<std::string> problem = address ? std::nullopt : fileProblem(name)) {
        return {{}, *problem};
    }
    Outcome<std::vector<Text>> lines =
        address ? recognizeWebPictureLines(settings, toGbk(name))
                : recognizePictureLines(settings, std::filesystem::path(name));
    if (!lines) {
        return {{}, causeOf(lines.failure())};
    }
    return {std::move(lines.value()), {}};
}

// Two pictures are in the service at a time, so that it reads on both processors; the
// readings are taken in the order given.
class Readings {
  public:
    Readings(const Settings& settings, const QStringList& sources)
        : settings_(settings), sources_(sources), done_(sources.size()) {
        const auto workers = std::min<qsizetype>(sources.size(), picturesInFlight);
        for (qsizetype i = 0; i < workers; ++i) {
            workers_.emplace_back([this] { work(); });
        }
    }
    ~Readings() {
        for (std::thread& worker : workers_) {
            worker.join();
        }
    }
    Readings(const Readings&) = delete;
    Readings& operator=(const Readings&) = delete;

    // The reading of picture `k`, once it is there.
    Reading take(qsizetype k) {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return done_[static_cast<std::size_t>(k)].has_value(); });
        return std::move(*done_[static_cast<std::size_t>(k)]);
    }

  private:
    static constexpr qsizetype picturesInFlight = 2;

    void work() {
        for (qsizetype k = next_++; k < sources_.size(); k = next_++) {
            Reading reading = readOne(settings_, sources_[k]);
            std::lock_guard lock(mutex_);
            done_[static_cast<std::size_t>(k)] = std::move(reading);
            arrived_.notify_all();
        }
    }

    const Settings settings_;
    const QStringList sources_;
    std::atomic<qsizetype> next_{0};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::optional<Reading>> done_;
    std::vector<std::thread> workers_;
};

}  // namespace

int read(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints the text lines of each picture (a file, or an http or https address), with a "
        "header line per picture when there are several. The pictures are read by Lumoset's own "
        "recognition service unless LUMOSET_OCR_ENDPOINT names another."));
    const QCommandLineOption engine(
        QStringLiteral("engine"),
        QStringLiteral("the engine Lumoset's own service reads with: ppocr (PP-OCRv4, the "
                       "default) or tesseract"),
        QStringLiteral("ENGINE"), QString::fromLatin1(ppocrEngine));
    parser.addOption(engine);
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
    const QString engineName = parser.value(engine);
    if (engineName != QLatin1String(ppocrEngine) && engineName != QLatin1String(tesseractEngine)) {
        return reportUsage(command, QStringLiteral("--engine is ppocr or tesseract"));
    }
    // The command line reads with Lumoset's own service unless the environment names another.
    Settings settings = cliSettings();
    if (settings.recognitionEndpoint.empty()) {
        settings.recognitionEndpoint = localEndpointChoice;
    }
    settings.recognitionEngine = engineName.toStdString();
    // A local service starts here, before the first picture is read, and says whether it
    // reads with the engine asked for.
    recognitionEndpoint(settings);
    if (const Text notice = recognitionEngineNotice(settings); !notice.empty()) {
        std::fprintf(stderr, "lumoset-cli: %s\n", notice.c_str());
    }

    int status = succeeded;
    Readings readings(settings, sources);
    for (qsizetype k = 0; k < sources.size(); ++k) {
        showProgress("picture", static_cast<std::size_t>(k + 1),
                     static_cast<std::size_t>(sources.size()));
        const std::string name = fileName(sources[k]);
        const Reading reading = readings.take(k);
        if (!reading.failure.empty()) {
            reportFailure(name, reading.failure);
            status = failed;
            continue;
        }
        endProgress();
        if (sources.size() > 1) {
            std::printf("%s==> %s <==\n", k == 0 ? "" : "\n", name.c_str());
        }
        for (const Text& line : reading.lines) {
            printServiceText(line);
        }
        std::fflush(stdout);
    }
    endProgress();
    return status;
}

}  // namespace lumoset::cli
