#include "client/util/shared_slot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace sondex::client::util {
namespace {

// A value that knows its own number twice over, so a torn read shows as a mismatch.
struct Stamp {
  explicit Stamp(int n) : number(n), copy(n) {}
  int number;
  int copy;
};

TEST(SharedSlotTest, ExchangeReturnsTheReplacedValue) {
  SharedSlot<const Stamp> slot(std::make_shared<const Stamp>(1));
  auto old = slot.exchange(std::make_shared<const Stamp>(2));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->number, 1);
  EXPECT_EQ(slot.load()->number, 2);
  slot.store(nullptr);
  EXPECT_EQ(slot.load(), nullptr);
}

// Readers and writers at once, as the handler's heartbeat and open callback are; the
// ThreadSanitizer build of the tests checks the ordering of loads and stores here.
TEST(SharedSlotTest, ConcurrentLoadsSeeWholeValuesWhileOthersStore) {
  SharedSlot<const Stamp> slot(std::make_shared<const Stamp>(0));
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        auto value = slot.load();
        if (!value || value->number != value->copy) ++torn;
      }
    });
  }
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 1; i <= 20000; ++i) slot.store(std::make_shared<const Stamp>(i * 2 + w));
    });
  }
  threads[3].join();
  threads[4].join();
  stop.store(true);
  for (int r = 0; r < 3; ++r) threads[r].join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GE(slot.load()->number, 40000);
}

}  // namespace
}  // namespace sondex::client::util
