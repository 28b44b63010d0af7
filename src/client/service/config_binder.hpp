#pragma once

#include <optional>

#include "client/util/binding/property_source.hpp"
#include "config.hpp"

namespace sondex::client::service {

/// The root key under which the server writes the probe configuration.
inline constexpr const char* kConfigRoot = "config";

/// Binds the key `config` of `sources` onto a new `Config`; nullopt when no field of `Config`
/// received a value. Throws `util::BindingError` for a value that does not convert.
std::optional<Config> bindConfig(const util::PropertySources& sources);

}  // namespace sondex::client::service
