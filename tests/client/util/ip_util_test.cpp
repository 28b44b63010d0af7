#include "client/util/ip_util.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "client/ip/machine_address_lookup.hpp"
#include "fakes/captured_log.hpp"
#include "fakes/fake_ip_query.hpp"

namespace sondex::client::util {
namespace {

using sondex::testing::CapturedLog;
using sondex::testing::FakeIpQuery;
using Family = InterfaceAddress::Family;

const InterfaceAddress kIpv6{Family::kIpv6, std::vector<std::uint8_t>(16, 0xfe)};

NetworkInterface nic(std::string name, bool up, std::vector<InterfaceAddress> addresses) {
  return {std::move(name), up, false, std::move(addresses)};
}

// The place and network fields are the same in each detail, so only the address tells two answers
// apart.
ip::IpDetail publicDetail(const std::string& ip) {
  return ip::IpDetail(ip, "中国", "浙江省", "杭州", "120.1", "30.2", "Chinanet");
}

/// Sources over a fixed interface list and providers made with the given answers.
struct Script {
  std::vector<NetworkInterface> interfaces;
  std::optional<ip::IpDetail> apiAnswer;
  std::optional<ip::IpDetail> infoAnswer;
  // Held by pointer so that the script and the copy inside the provider function count on the same
  // number; atomic because that function may run on another thread.
  std::shared_ptr<std::atomic<int>> made = std::make_shared<std::atomic<int>>(0);

