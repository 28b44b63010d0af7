#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace sondex::client {

/// A component's constructor failed; the constructor's own error is nested inside, so that the
/// start-up failure report names the component that was being created.
class ComponentCreationError : public std::runtime_error {
 public:
  explicit ComponentCreationError(std::string_view name)
      : std::runtime_error("Error creating component with name '" + std::string(name) + "'"),
        name_(name) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

/// Creates component `name` of type `T` from `args`, in place where the result initialises a
/// member (so `T` need not be movable); a failure leaves as a ComponentCreationError with the
/// constructor's error nested.
template <class T, class... Args>
T createComponent(std::string_view name, Args&&... args) {
  try {
    return T(std::forward<Args>(args)...);
  } catch (...) {
    std::throw_with_nested(ComponentCreationError(name));
  }
}

}  // namespace sondex::client
