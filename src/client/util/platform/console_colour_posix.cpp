#include <unistd.h>

#include "client/util/platform/console_colour.hpp"

namespace sondex::client::util {

bool stdoutTakesColour() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace sondex::client::util