  MachineAddressSources sources() const {
    MachineAddressSources s;
    s.interfaces = [list = interfaces] { return list; };
    s.publicAddress = ip::machineAddressLookup([api = apiAnswer, info = infoAnswer, made = made] {
      ++*made;
      std::vector<std::unique_ptr<ip::IpQuery>> out;
      // Given in the wrong order: the service sorts them.
      out.push_back(std::make_unique<FakeIpQuery>("IpInfo", 100, info));
      out.push_back(std::make_unique<FakeIpQuery>("IpApi", 0, api));
      return out;
    });
    return s;
  }
};

TEST(MachineAddressTest, InterfaceAddressRules) {
  struct Case {
    const char* name;
    std::vector<NetworkInterface> interfaces;
    const char* expected;
  };
  const Case cases[] = {
      {"loopback first, then an adapter with IPv6 and IPv4",
       {nic("lo", true, {InterfaceAddress::ipv4(127, 0, 0, 1)}),
        nic("eth0", true, {kIpv6, InterfaceAddress::ipv4(10, 0, 0, 7)})},
       "10.0.0.7"},
      {"a down interface comes first",
       {nic("eth1", false, {InterfaceAddress::ipv4(192, 168, 1, 20)}),
        nic("eth0", true, {InterfaceAddress::ipv4(10, 0, 0, 7)})},
       "192.168.1.20"},
      {"all of 127/8 is passed over, link-local counts",
       {nic("lo", true, {InterfaceAddress::ipv4(127, 1, 2, 3)}),
        nic("eth0", true, {InterfaceAddress::ipv4(169, 254, 0, 9)})},
       "169.254.0.9"},
      {"only loopback and IPv6",
       {nic("lo", true, {InterfaceAddress::ipv4(127, 0, 0, 1), kIpv6})},
       "unknown"},
      {"no interfaces", {}, "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script script{c.interfaces, std::nullopt, std::nullopt};
    MachineAddress address(script.sources());
    EXPECT_EQ(address.networkInterfaceIp(), c.expected);
    // Capture starts after networkInterfaceIp(), so the lines compared are those written by get().
    // The text ends in null because no provider answered.
    CapturedLog log;
    EXPECT_EQ(address.get(), c.expected);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "info|com.zov.sondex.client.util.IpUtil|当前机器 IP 信息：null"});
  }
}

TEST(MachineAddressTest, ProviderAddressWins) {
  const std::vector<NetworkInterface> eth{nic("eth0", true, {InterfaceAddress::ipv4(10, 0, 0, 7)})};
  struct Case {
    const char* name;
    std::optional<ip::IpDetail> api;
    std::optional<ip::IpDetail> info;
    const char* expected;
  };
  const Case cases[] = {
      {"ip-api answers", publicDetail("1.1.1.1"), publicDetail("2.2.2.2"), "1.1.1.1"},
      {"ip-api fails, IPinfo answers", std::nullopt, publicDetail("2.2.2.2"), "2.2.2.2"},
      {"a detail without address keeps the interface address",
       ip::IpDetail(std::nullopt, "中国", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt),
       std::nullopt, "10.0.0.7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script script{eth, c.api, c.info};
    MachineAddress address(script.sources());
    CapturedLog log;
    EXPECT_EQ(address.get(), c.expected);
    // Mirrors the service's order of preference. A detail without an address is still the one
    // logged, though the result is then the interface address.
    auto answered = c.api ? c.api : c.info;
    EXPECT_EQ(log.lines(), std::vector<std::string>{"info|com.zov.sondex.client.util.IpUtil|"
                                                    "当前机器 IP 信息：" +
                                                    answered->toString()});
  }
}

TEST(MachineAddressTest, ListingFailureIsLoggedAndGivesUnknown) {
  // An empty script supplies providers that give no answer, so the failing list leaves nothing to
  // fall back on.
  MachineAddressSources s = Script{}.sources();
  s.interfaces = []() -> std::vector<NetworkInterface> {
    throw std::system_error(std::make_error_code(std::errc::permission_denied), "getifaddrs");
  };
  MachineAddress address(std::move(s));
  CapturedLog log;
  EXPECT_EQ(address.get(), "unknown");
  // The description of the exception follows the message after an empty line, so getifaddrs is
  // looked for in the same entry.
  auto errors = log.matching("error|com.zov.sondex.client.util.IpUtil|获取本地网卡IP失败\n\n");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("getifaddrs"), std::string::npos);
}

TEST(MachineAddressTest, WorkedOutOnceEvenWhenFirstUsedOnManyThreads) {
  Script script{{nic("eth0", true, {InterfaceAddress::ipv4(10, 0, 0, 7)})},
                publicDetail("1.1.1.1"),
                std::nullopt};
  MachineAddress address(script.sources());
  CapturedLog log;
  // Sized beforehand, so each thread writes its own element and no reference moves.
  std::vector<std::string> seen(8);
  {
    // Leaving this block joins the threads, so seen is read only after the writes are finished.
    std::vector<std::jthread> threads;
    for (auto& s : seen) threads.emplace_back([&] { s = address.get(); });
  }
  for (const auto& s : seen) EXPECT_EQ(s, "1.1.1.1");
  EXPECT_EQ(address.get(), "1.1.1.1");
  EXPECT_EQ(*script.made, 1);
  EXPECT_EQ(log.lines().size(), 1u);
}

// Reads the real interfaces, so it needs a host whose loopback has 127.0.0.1.
TEST(NetworkInterfacesTest, SystemListHasTheLoopbackAddress) {
  auto list = listNetworkInterfaces();
  bool loopback = false;
  for (const auto& n : list) {
    for (const auto& a : n.addresses) loopback |= a.toString() == "127.0.0.1";
  }
  EXPECT_TRUE(loopback);
}

}  // namespace
}  // namespace sondex::client::util

namespace sondex::client::util {
namespace {

// The one process-wide address of this test binary: configured before its first use, so no
// test ever reaches the real services.
TEST(IpUtilTest, ConfiguredSourcesServeTheProcessWideAddressOnce) {
  MachineAddressSources s;
  s.interfaces = [] {
    return std::vector<NetworkInterface>{
        {"eth0", true, false, {InterfaceAddress::ipv4(10, 9, 8, 7)}}};
  };
  s.publicAddress =
      ip::machineAddressLookup([] { return std::vector<std::unique_ptr<ip::IpQuery>>{}; });
  ASSERT_TRUE(IpUtil::configure(std::move(s)));
  EXPECT_EQ(IpUtil::get(), "10.9.8.7");
  EXPECT_EQ(&IpUtil::get(), &IpUtil::get());
  EXPECT_EQ(IpUtil::networkInterfaceIp(), "10.9.8.7");
  EXPECT_FALSE(IpUtil::configure(MachineAddressSources{}));
  EXPECT_EQ(IpUtil::get(), "10.9.8.7");
}

}  // namespace
}  // namespace sondex::client::util
