#include "client/util/platform/console_colour.hpp"

namespace sondex::client::util {

bool colourOutput() {
  static const bool on = stdoutTakesColour();
  return on;
}

}  // namespace sondex::client::util
