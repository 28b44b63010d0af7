/*
 * Gives the settings a hash and a readable form, both of which accept an absent address.
 */
#include "client/properties/web_socket_client_properties.hpp"

#include <functional>

namespace sondex::client::properties {

std::size_t WebSocketClientProperties::hashCode() const {
  // An absent address contributes 43, giving 102.
  return 59 + (uri_ ? std::hash<std::string>{}(*uri_) : 43);
}

std::string WebSocketClientProperties::toString() const {
  return "WebSocketClientProperties(uri=" + uri_.value_or("null") + ")";
}

}  // namespace sondex::client::properties
