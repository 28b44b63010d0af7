#include "client/service/task_executor.hpp"

#include "client/util/exceptions.hpp"

namespace sondex::client::service {

void TaskExecutor::close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  idle_.wait(lock, [this] { return running_ == 0; });
}

void TaskExecutor::finished() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

std::string describeForWait(const std::exception_ptr& failure) {
  // The first line of the failure's printed description: its type and message.
  std::string text = util::Exceptions::describe(failure);
  auto end = text.find("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace sondex::client::service
