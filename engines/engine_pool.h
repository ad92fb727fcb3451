// Engines kept loaded from one use to the next: loading one takes far longer than a use of it.
// A user takes an engine for itself and gives it back when done, so no two users ever share one.
// Engines of the same key are interchangeable. Header only: the speech library keeps its
// recognizers in one, the recognition service its Tesseract engines.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace lumoset {

template <class Engine>
class EnginePool {
  public:
    using Load = std::function<std::unique_ptr<Engine>()>;
    static constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

    struct Limits {
        // Idle engines kept; beyond that the one given back longest ago is freed.
        std::size_t kept = unlimited;
        // Engines idle, taken or being loaded, all keys together. At the limit a taker waits for
        // one given back. With a limit, a taker whose load fails waits for one given back too,
        // unless none is loaded; without one it gets null.
        std::size_t loaded = unlimited;
    };

    explicit EnginePool(Limits limits) : limits_(limits) {}
    EnginePool(const EnginePool&) = delete;
    EnginePool& operator=(const EnginePool&) = delete;

    // An idle engine for `key`, or else one made by `load` (outside the pool's lock, so that the
    // other users go on). While an engine for the same key is being loaded ahead, waits for it
    // and takes it. At the limit of loaded engines, the idle one given back longest ago makes
    // room, or else the taker waits for one given back. When `load` fails: null in a pool
    // without a limit; in one with a limit, the next engine of `key` given back, or null when
    // none is taken.
    std::unique_ptr<Engine> take(const std::string& key, const Load& load) {
        std::unique_lock lock(mutex_);
        bool failed = false;
        for (;;) {
            changed_.wait(lock, [&] { return !loading_.contains(key); });
            const auto found = std::find_if(idle_.rbegin(), idle_.rend(),
                                            [&](const auto& kept) { return kept.first == key; });
            if (found != idle_.rend()) {
                std::unique_ptr<Engine> taken = std::move(found->second);
                idle_.erase(std::next(found).base());
                ++taken_;
                return taken;
            }
            if (failed && taken_ == 0) {
                return nullptr;
            }
            std::unique_ptr<Engine> freed;
            if (!failed && made_ >= limits_.loaded && !idle_.empty()) {
                freed = std::move(idle_.front().second);  // of another key
                idle_.pop_front();
                --made_;
            }
            if (!failed && made_ < limits_.loaded) {
                ++made_;
                lock.unlock();
                freed.reset();
                std::unique_ptr<Engine> engine = load();
                lock.lock();
                if (engine != nullptr) {
                    ++taken_;
                    return engine;
                }
                --made_;
                changed_.notify_all();
                if (limits_.loaded == unlimited) {
                    return nullptr;
                }
                failed = true;
                continue;
            }
            changed_.wait(lock);
        }
    }

    // Loads an engine for `key` with `load` and keeps it idle for the next taker, unless one is
    // idle or being loaded already, or the limit is reached; false when `load` fails.
    bool loadAhead(const std::string& key, const Load& load) {
        {
            std::lock_guard lock(mutex_);
            if (loading_.contains(key) || hasIdle(key) || made_ >= limits_.loaded) {
                return true;
            }
            loading_.insert(key);
            ++made_;
        }
        std::unique_ptr<Engine> made = load();
        const bool kept = made != nullptr;
        // Kept and announced under one lock, so a taker waiting for it can't miss it.
        keep(key, std::move(made), [&] {
            loading_.erase(key);
            made_ -= kept ? 0 : 1;
        });
        return kept;
    }

    // Keeps `engine`, taken from this pool and its use ended, as the newest idle one for the
    // next taker of `key`; null gives nothing back. In a pool with a limit, every engine taken
    // must come back.
    void giveBack(const std::string& key, std::unique_ptr<Engine> engine) {
        const bool returned = engine != nullptr;
        keep(key, std::move(engine), [&] { taken_ -= returned ? 1 : 0; });
    }

    // How many engines are idle, taken or being loaded.
    std::size_t loaded() const {
        std::lock_guard lock(mutex_);
        return made_;
    }

  private:
    bool hasIdle(const std::string& key) const {
        return std::any_of(idle_.begin(), idle_.end(),
                           [&](const auto& kept) { return kept.first == key; });
    }

    // Keeps `engine` (when there is one) as the newest idle one and runs `alsoLocked`, both
    // under the lock, and wakes the waiting takers; the idle one given back longest ago beyond
    // the kept number is freed after the lock is let go.
    void keep(const std::string& key, std::unique_ptr<Engine> engine,
              const std::function<void()>& alsoLocked) {
        std::unique_ptr<Engine> freed;
        std::lock_guard lock(mutex_);
        alsoLocked();
        if (engine != nullptr) {
            idle_.emplace_back(key, std::move(engine));
            if (idle_.size() > limits_.kept) {
                freed = std::move(idle_.front().second);
                idle_.pop_front();
                --made_;
            }
        }
        changed_.notify_all();
    }

    const Limits limits_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::string, std::unique_ptr<Engine>>> idle_;  // oldest first
    std::set<std::string> loading_;                                     // keys loaded ahead
    std::size_t made_ = 0;   // idle, taken or being loaded
    std::size_t taken_ = 0;  // taken and not given back
};

}  // namespace lumoset
