#pragma once

#include <optional>
#include <string_view>

namespace sondex::client::configuration {

/// Files of resources/ compiled into the binary; nullopt for an unknown name.
std::optional<std::string_view> resource(std::string_view name);

}  // namespace sondex::client::configuration
