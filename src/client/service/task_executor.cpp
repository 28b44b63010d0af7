#include "client/service/task_executor.hpp"

#include "client/util/exceptions.hpp"

namespace sondex::client::service {

void TaskExecutor::close() {
  std::vector<std::thread> ended;
  {
    std::unique_lock lock(mutex_);
    closed_ = true;
    idle_.wait(lock, [this] { return running_.empty(); });
    ended.swap(ended_);
  }
  for (auto& thread : ended) thread.join();
}

void TaskExecutor::finished(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = running_.find(id);
  ended_.push_back(std::move(found->second));
  running_.erase(found);
  if (running_.empty()) idle_.notify_all();
}

std::string describeForWait(const std::exception_ptr& failure) {
  // The first line of the failure's printed description: its type and message.
  std::string text = util::Exceptions::describe(failure);
  auto end = text.find("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace sondex::client::service
