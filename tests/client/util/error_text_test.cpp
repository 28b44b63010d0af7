#include "client/util/error_text.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace sondex::client::util {
namespace {

TEST(ErrorTextTest, EveryReportedNumberHasItsText) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {ETIMEDOUT, "Connection timed out"},
      {ECONNREFUSED, "Connection refused"},
      {ECONNRESET, "Connection reset by peer"},
      {EHOSTUNREACH, "No route to host"},
      {ENETUNREACH, "Network is unreachable"},
      {EADDRINUSE, "Address already in use"},
      {EADDRNOTAVAIL, "Cannot assign requested address"},
      {ECONNABORTED, "Software caused connection abort"},
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {ENOSPC, "No space left on device"},
  };
  for (const auto& c : cases) EXPECT_EQ(errnoText(c.code), c.text) << c.code;
}

TEST(ErrorTextTest, SystemErrorOfAnErrnoCarriesTheSameText) {
  std::system_error timedOut(std::make_error_code(std::errc::timed_out), "read timed out");
  EXPECT_EQ(systemErrorText(timedOut), "read timed out: Connection timed out");
  std::system_error refused(ECONNREFUSED, std::generic_category());
  EXPECT_EQ(systemErrorText(refused), "Connection refused");
  // Another category's text is the platform's own and stays as it is.
  std::system_error other(std::error_code(5, std::system_category()), "x");
  EXPECT_EQ(systemErrorText(other), other.what());
}

}  // namespace
}  // namespace sondex::client::util
