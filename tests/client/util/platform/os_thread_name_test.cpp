#include "client/util/platform/os_thread_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace sondex::client::util {
namespace {

TEST(OsThreadNameTest, TheNameSetIsTheNameTheSystemShows) {
  std::string shortName, longName;
  std::thread([&] {
    setOsThreadName("probe-worker-1");
    shortName = osThreadName();
    setOsThreadName("a-rather-long-thread-name");
    longName = osThreadName();
  }).join();
  EXPECT_EQ(shortName, "probe-worker-1");
  // Linux keeps the first 15 bytes; Windows keeps it whole.
  EXPECT_GE(longName.size(), 15u);
  EXPECT_TRUE(std::string("a-rather-long-thread-name").starts_with(longName)) << longName;
}

}  // namespace
}  // namespace sondex::client::util
