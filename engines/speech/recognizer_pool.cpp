#include "engines/speech/recognizer_pool.h"

#include <system_error>

#include "engines/engine_pool.h"

namespace lumoset::msc {

namespace {

namespace fs = std::filesystem;

// Two are enough for switching between two languages; each PocketSphinx one holds its model's
// tens of megabytes. The pool is never freed, nor the recognizers it holds when the process
// ends: neural ones must not be freed while the runtime that made them may be going away.
EnginePool<Recognizer>& pool = *new EnginePool<Recognizer>({.kept = 2});

// A file's path with its size and time of last change; the path alone for a folder or a missing
// file.
std::string stamp(const fs::path& file) {
    std::error_code error;
    std::string text = file.string();
    if (file.empty() || !fs::is_regular_file(file, error)) {
        return text;
    }
    const auto size = fs::file_size(file, error);
    const auto changed = fs::last_write_time(file, error).time_since_epoch().count();
    return text + ":" + std::to_string(size) + ":" + std::to_string(changed);
}

}  // namespace

std::string recognizerKey(const ModelFiles& model, const std::string& grammar,
                          const std::string& language, int endSilenceMs) {
    std::string key = language;
    key.append("|").append(std::to_string(endSilenceMs)).append("|").append(stamp(grammar));
    if (!model.neuralFolder.empty()) {
        // The folder's model files are checked afresh by every session before it takes one, so
        // their contents count: a replaced model gives another key.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(model.neuralFolder, error)) {
            key.append("|").append(stamp(entry.path()));
        }
        return key;
    }
    for (const fs::path& file :
         {model.acousticModel / "mdef", model.dictionary, model.languageModel, model.grammar}) {
        key.append("|").append(stamp(file));
    }
    return key;
}

std::unique_ptr<Recognizer> takeRecognizer(
    const std::string& key, const std::function<std::unique_ptr<Recognizer>()>& load) {
    return pool.take(key, load);
}

bool loadRecognizerAhead(const std::string& key,
                         const std::function<std::unique_ptr<Recognizer>()>& load) {
    return pool.loadAhead(key, load);
}

void giveBackRecognizer(const std::string& key, std::unique_ptr<Recognizer> recognizer) {
    pool.giveBack(key, std::move(recognizer));
}

}  // namespace lumoset::msc
