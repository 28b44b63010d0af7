#include <cstdlib>
#include <cstring>

#include "client/util/platform/heap_tuning.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sondex::client::util {

void limitHeapArenas() {
#if defined(__GLIBC__)
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr ||
      (tunables != nullptr && std::strstr(tunables, "glibc.malloc.arena_max") != nullptr)) {
    return;  // the operator's limit
  }
  mallopt(M_ARENA_MAX, kMallocArenaMax);
#endif
}

void releaseFreeHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace sondex::client::util
