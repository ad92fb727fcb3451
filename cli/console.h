// What a command of lumoset-cli reads and says: UTF-8 text in and out, one line per failure on
// standard error, and progress there too while it is a terminal.
#pragma once

#include <QCommandLineParser>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/settings.h"
#include "text/types.h"

namespace lumoset::cli {

// Scratch folders that an interruption ending the command at once removes. One is made and
// removed under the interruption's lock, so an interruption comes either before it is made (and
// the process ends before it is) or after (and removes it).
std::filesystem::path makeScratchFolder();  // empty when it can't be made
void removeScratchFolder(const std::filesystem::path& folder);
// For the interruption, right before the process ends: removes the scratch folders and keeps the
// lock, so that no other is made.
void abandonScratchFolders();

// The settings every command works with: the defaults, overridden by the environment (read once).
const Settings& cliSettings();

// The names of a list of languages or the like, joined by `separator`.
template <typename List>
QString namesOf(const List& list, const QString& separator) {
    QStringList names;
    for (const auto& entry : list) {
        names << QString::fromUtf8(entry.name);
    }
    return names.join(separator);
}

// Exit statuses.
inline constexpr int succeeded = 0;
inline constexpr int failed = 1;
inline constexpr int usageError = 2;

// "lumoset-cli: <input>: <cause>" on standard error.
void reportFailure(const std::string& input, const std::string& cause);

// A usage error on standard error, with a hint at --help; returns usageError.
int reportUsage(const std::string& command, const QString& problem);

// "<what> k of n" on standard error, rewritten in place, while standard error is a terminal;
// nothing otherwise. `done` ends the line.
void showProgress(const char* what, std::size_t k, std::size_t n);
void endProgress();

// The most text a command takes from standard input.
inline constexpr std::size_t textLimit = 16 * 1024 * 1024;
inline constexpr char textLimitName[] = "16 MiB";

// A command-line argument as the parser takes it: UTF-8 decoded, and each byte that is not part
// of UTF-8 kept as the lone surrogate U+DC80..U+DCFF, so that any file name survives.
QString argumentText(const char* bytes);
// The bytes of the file name an argument gave (argumentText's reverse).
std::string fileName(const QString& argument);

// Prints text that came from a service, and a line end. On a terminal, its control characters
// other than line end and tab are left out, so that no answer can drive the terminal.
void printServiceText(const std::string& utf8);

// The text of a command: its one positional argument, or standard input when that is absent or
// "-". Empty optional when the input can't be read (already reported).
std::optional<Text> textArgument(const QStringList& positional, const std::string& command);

// Why the file named `name` can't be read as an input: "no such file", "not a file" or "the
// file is empty"; nothing when it is a file with something in it.
std::optional<std::string> fileProblem(const std::string& name);

// Parses `arguments` (the program name and the command first) with `parser`, which knows the
// command's options. Handles --help itself. Gives an exit status when the command should end
// here (help shown, or a usage error reported), nothing when it should go on.
std::optional<int> parseCommand(QCommandLineParser& parser, const QStringList& arguments,
                                const std::string& command);

// An integer option from `low` to `high`; nothing (and a usage error reported) when the value is
// not a whole number in that range.
std::optional<int> numberOption(const QCommandLineParser& parser, const QString& name, int low,
                                int high, int fallback, const std::string& command);

}  // namespace lumoset::cli
