#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "client/util/order.hpp"
#include "client/util/shared_slot.hpp"

namespace sondex::client::util {

/// Providers of a `Value`, asked one after another by ascending order value; the first answer
/// wins and is remembered as the last good value, which stands in when none answers. Calls may
/// overlap: the provider list is fixed at construction and the last good value is replaced and
/// read atomically, the later of two stores winning.
template <class Provider, class Value>
class ProviderFallback {
 public:
  using Providers = std::vector<std::reference_wrapper<Provider>>;

  /// Keeps the providers sorted by ascending order value, equal values in the given order.
  explicit ProviderFallback(Providers providers)
      : providers_(sortedByOrder(std::move(providers))) {}

  const Providers& providers() const { return providers_; }

  /// The first of `ask(provider)` that holds a value, remembered as the last good value; nothing
  /// when every provider gave nothing. The remaining providers are not asked.
  template <class Ask>
  std::optional<Value> first(Ask&& ask) {
    for (Provider& provider : providers_) {
      if (std::optional<Value> value = ask(provider)) {
        last_.store(std::make_shared<const Value>(*value));
        return value;
      }
    }
    return std::nullopt;
  }

  /// `Record(false, answer)` for the first answer; when none answers, `Record(true, last good
  /// value)` if `fallback`, else nothing.
  template <class Record, class Ask>
  std::optional<Record> answer(bool fallback, Ask&& ask) {
    if (std::optional<Value> value = first(std::forward<Ask>(ask))) {
      return Record(false, std::move(value));
    }
    if (!fallback) return std::nullopt;
    return Record(true, last());
  }

 private:
  /// The last good value; nothing before any provider has answered.
  std::optional<Value> last() const {
    std::shared_ptr<const Value> value = last_.load();
    return value ? std::optional<Value>(*value) : std::nullopt;
  }

  const Providers providers_;
  SharedSlot<const Value> last_;
};

}  // namespace sondex::client::util
