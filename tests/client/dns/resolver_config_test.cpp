/*
 * Parses resolv.conf and hosts texts given inline and compares the results with expected values.
 * One parameterised test body serves the resolv.conf table: a case's text goes through
 * parseResolvConf and the servers, search names and ndots are compared in turn. The hosts tests
 * look names up by DnsName::key() in the parsed entries, or ask a HostsFile whose path does not
 * exist.
 */
#include "client/dns/resolver_config.hpp"

#include <gtest/gtest.h>

#include "client/dns/hosts_file.hpp"

namespace sondex::client::dns {
namespace {

struct ResolvCase {
  // Also the test's name suffix through the lambda at the end of the table, so it must be unique
  // and made of letters, digits or underscores.
  std::string title;
  std::string text;
  std::vector<std::string> servers;
  std::vector<std::string> search;
  int ndots;

  // GoogleTest finds this by argument-dependent lookup and prints the title in place of the whole
  // struct.
  friend void PrintTo(const ResolvCase& c, std::ostream* os) { *os << c.title; }
};

class ResolvConfTest : public ::testing::TestWithParam<ResolvCase> {};

TEST_P(ResolvConfTest, ReadsServersSearchListAndNdots) {
  const ResolvCase& c = GetParam();
  ResolverConfig config = parseResolvConf(c.text);
  EXPECT_EQ(config.servers, c.servers);
  std::vector<std::string> search;
  for (const auto& name : config.searchList) search.push_back(name.toString());
  EXPECT_EQ(search, c.search);
  EXPECT_EQ(config.ndots, c.ndots);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ResolvConfTest,
    ::testing::Values(
        ResolvCase{"Empty", "", {}, {}, 1},
        ResolvCase{"Full",
                   "# generated\nnameserver 127.0.0.53\nnameserver ::1\n"
                   "search corp.test lab.test.\noptions edns0 ndots:3 timeout:2\n",
                   {"127.0.0.53", "::1"},
                   {"corp.test.", "lab.test."},
                   3},
        ResolvCase{
            "LastSearchOrDomainWins", "search a.test b.test\ndomain c.test\n", {}, {"c.test."}, 1},
        ResolvCase{"BadValuesSkipped",
                   "nameserver not-an-address\nnameserver 127.0.0.1 ; comment\n"
                   "search ok.test bad..name ok.test\noptions ndots:x ndots:-1\n",
                   {"127.0.0.1"},
                   {"ok.test."},
                   1},
        ResolvCase{"NdotsCapped", "options ndots:40\n", {}, {}, 15}),
    [](const auto& instance) { return instance.param.title; });

TEST(HostsFileTest, FirstIpv4AddressPerNameWins) {
  auto entries = HostsFile::parse(
      "127.0.0.1 localhost\n"
      "::1 localhost ip6-localhost\n"
      "192.0.2.1 web.test # the first\n"
      "192.0.2.2 web.test WEB2.test\n"
      "garbage line\n");
  EXPECT_EQ(entries.at(DnsName::parse("web.test.").key()), "192.0.2.1");
  // WEB2.test is found under web2.test, so keys ignore case; web.test on the same line is already
  // taken by 192.0.2.1.
  EXPECT_EQ(entries.at(DnsName::parse("web2.test.").key()), "192.0.2.2");
  EXPECT_EQ(entries.count(DnsName::parse("ip6-localhost.").key()), 0u);
  // localhost, web.test and web2.test: IPv6 lines and the garbage line add nothing.
  EXPECT_EQ(entries.size(), 3u);
}

TEST(HostsFileTest, MissingFileAnswersNothing) {
  HostsFile hosts("/nonexistent/sondex/hosts");
  EXPECT_FALSE(hosts.ipv4For(DnsName::parse("localhost.")));
}

}  // namespace
}  // namespace sondex::client::dns
