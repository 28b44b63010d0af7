/*
 * Runs the console set-up against an injectable platform: the no-argument form supplies the real
 * answers, the other takes them as parameters. Anything thrown while binding or switching ends as
 * one error line and false.
 */
#include "client/console/console_util.hpp"

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

namespace sondex::client::console {
namespace {

std::string messageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    // A thrown object outside std::exception carries no message to show.
    return "null";
  }
}

}  // namespace

bool ConsoleUtil::setConsoleToUTF8() {
  return setConsoleToUTF8(onWindows(), bindKernel32, std::cerr);
}

bool ConsoleUtil::setConsoleToUTF8(bool runsOnWindows, const Kernel32Binder& bind,
                                   std::ostream& errors) {
  if (!runsOnWindows) return false;
  try {
    std::unique_ptr<Kernel32> kernel32 = bind();
    if (!kernel32) throw std::runtime_error("kernel32 is not available");
    // If the input page is refused, the output page is left untouched.
    if (!kernel32->SetConsoleCP(kUtf8CodePage)) return false;
    return kernel32->SetConsoleOutputCP(kUtf8CodePage);
  } catch (...) {
    errors << "Failed to set console to UTF-8: " << messageOf(std::current_exception()) << '\n';
    return false;
  }
}

}  // namespace sondex::client::console
