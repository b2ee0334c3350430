// Things kept between the captures of a series, and given back once the program idles.
#include "base/memory.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A kept thing that tells when it is given back.
struct Tracked {
  std::string name;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};

auto named(const std::string &name) {
  return [name](const Tracked &t, size_t) { return t.name == name; };
}

} // namespace

TEST(Shelf, LendsTheLastFittingThingAndOnlyOnce) {
  base::Shelf<Tracked> shelf(60s, 4);
  shelf.put({"a"}, 10);
  shelf.put({"b"}, 20);
  shelf.put({"a"}, 30);
  auto bigger_than_15 = [](const Tracked &, size_t bytes) { return bytes > 15; };
  struct Case {
    std::function<bool(const Tracked &, size_t)> fits;
    std::optional<std::string> lent;
    size_t bytes_left;
  } cases[] = {
      {named("a"), "a", 30},        // the later "a" (30 bytes) goes first
      {bigger_than_15, "b", 10},    // the "a" of 30 bytes is already lent
      {bigger_than_15, std::nullopt, 10},
      {named("a"), "a", 0},
      {named("a"), std::nullopt, 0},
  };
  for (const Case &c : cases) {
    const auto lent = shelf.take(c.fits);
    EXPECT_EQ(lent ? std::optional(lent->name) : std::nullopt, c.lent);
    EXPECT_EQ(shelf.bytes(), c.bytes_left);
  }
}

TEST(Shelf, KeepsAtMostSoManyAndGivesTheOldestBackFirst) {
  base::Shelf<Tracked> shelf(60s, 2);
  Tracked first{"first"}, second{"second"}, third{"third"};
  const std::weak_ptr<int> first_alive = first.alive;
  shelf.put(std::move(first), 1);
  shelf.put(std::move(second), 1);
  shelf.put(std::move(third), 1);
  EXPECT_TRUE(first_alive.expired());
  EXPECT_EQ(shelf.bytes(), 2u);
  EXPECT_TRUE(shelf.take(named("second")));
  EXPECT_TRUE(shelf.take(named("third")));
}

TEST(Shelf, GivesBackWhatIsNotTakenAgainSoon) {
  base::Shelf<Tracked> shelf(50ms, 4);
  Tracked kept{"kept"};
  const std::weak_ptr<int> alive = kept.alive;
  shelf.put(std::move(kept), 100);
  // Nothing takes it: the main thread's event loop gives it back on its own.
  EXPECT_TRUE(testing_support::pump_until([&] { return alive.expired(); }));
  EXPECT_EQ(shelf.bytes(), 0u);
  EXPECT_FALSE(shelf.take(named("kept")));

  // Past its time it is not lent any more, even before the event loop has run.
  shelf.put({"late"}, 100);
  std::this_thread::sleep_for(60ms); // the time a series of captures may pause, not a wait for a state
  EXPECT_FALSE(shelf.take(named("late")));
}

TEST(Shelf, AShelfGoneBeforeItsGiveBackLeavesItNothingToDo) {
  std::weak_ptr<int> alive;
  {
    base::Shelf<Tracked> shelf(10ms, 4);
    Tracked kept{"kept"};
    alive = kept.alive;
    shelf.put(std::move(kept), 1);
  }
  EXPECT_TRUE(alive.expired()); // given back with the shelf
  // The give-back it had scheduled comes and finds nothing.
  testing_support::pump_for(100ms);
}
