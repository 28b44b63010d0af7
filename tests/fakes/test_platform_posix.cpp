#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "fakes/test_platform.hpp"
#include "fakes/test_socket_api.hpp"

extern char** environ;

namespace sondex::testing {
namespace detail {

void startSockets() {}

void closeSocket(NativeSocket s) { ::close(s); }

bool waitReadable(NativeSocket s, std::chrono::milliseconds timeout) {
  pollfd p{s, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

void setReceiveTimeout(NativeSocket s, std::chrono::milliseconds timeout) {
  timeval t{static_cast<time_t>(timeout.count() / 1000),
            static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
}

void setNonBlocking(NativeSocket s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }

void allowAddressReuse(NativeSocket s) {
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

int sendFlags() { return MSG_NOSIGNAL; }

}  // namespace detail

std::optional<std::string> getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void setEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

std::optional<std::filesystem::path> findProgram(const std::string& name) {
  std::string dirs = getEnv("PATH").value_or("") + ":/usr/sbin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = std::min(dirs.find(':', start), dirs.size());
    std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments) {
  std::vector<std::string> words{program.filename().string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + program.string());
  }
  handle_ = pid;
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::stop() {
  if (handle_ < 0) return;
  ::kill(static_cast<pid_t>(handle_), SIGTERM);
  ::waitpid(static_cast<pid_t>(handle_), nullptr, 0);
  handle_ = -1;
}

}  // namespace sondex::testing
