/*
 * Keeps the first answer in a function-local static, which is initialised once even when threads
 * race.
 */
#include "client/util/console_colour.hpp"

namespace sondex::client::util {

bool colourOutput() {
  static const bool on = stdoutTakesColour();
  return on;
}

}  // namespace sondex::client::util
