/*
 * Connects the console set-up to the Win32 calls through a stateless adapter.
 */
#include <windows.h>

#include <memory>

#include "client/console/console_util.hpp"

namespace sondex::client::console {
namespace {

class WindowsKernel32 final : public ConsoleUtil::Kernel32 {
 public:
  // The leading `::` selects the Win32 function; without it the method would call itself. A
  // nonzero BOOL means success.
  bool SetConsoleCP(std::uint32_t codePage) override { return ::SetConsoleCP(codePage) != 0; }
  bool SetConsoleOutputCP(std::uint32_t codePage) override {
    return ::SetConsoleOutputCP(codePage) != 0;
  }
};

}  // namespace

bool ConsoleUtil::onWindows() { return true; }

std::unique_ptr<ConsoleUtil::Kernel32> ConsoleUtil::bindKernel32() {
  return std::make_unique<WindowsKernel32>();
}

}  // namespace sondex::client::console
