#pragma once

// The BSD socket calls that Winsock shares, with the few that differ behind functions of
// test_platform_posix.cpp / test_platform_win.cpp. Only the test platform layer includes this.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <cstdint>

namespace sondex::testing::detail {

#ifdef _WIN32
using NativeSocket = SOCKET;
#else
using NativeSocket = int;
#endif

inline NativeSocket native(std::intptr_t handle) { return static_cast<NativeSocket>(handle); }
inline std::intptr_t handleOf(NativeSocket s) { return static_cast<std::intptr_t>(s); }

/// Starts the socket library once per process (Winsock needs it; POSIX does not).
void startSockets();
void closeSocket(NativeSocket s);
/// True when `s` is readable within `timeout`.
bool waitReadable(NativeSocket s, std::chrono::milliseconds timeout);
void setReceiveTimeout(NativeSocket s, std::chrono::milliseconds timeout);
void setNonBlocking(NativeSocket s);
/// Lets a listener take a port that closed connections still hold (POSIX's SO_REUSEADDR; on
/// Windows that option would let it take a port another listener holds, and no such wait exists).
void allowAddressReuse(NativeSocket s);
/// The flags for send(): no SIGPIPE where the platform raises one.
int sendFlags();

}  // namespace sondex::testing::detail
