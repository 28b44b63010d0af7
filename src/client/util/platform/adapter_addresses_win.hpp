#pragma once

// The adapter list of the IP Helper API.
// winsock2.h must come before every header that brings in windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <vector>

namespace sondex::client::util {

/// GetAdaptersAddresses into a buffer of its own; `status` is the result of the last call. The
/// list can grow between the size query and the call, so a few tries settle it.
inline std::vector<unsigned char> adapterAddresses(ULONG flags, ULONG& status) {
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  status = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size, 0);
    status = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  return buffer;
}

}  // namespace sondex::client::util
