/*
 * Shared base for DNS tests that run against a fake server on the loopback address. It prepares a
 * private directory for the hosts file, and environment() builds a resolver environment wired to
 * the fake server's port, that hosts file and the fixture's cache. Tests script the server or
 * write the hosts file, then run lookups through the environment they were given.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "client/dns/dns_cache.hpp"
#include "client/dns/dns_environment.hpp"
#include "fakes/fake_dns_server.hpp"

namespace sondex::client::dns::testing {

/// A fake server on 127.0.0.1, a private hosts-file path and shared cache, and environments
/// aimed at them with a short query bound.
class DnsFixture : public ::testing::Test {
 protected:
  // Short, because a test of a silent server waits for the whole bound, once per name tried.
  static constexpr std::chrono::milliseconds kTimeout{300};

  DnsFixture() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Names of parameterized tests contain slashes, which would otherwise turn into nested
    // directories.
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::temp_directory_path() / ("sondex-dns-" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // Runs before the members are destroyed, so the directory goes while the environments still
  // exist.
  ~DnsFixture() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path hostsPath() const { return dir_ / "hosts"; }
  // The temporary stream closes with the statement, so the file is complete when the call returns.
  void writeHosts(const std::string& text) { std::ofstream(hostsPath()) << text; }

  /// An environment whose configured server is the fake (unless `config` says otherwise).
  DnsEnvironment& environment(ResolverConfig config = {{"127.0.0.1"}, {}, 1},
                              std::chrono::milliseconds timeout = kTimeout) {
    DnsEnvironmentOptions options;
    // Captured by value, since the environment may ask for it after this call has returned.
    options.resolverConfig = [config] { return config; };
    options.hostsPath = hostsPath();
    options.port = server_.port();
    options.queryTimeout = timeout;
    // Copies the table, so names added to hostNames_ later are unknown to environments that
    // already exist.
    options.resolveHost = [hosts = hostNames_](const std::string& host) {
      auto found = hosts.find(host);
      if (found == hosts.end()) throw UnknownHostError(host + ": unknown host");
      return found->second;
    };
    // Environments of one test share this cache, so an answer stored through one resolver can
    // serve another.
    options.sharedCache = &cache_;
    environments_.push_back(std::make_unique<DnsEnvironment>(std::move(options)));
    // The reference stays valid when the vector grows, because only the owning pointers move.
    return *environments_.back();
  }

  fakes::FakeDnsServer server_;
  DnsCache cache_;
  std::map<std::string, std::string> hostNames_{{"dns.test", "127.0.0.1"}};
  std::filesystem::path dir_;
  // Declared last and so destroyed first, before the cache the environments point to.
  std::vector<std::unique_ptr<DnsEnvironment>> environments_;
};

}  // namespace sondex::client::dns::testing
