#include "engines/speech/recognizer_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace lumoset::msc {

namespace {

namespace fs = std::filesystem;

// Two are enough for switching between two languages; each PocketSphinx one holds its model's
// tens of megabytes.
constexpr std::size_t keptRecognizers = 2;

struct Pool {
    std::mutex mutex;
    std::condition_variable loaded;
    std::deque<std::pair<std::string, std::unique_ptr<Recognizer>>> idle;  // oldest first
    std::set<std::string> loading;  // keys being loaded ahead
};

// The pool is never freed, nor the recognizers it holds when the process ends: neural ones must
// not be freed while the runtime that made them may be going away.
Pool& pool = *new Pool;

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

// Keeps `recognizer` (when there is one) as the newest idle one, runs `alsoLocked` and wakes the
// waiting sessions, all under the pool's lock; the oldest beyond the kept number is freed after.
void giveBackRecognizer(const std::string& key, std::unique_ptr<Recognizer> recognizer,
                        const std::function<void()>& alsoLocked) {
    std::unique_ptr<Recognizer> freed;
    std::lock_guard lock(pool.mutex);
    if (recognizer) {
        pool.idle.emplace_back(key, std::move(recognizer));
        if (pool.idle.size() > keptRecognizers) {
            freed = std::move(pool.idle.front().second);
            pool.idle.pop_front();
        }
    }
    alsoLocked();
    pool.loaded.notify_all();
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
    {
        std::unique_lock lock(pool.mutex);
        pool.loaded.wait(lock, [&] { return !pool.loading.contains(key); });
        const auto found = std::find_if(pool.idle.begin(), pool.idle.end(),
                                        [&](const auto& kept) { return kept.first == key; });
        if (found != pool.idle.end()) {
            std::unique_ptr<Recognizer> taken = std::move(found->second);
            pool.idle.erase(found);
            return taken;
        }
    }
    return load();
}

bool loadRecognizerAhead(const std::string& key,
                         const std::function<std::unique_ptr<Recognizer>()>& load) {
    {
        std::lock_guard lock(pool.mutex);
        if (pool.loading.contains(key) ||
            std::any_of(pool.idle.begin(), pool.idle.end(),
                        [&](const auto& kept) { return kept.first == key; })) {
            return true;
        }
        pool.loading.insert(key);
    }
    std::unique_ptr<Recognizer> made = load();
    const bool kept = made != nullptr;
    // Kept and announced under one lock, so a session waiting for it can't miss it.
    giveBackRecognizer(key, std::move(made), [&] { pool.loading.erase(key); });
    return kept;
}

void giveBackRecognizer(const std::string& key, std::unique_ptr<Recognizer> recognizer) {
    giveBackRecognizer(key, std::move(recognizer), [] {});
}

}  // namespace lumoset::msc
