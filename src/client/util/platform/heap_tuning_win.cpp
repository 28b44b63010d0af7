#include "client/util/platform/heap_tuning.hpp"

namespace sondex::client::util {

// The process heap of Windows keeps no per-thread arenas to limit.
void limitHeapArenas() {}

void releaseFreeHeap() {}

}  // namespace sondex::client::util
