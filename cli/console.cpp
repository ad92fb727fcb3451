#include "cli/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace lumoset::cli {

namespace {

bool progressShown = false;

// `utf8` without the C0 controls other than line end and tab, DEL, and the C1 controls
// (U+0080..U+009F, C2 80..C2 9F in UTF-8).
std::string withoutControls(const std::string& utf8) {
    std::string kept;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == 0xC2 && i + 1 < utf8.size() &&
            (static_cast<unsigned char>(utf8[i + 1]) & 0xE0) == 0x80) {
            ++i;
            continue;
        }
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
            continue;
        }
        kept += utf8[i];
    }
    return kept;
}

}  // namespace

void reportFailure(const std::string& input, const std::string& cause) {
    endProgress();
    // A cause can quote a service's answer.
    const std::string shown = ::isatty(STDERR_FILENO) != 0 ? withoutControls(cause) : cause;
    std::fprintf(stderr, "lumoset-cli: %s: %s\n", input.c_str(), shown.c_str());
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

QString argumentText(const char* bytes) {
    const std::string_view text(bytes);
    QString decoded;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80             ? 1
                                   : (lead & 0xE0) == 0xC0 ? 2
                                   : (lead & 0xF0) == 0xE0 ? 3
                                   : (lead & 0xF8) == 0xF0 ? 4
                                                           : 0;
        const QString character =
            length == 0 || i + length > text.size()
                ? QString()
                : QString::fromUtf8(text.data() + i, static_cast<qsizetype>(length));
        // Qt turns what is not UTF-8 (overlong forms, surrogates, stray bytes) into U+FFFD.
        const bool valid = !character.isEmpty() && !character.contains(QChar::ReplacementCharacter);
        if (valid || (length == 3 && text.substr(i, 3) == "\xEF\xBF\xBD")) {
            decoded += character;
            i += length;
        } else {
            decoded += QChar(static_cast<char16_t>(0xDC00 + lead));
            ++i;
        }
    }
    return decoded;
}

std::string fileName(const QString& argument) {
    std::string bytes;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= argument.size(); ++i) {
        const bool escaped = i < argument.size() && argument[i].unicode() >= 0xDC80 &&
                             argument[i].unicode() <= 0xDCFF &&
                             (i == 0 || !argument[i - 1].isHighSurrogate());
        if (escaped || i == argument.size()) {
            bytes += argument.mid(from, i - from).toStdString();
            if (escaped) {
                bytes += static_cast<char>(argument[i].unicode() - 0xDC00);
            }
            from = i + 1;
        }
    }
    return bytes;
}

void printServiceText(const std::string& utf8) {
    const std::string shown = ::isatty(STDOUT_FILENO) != 0 ? withoutControls(utf8) : utf8;
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fputc('\n', stdout);
}

std::optional<Text> textArgument(const QStringList& positional, const std::string& command) {
    if (!positional.isEmpty() && positional.first() != QStringLiteral("-")) {
        return positional.first().toStdString();
    }
    const std::optional<Bytes> input = readAllFrom(STDIN_FILENO, textLimit + 1);
    if (!input) {
        reportFailure("standard input", std::strerror(errno));
        return std::nullopt;
    }
    if (input->size() > textLimit) {
        std::string cause = "more than ";
        cause.append(textLimitName).append(" of text; give it in parts");
        reportFailure("standard input", cause);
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
        if (std::filesystem::file_size(name, error) == 0 && !error) {
            return "the file is empty";
        }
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

namespace {

std::mutex scratchMutex;
std::vector<std::filesystem::path> scratchFolders;

}  // namespace

std::filesystem::path makeScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (std::filesystem::path(base != nullptr && *base != '\0' ? base : "/tmp") /
                           "lumoset-cli-XXXXXX")
                              .native();
    std::lock_guard lock(scratchMutex);
    if (::mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    scratchFolders.emplace_back(pattern);
    return pattern;
}

void removeScratchFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(scratchMutex);
    removeFolderTree(folder);
    std::erase(scratchFolders, folder);
}

void abandonScratchFolders() {
    scratchMutex.lock();  // never given back: the process ends
    for (const std::filesystem::path& folder : scratchFolders) {
        removeFolderTree(folder);
    }
}

const Settings& cliSettings() {
    static const Settings settings = settingsFromEnvironment();
    return settings;
}

}  // namespace lumoset::cli
