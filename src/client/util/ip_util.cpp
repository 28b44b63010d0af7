#include "client/util/ip_util.hpp"

#include <exception>

#include "client/util/log/logger.hpp"

namespace sondex::client::util {
namespace {

constexpr auto log = namedLogger<"com.zov.sondex.client.util.IpUtil">;

constexpr const char* kUnknown = "unknown";

struct Process {
  std::mutex mutex;
  MachineAddressSources sources;            // guarded by mutex until the address exists
  std::unique_ptr<MachineAddress> address;  // made once under mutex, then only read
};

Process& process() {
  static Process p;
  return p;
}

MachineAddress& processAddress() {
  auto& p = process();
  // Held only while the object is created. The lookup in `get()` runs after the lock is released,
  // so slow providers do not block `configure`.
  std::lock_guard lock(p.mutex);
  // The sources are moved out here, so replacing them later would have no effect.
  if (!p.address) p.address = std::make_unique<MachineAddress>(std::move(p.sources));
  return *p.address;
}

}  // namespace

MachineAddress::MachineAddress(MachineAddressSources sources) : sources_(std::move(sources)) {}

std::string MachineAddress::networkInterfaceIp() const {
  try {
    for (const auto& nic : sources_.interfaces()) {
      for (const auto& address : nic.addresses) {
        // The length is checked before the first octet is read, so an address with no bytes is
        // never indexed.
        if (address.family == InterfaceAddress::Family::kIpv4 && address.bytes.size() == 4 &&
            address.bytes[0] != 127) {
          return address.toString();
        }
      }
    }
  } catch (...) {
    // A failure to list interfaces is logged and treated like finding none.
    log().error(std::current_exception(), "获取本地网卡IP失败");
  }
  return kUnknown;
}

const std::string& MachineAddress::get() {
  std::call_once(once_, [this] {
    ip_ = networkInterfaceIp();
    auto answer = sources_.publicAddress ? sources_.publicAddress() : PublicAddressAnswer{};
    log().info("当前机器 IP 信息：{}", answer.detail.value_or("null"));
    // An answer without an address keeps the interface address, so the text is never empty.
    if (answer.ip && !answer.ip->empty()) ip_ = *answer.ip;
  });
  return ip_;
}

const std::string& IpUtil::get() { return processAddress().get(); }

// This too creates the shared object, so a later `configure` returns false even though no provider
// was asked.
std::string IpUtil::networkInterfaceIp() { return processAddress().networkInterfaceIp(); }

bool IpUtil::configure(MachineAddressSources sources) {
  auto& p = process();
  std::lock_guard lock(p.mutex);
  // Checked under the same lock as creation, so sources cannot be swapped while the address is
  // being built from them.
  if (p.address) return false;
  p.sources = std::move(sources);
  return true;
}

}  // namespace sondex::client::util
