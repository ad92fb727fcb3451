// lumoset-cli models: the catalogue of models with what is installed, and installing and
// removing them.
#include <unistd.h>

#include <QCommandLineParser>
#include <atomic>
#include <cstdio>

#include "cli/commands.h"
#include "cli/console.h"
#include "models/installer.h"
#include "speech/model_check.h"

namespace lumoset::cli {

namespace {

constexpr char command[] = "models";

std::atomic<bool> installing{false};
std::atomic<bool> cancelRequested{false};

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// The download size, "~" marking one the catalogue gives only roughly.
std::string sizeText(const models::CatalogueModel& model, std::uint64_t size) {
    if (size == 0) {
        return "?";
    }
    for (const models::ModelPart& part : model.parts) {
        if (part.size == 0) {
            std::string rough = "~";
            rough.append(megabytes(size));
            return rough;
        }
    }
    return megabytes(size);
}

std::string languagesOf(const models::CatalogueModel& model) {
    if (model.kind == models::ModelKind::voice) {
        return "voice";
    }
    std::string list;
    for (const std::string& language : model.languages) {
        list += (list.empty() ? "" : ",") + language;
    }
    return list;
}

int list(const std::vector<models::CatalogueModel>& catalogue) {
    const std::filesystem::path& folder = cliSettings().speech.models;
    std::printf("%-34s %-10s %-30s %10s  %s\n", "ID", "INSTALLED", "FOR", "DOWNLOAD", "LICENCE");
    for (const models::CatalogueModel& model : catalogue) {
        const std::uint64_t size = models::downloadSize(model);
        std::printf("%-34s %-10s %-30s %10s  %s\n", model.id.c_str(),
                    models::isInstalled(model, folder) ? "yes" : "no", languagesOf(model).c_str(),
                    sizeText(model, size).c_str(), model.licence.c_str());
    }
    std::printf("Models folder: %s\n", folder.c_str());
    return succeeded;
}

void showInstallProgress(const models::InstallProgress& progress) {
    if (::isatty(STDERR_FILENO) == 0) {
        return;
    }
    switch (progress.stage) {
        case models::InstallStage::downloading:
            std::fprintf(stderr, "\rdownloading %s of %s   ", megabytes(progress.done).c_str(),
                         progress.total == 0 ? "?" : megabytes(progress.total).c_str());
            break;
        case models::InstallStage::checking:
            std::fprintf(stderr, "\rchecking the download              ");
            break;
        case models::InstallStage::unpacking:
            std::fprintf(stderr, "\runpacking and checking the model   ");
            break;
        case models::InstallStage::placing:
            std::fprintf(stderr, "\rputting the model in place         ");
            break;
    }
    std::fflush(stderr);
}

int install(const models::CatalogueModel& model, const QString& archive) {
    models::InstallOptions options;
    options.modelsFolder = cliSettings().speech.models;
    options.check = [](const std::filesystem::path& folder, models::ModelKind kind) {
        return checkSpeechModel(folder, kind == models::ModelKind::voice);
    };
    options.cancelled = &cancelRequested;
    options.progress = &showInstallProgress;
    installing = true;
    const Outcome<bool> done = archive.isEmpty()
                                   ? models::installModel(model, options)
                                   : models::installModelFrom(model, fileName(archive), options);
    installing = false;
    if (::isatty(STDERR_FILENO) != 0) {
        std::fputc('\n', stderr);
    }
    if (!done) {
        reportFailure(model.id, done.failure().message);
        return failed;
    }
    std::printf("%s installed in %s\n", model.id.c_str(), options.modelsFolder.c_str());
    return succeeded;
}

}  // namespace

bool modelInstallBusy() {
    return installing.load();
}

void cancelModelInstall() {
    cancelRequested = true;
}

int models(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists the catalogue of models with an installed column; \"install ID\" downloads, "
        "checks and installs a model, \"install ARCHIVE --as ID\" installs one from an archive "
        "already downloaded, \"remove ID\" removes one. Models go to LUMOSET_SPEECH_MODELS, "
        "else $XDG_DATA_HOME/lumoset/models; LUMOSET_MODEL_CATALOGUE names another "
        "catalogue."));
    parser.addPositionalArgument(QStringLiteral("ACTION"),
                                 QStringLiteral("install or remove; none: list"),
                                 QStringLiteral("[install|remove ID|ARCHIVE]"));
    parser.addOption({QStringLiteral("as"),
                      QStringLiteral("the catalogue's id of the model in ARCHIVE"),
                      QStringLiteral("ID")});
    if (const std::optional<int> status = parseCommand(parser, arguments, command)) {
        return *status;
    }
    const QStringList positional = parser.positionalArguments();
    const QString action = positional.value(0);
    if (!(positional.isEmpty() ||
          (positional.size() == 2 &&
           (action == QStringLiteral("install") || action == QStringLiteral("remove"))))) {
        return reportUsage(command,
                           QStringLiteral("models takes nothing, install ID, install ARCHIVE "
                                          "--as ID or remove ID"));
    }
    const bool fromArchive = parser.isSet(QStringLiteral("as"));
    if (fromArchive && action != QStringLiteral("install")) {
        return reportUsage(command, QStringLiteral("--as goes with install ARCHIVE"));
    }
    const std::string catalogueFile = cliSettings().modelCatalogue.string();
    const Outcome<std::vector<models::CatalogueModel>> catalogue =
        models::readCatalogue(cliSettings().modelCatalogue);
    if (!catalogue) {
        // The message starts with the file's name, which the line starts with already.
        const std::string& message = catalogue.failure().message;
        const std::string prefix = catalogueFile + ": ";
        reportFailure(catalogueFile,
                      message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message);
        return failed;
    }
    if (positional.isEmpty()) {
        return list(catalogue.value());
    }
    const std::string id =
        (fromArchive ? parser.value(QStringLiteral("as")) : positional[1]).toStdString();
    const models::CatalogueModel* model = models::findModel(catalogue.value(), id);
    if (model == nullptr) {
        reportFailure(id, "no such model in the catalogue " + catalogueFile);
        return failed;
    }
    if (action == QStringLiteral("remove")) {
        const Outcome<bool> removed = models::removeModel(*model, cliSettings().speech.models);
        if (!removed) {
            reportFailure(id, removed.failure().message);
            return failed;
        }
        std::printf("%s removed\n", id.c_str());
        return succeeded;
    }
    return install(*model, fromArchive ? positional[1] : QString());
}

}  // namespace lumoset::cli
