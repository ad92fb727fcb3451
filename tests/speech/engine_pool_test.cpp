#include "engines/engine_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace lumoset {
namespace {

struct Engine {
    int id = 0;
};

using Pool = EnginePool<Engine>;

// Makes engines numbered from 1 and counts them; fails instead while `failing` is set.
struct Maker {
    std::atomic<int> made{0};
    bool failing = false;
    Pool::Load load() {
        return [this]() -> std::unique_ptr<Engine> {
            if (failing) {
                return nullptr;
            }
            return std::make_unique<Engine>(Engine{++made});
        };
    }
};

TEST(EnginePool, KeepsTheEnginesGivenBackLastForTheirOwnKey) {
    Pool pool({.kept = 2});
    Maker maker;
    for (const char* key : {"a", "b", "c"}) {
        pool.giveBack(key, pool.take(key, maker.load()));
    }
    ASSERT_EQ(maker.made, 3);
    EXPECT_EQ(pool.loaded(), 2u);
    EXPECT_EQ(pool.take("c", maker.load())->id, 3);
    EXPECT_EQ(pool.take("b", maker.load())->id, 2);
    EXPECT_EQ(pool.take("a", maker.load())->id, 4);  // the oldest was freed
    pool.giveBack("a", nullptr);                     // gives nothing back
    EXPECT_EQ(pool.loaded(), 3u);
}

TEST(EnginePool, AtTheLimitATakerGetsTheEngineGivenBack) {
    Pool pool({.loaded = 1});
    Maker maker;
    std::unique_ptr<Engine> first = pool.take("", maker.load());
    Engine* const lent = first.get();
    auto second = std::async(std::launch::async, [&] { return pool.take("", maker.load()); });
    pool.giveBack("", std::move(first));
    EXPECT_EQ(second.get().get(), lent);
    EXPECT_EQ(maker.made, 1);
}

TEST(EnginePool, AtTheLimitAnIdleEngineOfAnotherKeyMakesRoom) {
    Pool pool({.loaded = 1});
    Maker maker;
    pool.giveBack("a", pool.take("a", maker.load()));
    EXPECT_EQ(pool.take("b", maker.load())->id, 2);
    EXPECT_EQ(maker.made, 2);
}

TEST(EnginePool, AFailedLoadGivesNullWithoutALimitAndTheNextEngineGivenBackWithOne) {
    Maker maker;
    Pool unlimited({});
    std::unique_ptr<Engine> taken = unlimited.take("", maker.load());
    maker.failing = true;
    EXPECT_EQ(unlimited.take("", maker.load()), nullptr);
    EXPECT_EQ(unlimited.loaded(), 1u);

    Pool limited({.loaded = 2});
    EXPECT_EQ(limited.take("", maker.load()), nullptr);  // none taken to wait for
    maker.failing = false;
    taken = limited.take("", maker.load());
    Engine* const lent = taken.get();
    std::promise<void> failed;
    auto waiting = std::async(std::launch::async, [&] {
        return limited.take("", [&]() -> std::unique_ptr<Engine> {
            failed.set_value();
            return nullptr;
        });
    });
    failed.get_future().wait();
    limited.giveBack("", std::move(taken));
    EXPECT_EQ(waiting.get().get(), lent);
    EXPECT_EQ(limited.loaded(), 1u);
}

TEST(EnginePool, ATakerWaitsForTheEngineOfItsKeyBeingLoadedAhead) {
    Pool pool({});
    Maker maker;
    std::promise<void> started;
    std::promise<void> release;
    std::thread ahead([&] {
        EXPECT_TRUE(pool.loadAhead("k", [&] {
            started.set_value();
            release.get_future().wait();
            return std::make_unique<Engine>(Engine{100});
        }));
    });
    started.get_future().wait();
    EXPECT_TRUE(pool.loadAhead("k", maker.load()));  // already being loaded
    auto taker = std::async(std::launch::async, [&] { return pool.take("k", maker.load()); });
    release.set_value();
    EXPECT_EQ(taker.get()->id, 100);
    ahead.join();
    EXPECT_EQ(maker.made, 0);
}

}  // namespace
}  // namespace lumoset
