#pragma once

#include <string>
#include <vector>

#include "client/version.hpp"

namespace sondex::client {

/// The process entry: console set-up, the DNS-record module on the shared mapper, the
/// application container's start and, once it runs, the version line; then it waits for a
/// termination request and stops the container. Runs on the main thread.
class SondexClientApp {
 public:
  static constexpr const char* VERSION = SONDEX_VERSION;

  /// `args` without the program name. Returns the process exit status: 0 after an orderly
  /// stop, 1 when start-up failed.
  static int main(const std::vector<std::string>& args);
};

}  // namespace sondex::client
