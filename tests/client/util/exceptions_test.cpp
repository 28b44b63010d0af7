/*
 * Checks the text made from an exception: type name, message and CR LF, then a "Caused by" block
 * for a nested cause, with an optional limit on the length.
 */
#include "client/util/exceptions.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace sondex::client::util {
namespace {

struct NoMessage : std::exception {
  // An empty message must also drop the ": " after the type name.
  const char* what() const noexcept override { return ""; }
};

std::exception_ptr nested(const std::string& outer, const std::string& inner) {
  try {
    try {
      throw std::system_error(std::make_error_code(std::errc::timed_out), inner);
    } catch (...) {
      // std::throw_with_nested attaches the exception being handled, so it has to be called inside
      // this catch block. The outer catch then keeps the pair alive in an exception_ptr after the
      // function returns.
      std::throw_with_nested(std::runtime_error(outer));
    }
  } catch (...) {
    return std::current_exception();
  }
}

TEST(ExceptionsTest, HeaderIsTypeNameAndMessage) {
  EXPECT_EQ(Exceptions::extract(std::runtime_error("boom")), "std::runtime_error: boom\r\n");
  EXPECT_EQ(Exceptions::extract(std::make_exception_ptr(std::invalid_argument("x"))),
            "std::invalid_argument: x\r\n");
}

TEST(ExceptionsTest, NoMessageGivesTypeNameAlone) {
  EXPECT_EQ(Exceptions::extract(NoMessage{}),
            "sondex::client::util::(anonymous namespace)::NoMessage\r\n");
}

TEST(ExceptionsTest, NestedCauseIsWrittenAsCausedByBlock) {
  EXPECT_EQ(Exceptions::extract(nested("round failed", "read timed out")),
            "std::runtime_error: round failed\r\n"
            "Caused by: std::system_error: read timed out: Connection timed out\r\n");
}

TEST(ExceptionsTest, LimitCountsUtf16Units) {
  const std::string header = "std::runtime_error: ";  // 20 units, CR LF adds 2
  struct Case {
    std::string message;
    std::size_t limit;
    std::string expected;
  };
  const std::string m478(478, 'a');  // 20 + 478 + 2 = 500
  const std::string m479(479, 'a');
  // The limit counts the line end too: the header and "网络" fill 22 units, so CR LF is lost. With
  // limit 21 one unit is left after the header and the emoji needs two, so it is dropped, and the
  // x after it isn't pulled forward.
  const Case cases[] = {
      {m478, 500, header + m478 + "\r\n"},                     // exactly 500: whole
      {m479, 500, header + m479 + "\r"},                       // 501: last unit lost
      {"网络", 22, header + "网络"},                           // 3-byte chars, 1 unit each
      {"网络", 21, header + "网"},                             // never half a character
      {"\xF0\x9F\x98\x80x", 21, header},                       // a pair does not fit in 1
      {"\xF0\x9F\x98\x80x", 22, header + "\xF0\x9F\x98\x80"},  // it fits in 2
      {"short", 500, header + "short\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Exceptions::extract(std::runtime_error(c.message), c.limit), c.expected)
        << c.message.size() << " limit " << c.limit;
  }
}

}  // namespace
}  // namespace sondex::client::util
