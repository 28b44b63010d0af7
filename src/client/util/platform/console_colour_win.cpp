#include "client/util/platform/console_colour.hpp"

namespace sondex::client::util {

bool stdoutTakesColour() { return false; }

}  // namespace sondex::client::util
