/*
 * Gives the non-Windows answers; the false makes the no-argument setConsoleToUTF8 return before it
 * binds anything.
 */
#include <stdexcept>

#include "client/console/console_util.hpp"

namespace sondex::client::console {

bool ConsoleUtil::onWindows() { return false; }

std::unique_ptr<ConsoleUtil::Kernel32> ConsoleUtil::bindKernel32() {
  throw std::logic_error("kernel32 exists only on Windows");
}

}  // namespace sondex::client::console
