// The first load of each neural model happens in a process of its own. The runtime throws
// through its C interface on some broken graphs that no metadata check sees, which ends the
// process that loads the model; the helper program lumoset-model-check takes that fall instead.
#pragma once

#include <filesystem>
#include <string>

#include "engines/speech/sherpa_runtime.h"

namespace lumoset::msc {

enum class ModelUse { recognizer, voice };

// The helper program's name; it lies where the runtime does.
inline constexpr char modelCheckProgram[] = "lumoset-model-check";

// Empty when the model of `folder` loads in lumoset-model-check with `runtime` and hears a
// second of silence (a recognizer, for `language`) or speaks a word (a voice); otherwise why
// not, naming the model. The verdict is kept for the process, keyed by every file of the
// folder as it stands (path, size, time of change), so a model is tried once until it changes.
std::string modelLoadProblem(const SherpaRuntime& runtime, ModelUse use,
                             const std::filesystem::path& folder, const std::string& language);

// The most a model's token list (tokens.txt) and lexicon (lexicon.txt) may hold: the largest
// published ones hold a few megabytes, and both are read whole, here and by the runtime.
inline constexpr std::uintmax_t tokensLimit = 16u << 20;
inline constexpr std::uintmax_t lexiconLimit = 64u << 20;

// Why `file` is refused for being larger than `limit` bytes ("… is larger than 16 MiB, the most
// a token list may hold"); empty when it is not, or when it can't be read (which its reader
// says).
std::string sizeProblem(const std::filesystem::path& file, std::uintmax_t limit, const char* what);

// Writes "libmsc: " + `line` to standard error unless the same line was written before, so a
// refused model is said once, not once per sentence or session.
void reportOnce(const std::string& line);

}  // namespace lumoset::msc
