#pragma once

#include "client/configuration/settings.hpp"
#include "client/util/log/log_setup.hpp"

namespace sondex::client::configuration {

/// The `logging.*` settings, typed; throws SettingsError naming the key and value that do not
/// convert.
util::LogSettings logSettingsFrom(const Settings& settings);

}  // namespace sondex::client::configuration
