#pragma once

#include <optional>
#include <string>

namespace sondex::client::dns {

/// An outside service that tells the public egress address of the machine's DNS resolver.
/// Used by overlapping probe rounds: `get` may run on several threads at once.
class LocalDnsIpQuery {
 public:
  virtual ~LocalDnsIpQuery() = default;

  /// Place in the asking order, lower first.
  virtual int getOrder() const = 0;
  virtual std::string providerName() const = 0;
  /// One egress lookup: the answer text, or nothing; never throws.
  virtual std::optional<std::string> get() = 0;
};

}  // namespace sondex::client::dns
