#include "cli/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/files.h"

namespace lumoset::cli {

namespace {

bool progressShown = false;

}  // namespace

void reportFailure(const std::string& input, const std::string& cause) {
    endProgress();
    std::fprintf(stderr, "lumoset-cli: %s: %s\n", input.c_str(), cause.c_str());
}

int reportUsage(const std::string& command, const QString& problem) {
    endProgress();
    const std::string help =
        command.empty() ? "lumoset-cli --help" : "lumoset-cli " + command + " --help";
    std::fprintf(stderr, "lumoset-cli: %s (see %s)\n", problem.toStdString().c_str(), help.c_str());
    return usageError;
}

void showProgress(const char* what, std::size_t k, std::size_t n) {
    if (::isatty(STDERR_FILENO) == 0) {
        return;
    }
    std::fprintf(stderr, "\r%s %zu of %zu", what, k, n);
    std::fflush(stderr);
    progressShown = true;
}

void endProgress() {
    if (progressShown) {
        std::fputc('\n', stderr);
        progressShown = false;
    }
}

std::optional<Bytes> readStandardInput() {
    return readAllFrom(STDIN_FILENO);
}

bool writeStandardOutput(const Bytes& bytes) {
    return writeAllTo(STDOUT_FILENO, bytes);
}

std::optional<Text> textArgument(const QStringList& positional, const std::string& command) {
    if (!positional.isEmpty() && positional.first() != QStringLiteral("-")) {
        return positional.first().toStdString();
    }
    const std::optional<Bytes> input = readStandardInput();
    if (!input) {
        reportFailure("standard input", std::strerror(errno));
        return std::nullopt;
    }
    Text text(input->begin(), input->end());
    // The line end a shell or a pipe puts after the text is not part of it.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::optional<std::string> fileProblem(const std::string& name) {
    std::error_code error;
    if (std::filesystem::is_regular_file(name, error)) {
        return std::nullopt;
    }
    return std::filesystem::exists(name, error) ? "not a file" : "no such file";
}

std::optional<int> parseCommand(QCommandLineParser& parser, const QStringList& arguments,
                                const std::string& command) {
    const QCommandLineOption help = parser.addHelpOption();
    if (!parser.parse(arguments)) {
        return reportUsage(command, parser.errorText());
    }
    if (parser.isSet(help)) {
        // Qt names the program by its path alone; the command belongs to the usage line.
        QString text = parser.helpText();
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
        const qsizetype options = text.indexOf(QStringLiteral(" [options]"));
        if (options > 0 && options < lineEnd) {
            text.replace(0, options,
                         QStringLiteral("Usage: lumoset-cli ") + QString::fromStdString(command));
        }
        std::fputs(text.toStdString().c_str(), stdout);
        return succeeded;
    }
    return std::nullopt;
}

std::optional<int> numberOption(const QCommandLineParser& parser, const QString& name, int low,
                                int high, int fallback, const std::string& command) {
    if (!parser.isSet(name)) {
        return fallback;
    }
    bool whole = false;
    const int value = parser.value(name).toInt(&whole);
    if (!whole || value < low || value > high) {
        reportUsage(command, QStringLiteral("--%1 takes a whole number from %2 to %3, not \"%4\"")
                                 .arg(name)
                                 .arg(low)
                                 .arg(high)
                                 .arg(parser.value(name)));
        return std::nullopt;
    }
    return value;
}

const Settings& cliSettings() {
    static const Settings settings = settingsFromEnvironment();
    return settings;
}

}  // namespace lumoset::cli
