#pragma once

namespace sondex::client::util {

/// How many malloc arenas the process keeps at most where the C library has them (glibc), unless
/// the environment sets its own limit (MALLOC_ARENA_MAX, or arena_max in GLIBC_TUNABLES).
inline constexpr int kMallocArenaMax = 2;

/// Keeps the heap from spreading over many arenas: glibc gives threads that allocate at the same
/// time arenas of their own, up to eight per core, and keeps each arena's freed memory, so the
/// short-lived probe threads of each round would slowly add resident memory. The agent has few
/// threads that allocate at once; two arenas serve them. Call on the main thread before any
/// other thread starts. Does nothing on Windows, whose heap has no such arenas.
void limitHeapArenas();

/// Hands the heap's free memory back to the system. glibc keeps what a big round freed inside
/// its arenas (tens of megabytes after a round of a thousand requests) and only returns the top
/// of the main arena by itself, so the resting agent would stay at its peak; call after each
/// round. Does nothing on Windows, whose heap decommits free memory on its own.
void releaseFreeHeap();

}  // namespace sondex::client::util
