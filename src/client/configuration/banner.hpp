#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace sondex::client::configuration {

/// The start-up banner "banner.txt" of resources/: block letters and a title line framed by
/// colour markers. Called on the start-up thread.
class BannerPrinter {
 public:
  static constexpr std::string_view kResource = "banner.txt";
  static constexpr std::string_view kBrightMagenta = "${AnsiColor.BRIGHT_MAGENTA}";
  static constexpr std::string_view kNormal = "${AnsiStyle.NORMAL}";

  /// `text` with each marker replaced by its ANSI code (ESC[95m, ESC[0m) when `colour` is on
  /// and by nothing when it is off.
  static std::string render(std::string_view text, bool colour);

  /// Writes the rendered `text` and one line break to `out`; without a text, logs a warning
  /// and writes nothing. Returns whether it wrote the banner.
  static bool print(std::ostream& out, bool colour, std::optional<std::string_view> text);

  /// The embedded banner on standard output, colour as `colourOutput()` decides; only the
  /// first call of the run prints.
  static void print();
};

}  // namespace sondex::client::configuration
