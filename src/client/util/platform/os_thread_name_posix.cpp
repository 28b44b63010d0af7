#include <pthread.h>

#include "client/util/platform/os_thread_name.hpp"

namespace sondex::client::util {

void setOsThreadName(const std::string& name) {
  constexpr std::size_t kMaxLength = 15;  // the kernel's limit, without the terminator
  const std::string shortName = name.substr(0, kMaxLength);
#ifdef __APPLE__
  pthread_setname_np(shortName.c_str());
#else
  pthread_setname_np(pthread_self(), shortName.c_str());
#endif
}

std::string osThreadName() {
  char name[64] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

}  // namespace sondex::client::util
