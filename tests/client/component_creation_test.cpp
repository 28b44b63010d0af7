/*
 * Checks that createComponent builds a type that can be neither copied nor moved directly in its
 * destination, and that an exception from the constructor comes out as a ComponentCreationError
 * with the component's name and the original cause.
 */
#include "client/component_creation.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include "client/util/exceptions.hpp"

namespace sondex::client {
namespace {

/// Neither copyable nor movable, like the components that own a lock.
struct Pinned {
  explicit Pinned(int v) : value(v) {
    if (v < 0) throw std::invalid_argument("Invalid scheme: http");
  }
  int value;
  // A mutex member removes the implicit copy and move operations, so returning a Pinned from a
  // function compiles only where the result is constructed in place.
  std::mutex mutex;
};

TEST(ComponentCreationTest, BuildsInPlace) {
  struct Holder {
    Pinned pinned = createComponent<Pinned>("pinned", 7);
  } holder;
  EXPECT_EQ(holder.pinned.value, 7);
}

TEST(ComponentCreationTest, FailureNamesTheComponentAndKeepsTheCause) {
  try {
    [[maybe_unused]] Pinned pinned = createComponent<Pinned>("webSocketClientHandler", -1);
    FAIL() << "created";
  } catch (const ComponentCreationError& e) {
    EXPECT_EQ(e.name(), "webSocketClientHandler");
    std::string description = util::Exceptions::describe(e);
    EXPECT_NE(description.find("Error creating component with name 'webSocketClientHandler'"),
              std::string::npos)
        << description;
    EXPECT_NE(description.find("Caused by: std::invalid_argument: Invalid scheme: http"),
              std::string::npos)
        << description;
  }
}

}  // namespace
}  // namespace sondex::client
