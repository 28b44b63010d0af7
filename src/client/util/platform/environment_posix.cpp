#include <cstring>

#include "client/util/platform/environment.hpp"

extern char** environ;

namespace sondex::client::util {

EnvironmentMap processEnvironment() {
  EnvironmentMap variables;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    if (!eq || eq == *entry) continue;
    variables.emplace_back(std::string(*entry, static_cast<std::size_t>(eq - *entry)),
                           std::string(eq + 1));
  }
  return variables;
}

}  // namespace sondex::client::util
