#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "client/ip/ip_detail.hpp"

namespace sondex::client::ip {

/// Milliseconds since the Unix epoch on the wall clock. Injected so that pause checks can be
/// tested without sleeping.
using WallClock = std::function<std::int64_t()>;

/// The system's wall clock in milliseconds.
std::int64_t systemWallClock();

/// An outside IP-information service that tells the machine's public address and location.
/// Providers are shared by overlapping probe rounds: every operation may run on several
/// threads at once.
class IpQuery {
 public:
  virtual ~IpQuery() = default;

  /// Place in the asking order, lower first.
  virtual int getOrder() const = 0;
  virtual std::string providerName() const = 0;
  /// Whether the provider may be asked now; ends a pause whose release time has passed.
  virtual bool isAvailable() = 0;
  /// The detail of this machine; never throws.
  virtual std::optional<IpDetail> get() { return get(std::nullopt); }
  /// The detail of address `ip` (absent or empty: this machine), or nothing; never throws.
  virtual std::optional<IpDetail> get(const std::optional<std::string>& ip) = 0;
};

/// The rate-limit pause of one provider. Each field is read and written atomically on its
/// own; no order between the two is promised to readers.
class PauseState {
 public:
  explicit PauseState(WallClock clock);

  /// True unless paused; a pause ends at the first check made after its release time.
  bool isAvailable();
  /// Pauses until `releaseTime` (inclusive), replacing any earlier pause.
  void pauseUntil(std::int64_t releaseTime);
  std::int64_t now() const { return clock_(); }
  std::int64_t releaseTime() const { return releaseTime_.load(); }

 private:
  WallClock clock_;
  std::atomic<bool> available_{true};
  std::atomic<std::int64_t> releaseTime_;
};

/// Base of the providers that pause themselves when their service signals a rate limit: the
/// service's host and the pause state.
class PausingIpQuery : public IpQuery {
 public:
  bool isAvailable() final { return pause_.isAvailable(); }
  std::int64_t releaseTime() const { return pause_.releaseTime(); }

 protected:
  /// `host` may carry ":port".
  PausingIpQuery(std::string host, WallClock clock)
      : host_(std::move(host)), pause_(std::move(clock)) {}

  const std::string host_;
  PauseState pause_;
};

}  // namespace sondex::client::ip
