#include "client/configuration/banner.hpp"

#include <iostream>
#include <mutex>

#include "client/configuration/resources.hpp"
#include "client/util/log/logger.hpp"
#include "client/util/platform/console_colour.hpp"
#include "client/util/text.hpp"

namespace sondex::client::configuration {

std::string BannerPrinter::render(std::string_view text, bool colour) {
  std::string out(text);
  util::replaceAll(out, kBrightMagenta, colour ? "\x1b[95m" : "");
  util::replaceAll(out, kNormal, colour ? "\x1b[0m" : "");
  return out;
}

bool BannerPrinter::print(std::ostream& out, bool colour, std::optional<std::string_view> text) {
  if (!text) {
    util::namedLogger<"com.zov.sondex.client.util.BannerPrinter">().warn(
        "Banner not printable: {} (not found among the embedded resources)", kResource);
    return false;
  }
  out << render(*text, colour) << '\n';
  out.flush();
  return true;
}

void BannerPrinter::print() {
  static std::once_flag once;
  std::call_once(once, [] { print(std::cout, util::colourOutput(), resource(kResource)); });
}

}  // namespace sondex::client::configuration
