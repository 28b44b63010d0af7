#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sondex::client::util {

/// Environment variables as name and value, in the order the system lists them.
using EnvironmentMap = std::vector<std::pair<std::string, std::string>>;

/// The variables of this process as they are now, as UTF-8 text.
EnvironmentMap processEnvironment();

}  // namespace sondex::client::util
