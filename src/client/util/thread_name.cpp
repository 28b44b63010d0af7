#include "client/util/thread_name.hpp"

#include <optional>
#include <thread>

#include "client/util/platform/os_thread_name.hpp"

namespace sondex::client::util {
namespace {

// Dynamic initialisation of this library runs on the process's first thread, before main.
const std::thread::id kMainThread = std::this_thread::get_id();

std::optional<std::string>& slot() {
  thread_local std::optional<std::string> name;
  return name;
}

}  // namespace

void setCurrentThreadName(std::string_view name) {
  slot() = std::string(name);
  setOsThreadName(*slot());
}

const std::string& currentThreadName() {
  auto& name = slot();
  if (!name) name = std::this_thread::get_id() == kMainThread ? "main" : "";
  return *name;
}

}  // namespace sondex::client::util
