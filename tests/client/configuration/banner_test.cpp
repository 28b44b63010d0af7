/*
 * Checks the embedded banner text and what BannerPrinter makes of it with colour, without colour
 * and when the resource is absent. The printed output is split back into lines and compared by
 * position: art at 0 to 5, title at 6. The expected title is put together from repeated dashes
 * around the fixed text.
 */
#include "client/configuration/banner.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "client/configuration/resources.hpp"
#include "fakes/captured_log.hpp"

namespace sondex::client::configuration {
namespace {

// Splits at '\n' and drops it. A final newline adds no empty entry, but an empty line before it
// counts: "a\n\n" gives {"a", ""}.
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// This dash takes three bytes in UTF-8, so it is repeated as a string; a std::string filled with
// one char could not hold it.
const std::string kDashes17 = repeat("\u2014", 17);
const std::string kDashes16 = repeat("\u2014", 16);

TEST(BannerTest, EmbeddedBannerIsSixLinesOfArtAndTheTitleLine) {
  auto text = resource(BannerPrinter::kResource);
  ASSERT_TRUE(text.has_value());
  auto all = lines(*text);
  ASSERT_EQ(all.size(), 7u);
  std::size_t widest = 0;
  for (int i = 0; i < 6; ++i) {
    widest = std::max(widest, all[i].size());
    EXPECT_EQ(all[i].find_first_not_of(" _|/\\().-`'"), std::string::npos) << all[i];
  }
  // The sizes are bytes; they equal columns here because the check in the loop admits only ASCII
  // characters.
  EXPECT_GE(widest, 95u);
  EXPECT_LE(widest, 100u);
  EXPECT_EQ(all[6], std::string(BannerPrinter::kBrightMagenta) + kDashes17 +
                        "Kavri网络状态检测工具 1.0.0" + kDashes16 +
                        std::string(BannerPrinter::kNormal));
}

TEST(BannerTest, MarkersBecomeAnsiCodesOnlyWithColour) {
  std::ostringstream coloured;
  std::ostringstream plain;
  ASSERT_TRUE(BannerPrinter::print(coloured, true, resource(BannerPrinter::kResource)));
  ASSERT_TRUE(BannerPrinter::print(plain, false, resource(BannerPrinter::kResource)));

  std::string title = kDashes17 + "Kavri网络状态检测工具 1.0.0" + kDashes16;
  auto colouredLines = lines(coloured.str());
  auto plainLines = lines(plain.str());
  ASSERT_EQ(colouredLines.size(), 8u);  // the extra line break leaves an empty line
  EXPECT_EQ(colouredLines[6], "\x1b[95m" + title + "\x1b[0m");
  EXPECT_EQ(colouredLines[7], "");
  EXPECT_TRUE(coloured.str().ends_with("\x1b[0m\n\n"));
  EXPECT_EQ(plainLines[6], title);
  EXPECT_TRUE(plain.str().ends_with(title + "\n\n"));
  EXPECT_EQ(plain.str().find('\x1b'), std::string::npos);
  // Markers are replaced in place, more than once per text, and need no line break around them.
  EXPECT_EQ(BannerPrinter::render("${AnsiStyle.NORMAL}a${AnsiColor.BRIGHT_MAGENTA}b", true),
            "\x1b[0ma\x1b[95mb");
}

TEST(BannerTest, AMissingBannerIsAWarningAndNothingIsPrinted) {
  sondex::testing::CapturedLog capture;
  std::ostringstream out;
  EXPECT_FALSE(BannerPrinter::print(out, true, std::nullopt));

  EXPECT_EQ(out.str(), "");
  auto logged = capture.lines();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(
      logged[0].starts_with("warning|com.zov.sondex.client.util.BannerPrinter|Banner "
                            "not printable: banner.txt"))
      << logged[0];
}

}  // namespace
}  // namespace sondex::client::configuration
