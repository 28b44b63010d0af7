#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "client/util/platform/environment.hpp"
#include "client/util/shared_slot.hpp"
#include "config.hpp"

namespace sondex::client::service {

/// The "issue_config" message carried no configuration text.
class ConfigTextAbsentError : public std::runtime_error {
 public:
  ConfigTextAbsentError() : std::runtime_error("Configuration text is absent") {}
};

/// Holds the one current probe configuration and replaces it, whole, from the server's YAML
/// text. `set` runs on the control channel's receiving thread; `get` on any thread: the current
/// `Config` is an immutable object published through a `util::SharedSlot` (a pointer swap under
/// a short lock), so a reader sees the old or the new one, complete.
class ConfigService {
 public:
  /// Supplies the environment variables, read anew by every `set`.
  using EnvironmentProvider = std::function<util::EnvironmentMap()>;

  /// Binds with the process environment.
  ConfigService();
  explicit ConfigService(EnvironmentProvider environment);

  /// The current configuration, never null; the default `Config` until a text binds.
  std::shared_ptr<const Config> get() const;

  /// Binds `text` (YAML, several documents allowed, the root key `config`) onto a new `Config`
  /// and makes it current, or keeps the current one when no field of it received a value.
  /// Throws `util::YamlError` for unreadable YAML or a repeated key and `util::BindingError`
  /// for a value that does not bind; the current `Config` then stays.
  void set(std::string_view text);
  /// An absent text: throws `ConfigTextAbsentError`.
  void set(std::nullopt_t);

 private:
  EnvironmentProvider environment_;
  util::SharedSlot<const Config> config_;
};

}  // namespace sondex::client::service
