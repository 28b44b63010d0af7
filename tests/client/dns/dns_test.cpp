/*
 * Runs ServerSpecifiedDns and LocalDns against a scripted DNS server on loopback and checks the
 * code, error text and answer lines of each lookup. A test scripts replies by absolute name,
 * builds a DnsEnvironment and a resolver over it, queries, and often reads back what the server
 * was asked. The second argument of query decides whether the shared cache takes part. Tables of
 * cases cover outcomes, search order and address binding; single tests cover time limits, the
 * hosts file and the cache. Several cases rely on the server answering "no such name" for a name
 * without a script.
 */
#include "client/dns/dns.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/dns/local_dns.hpp"
#include "client/dns/server_specified_dns.hpp"
#include "dns_fixture.hpp"

namespace sondex::client::dns {
namespace {

using Behaviour = fakes::FakeDnsReply::Behaviour;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An SOA record in the authority section of an otherwise empty reply says that the name exists but
// has no record of the asked type.
const std::string kSoa = "test. 300 IN SOA ns.test. admin.test. 1 3600 600 86400 300";

// The answers in text form. The expected strings in the tables therefore contain the exact runs of
// tabs that pad the owner name.
std::vector<std::string> lines(const DnsQueryResult& result) {
  std::vector<std::string> out;
  for (const auto& record : result.answers()) out.push_back(record.toString());
  return out;
}

// `rcode` is the response code of the DNS header, for example 2 for SERVFAIL or 5 for REFUSED, and
// not the result code of the lookup. The behaviour stands last so that plain replies can leave it
// out.
fakes::FakeDnsReply reply(int rcode, std::vector<std::string> answer = {},
                          std::vector<std::string> authority = {},
                          Behaviour behaviour = Behaviour::kAnswer) {
  return {behaviour, rcode, std::move(answer), std::move(authority)};
}

// Builds names close to the DNS limits of 63 octets per label and 255 per name.
std::string label(char c, int size) { return std::string(static_cast<std::size_t>(size), c); }

/// `count` aliases alias0 -> alias1 -> ... -> alias<count>, the last with an A record.
void scriptChain(fakes::FakeDnsServer& server, int count) {
  // Each reply holds one alias and no record for its target, so the resolver has to ask for every
  // name in turn; a count of 2 takes three questions. The table uses 15, which still reaches the
  // address, and 16, which ends as a loop.
  for (int i = 0; i < count; ++i) {
    server.answer("alias" + std::to_string(i) + ".chain.test.",
                  {"alias" + std::to_string(i) + ".chain.test. 60 IN CNAME alias" +
                   std::to_string(i + 1) + ".chain.test."});
  }
  server.answer("alias" + std::to_string(count) + ".chain.test.",
                {"alias" + std::to_string(count) + ".chain.test. 60 IN A 192.0.2.99"});
}

// One row of the outcome table. In the rows, result 0 is success, 3 a name that does not exist and
// 4 a name without an address of the asked type; 2 covers failures of the server or the network
// and replies that do not match, and 1 covers alias loops, referrals and unusable names.
struct OutcomeCase {
  std::string title;
  std::string domain;
  // Fills the server before the lookup; an empty function leaves every name unknown to it.
  std::function<void(fakes::FakeDnsServer&)> script;
  int result;
  // Absent on success, where the result must carry no error text at all.
  std::optional<std::string> error;
  std::vector<std::string> answers;

  // GoogleTest finds this overload by argument lookup and shows the title; otherwise it would
  // print the bytes of the struct.
  friend void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.title; }
};

class DnsOutcomeTest : public testing::DnsFixture,
                       public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(DnsOutcomeTest, LookupEndsWithCodeAndText) {
  const OutcomeCase& c = GetParam();
  c.script(server_);
  ServerSpecifiedDns dns("127.0.0.1", environment());
  // With the shared cache left out, no row can be answered from what an earlier lookup stored.
  DnsQueryResult result = dns.query(c.domain, false);
  EXPECT_EQ(result.domain(), c.domain);
  // The DNS type number of an A record.
  EXPECT_EQ(result.type(), 1);
  EXPECT_EQ(result.result(), c.result);
  EXPECT_EQ(result.error(), c.error);
  EXPECT_EQ(lines(result), c.answers);
  EXPECT_EQ(result.isSuccessful(), c.result == 0);
}

// A valid name of 3 * 61 + 2 + 5 + 1 = 191 octets on the wire, long enough for a DNAME rewrite to
// push it over the limit.
const std::string kLongOwner =
    label('a', 60) + "." + label('b', 60) + "." + label('c', 60) + ".d.test.";

// Error codes from the server other than "no such name" all give result 2, with the code's name as
// the text, also for an unassigned one such as RESERVED11. The last row sits exactly past the
// length limit: 3 * 64 + 63 = 255 octets for its labels, and the root octet that ends every name
// makes 256.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, DnsOutcomeTest,
    ::testing::Values(
        OutcomeCase{"Found",
                    "a.test.",
                    [](auto& s) { s.answer("a.test.", {"a.test. 300 IN A 192.0.2.1"}); },
                    0,
                    std::nullopt,
                    {"a.test.\t\t\t300\tIN\tA\t192.0.2.1"}},
        OutcomeCase{"NoSuchName", "nx.test.", [](auto&) {}, 3, "host not found", {}},
        OutcomeCase{"OnlyIpv6",
                    "v6.test.",
                    [](auto& s) { s.script("v6.test.", reply(0, {}, {kSoa})); },
                    4,
                    "type not found",
                    {}},
        OutcomeCase{"ServFail",
                    "sf.test.",
                    [](auto& s) { s.script("sf.test.", reply(2)); },
                    2,
                    "SERVFAIL",
                    {}},
        OutcomeCase{"Refused",
                    "rf.test.",
                    [](auto& s) { s.script("rf.test.", reply(5)); },
                    2,
                    "REFUSED",
                    {}},
        OutcomeCase{"FormErr",
                    "fe.test.",
                    [](auto& s) { s.script("fe.test.", reply(1)); },
                    2,
                    "FORMERR",
                    {}},
        OutcomeCase{
            "NotImp", "ni.test.", [](auto& s) { s.script("ni.test.", reply(4)); }, 2, "NOTIMP", {}},
        OutcomeCase{"UnassignedRcode",
                    "r11.test.",
                    [](auto& s) { s.script("r11.test.", reply(11)); },
                    2,
                    "RESERVED11",
                    {}},
        OutcomeCase{"WrongId",
                    "id.test.",
                    [](auto& s) {
                      // The record itself would fit the question. Only the id is wrong, and that
                      // alone must keep the address out of the result.
                      s.script("id.test.",
                               reply(0, {"id.test. 300 IN A 192.0.2.1"}, {}, Behaviour::kWrongId));
                    },
                    2,
                    "network error",
                    {}},
        OutcomeCase{"WrongQuestion",
                    "wq.test.",
                    [](auto& s) {
                      // The id is right here and the record fits, but the question section names
                      // something else; the lookup ends like one that got no reply.
                      s.script("wq.test.", reply(0, {"wq.test. 300 IN A 192.0.2.1"}, {},
                                                 Behaviour::kWrongQuestion));
                    },
                    2,
                    "network error",
                    {}},
        OutcomeCase{"NoQuestion",
                    "nq.test.",
                    [](auto& s) {
                      // A reply with no question at all is told apart from one with a wrong
                      // question: it has its own error text.
                      s.script("nq.test.", reply(0, {"nq.test. 300 IN A 192.0.2.1"}, {},
                                                 Behaviour::kNoQuestion));
                    },
                    2,
                    "response does not match query",
                    {}},
        OutcomeCase{"Silence",
                    "quiet.test.",
                    [](auto& s) { s.script("quiet.test.", reply(0, {}, {}, Behaviour::kSilent)); },
                    2,
                    "network error",
                    {}},
        OutcomeCase{"TruncatedThenTcp",
                    "big.test.",
                    [](auto& s) {
                      // The UDP reply is marked as truncated, so both records have to come from
                      // the repeat over TCP.
                      s.script(
                          "big.test.",
                          reply(0, {"big.test. 300 IN A 192.0.2.1", "big.test. 300 IN A 192.0.2.2"},
                                {}, Behaviour::kTruncateUdp));
                    },
                    0,
                    std::nullopt,
                    {"big.test.\t\t300\tIN\tA\t192.0.2.1", "big.test.\t\t300\tIN\tA\t192.0.2.2"}},
        OutcomeCase{"CnameWithTargetInAnswer",
                    "www.test.",
                    [](auto& s) {
                      // Alias and target arrive in one reply. The result shows only the address
                      // record, under the target's name and with the target's TTL of 120.
                      s.answer("www.test.", {"www.test. 300 IN CNAME web.test.",
                                             "web.test. 120 IN A 192.0.2.7"});
                    },
                    0,
                    std::nullopt,
                    {"web.test.\t\t120\tIN\tA\t192.0.2.7"}},
        OutcomeCase{"CnameTargetAskedSeparately",
                    "www.test.",
                    [](auto& s) {
                      // The reply lacks the target's address, so web.test. takes a question of its
                      // own. A TTL of 0 must not stop the alias from being followed within this
                      // lookup.
                      s.answer("www.test.", {"www.test. 0 IN CNAME web.test."});
                      s.answer("web.test.", {"web.test. 60 IN A 192.0.2.8"});
                    },
                    0,
                    std::nullopt,
                    {"web.test.\t\t60\tIN\tA\t192.0.2.8"}},
        OutcomeCase{
            "CnameToNoSuchName",
            "dangling.test.",
            [](auto& s) { s.answer("dangling.test.", {"dangling.test. 300 IN CNAME gone.test."}); },
            3,
            "host not found",
            {}},
        OutcomeCase{"CnamesPointingAtEachOther",
                    "ping.test.",
                    [](auto& s) {
                      // Neither name leads to an address, so the lookup has to end with an error
                      // and not go on asking for the two in turn.
                      s.answer("ping.test.", {"ping.test. 300 IN CNAME pong.test."});
                      s.answer("pong.test.", {"pong.test. 300 IN CNAME ping.test."});
                    },
                    1,
                    "CNAME loop",
                    {}},
        OutcomeCase{"CnameToItself",
                    "self.test.",
                    [](auto& s) { s.answer("self.test.", {"self.test. 300 IN CNAME self.test."}); },
                    1,
                    "CNAME loop",
                    {}},
        OutcomeCase{"FifteenAliasesFollowed",
                    "alias0.chain.test.",
                    [](auto& s) { scriptChain(s, 15); },
                    0,
                    std::nullopt,
                    {"alias15.chain.test.\t60\tIN\tA\t192.0.2.99"}},
        OutcomeCase{"SixteenthAliasIsLoop",
                    "alias0.chain.test.",
                    [](auto& s) { scriptChain(s, 16); },
                    1,
                    "CNAME loop",
                    {}},
        OutcomeCase{"Dname",
                    "www.old.test.",
                    [](auto& s) {
                      // A DNAME renames everything below its owner: the "www" in front of
                      // old.test. is kept and put before new.test., and the resulting name is
                      // asked next.
                      s.answer("www.old.test.", {"old.test. 300 IN DNAME new.test."});
                      s.answer("www.new.test.", {"www.new.test. 300 IN A 192.0.2.5"});
                    },
                    0,
                    std::nullopt,
                    {"www.new.test.\t\t300\tIN\tA\t192.0.2.5"}},
        OutcomeCase{"DnameTargetTooLong",
                    kLongOwner,
                    [](auto& s) {
                      // The three labels that are kept take 3 * 61 = 183 octets and the new suffix
                      // 61 + 61 + 5 + 1 = 128. The rewritten name would have 311 octets, more than
                      // the 255 allowed.
                      s.answer(kLongOwner, {"d.test. 300 IN DNAME " + label('e', 60) + "." +
                                            label('f', 60) + ".test."});
                    },
                    1,
                    "Invalid DNAME target",
                    {}},
        OutcomeCase{"Referral",
                    "deleg.test.",
                    [](auto& s) {
                      // An NS record in the authority section and no answer: the server points to
                      // another server. The resolver reports this and does not follow it, unlike
                      // the SOA case above, which means a missing type.
                      s.script("deleg.test.", reply(0, {}, {"deleg.test. 300 IN NS ns.other."}));
                    },
                    1,
                    "referral",
                    {}},
        OutcomeCase{
            "LabelOf64",
            label('x', 64) + ".test.",
            [](auto&) {},
            1,
            "Invalid DNS name \"" + label('x', 64) + ".test.\": label longer than 63 octets",
            {}},
        OutcomeCase{"EmptyLabel",
                    "a..test.",
                    [](auto&) {},
                    1,
                    "Invalid DNS name \"a..test.\": empty label",
                    {}},
        OutcomeCase{
            "RelativeNameOf255Octets",
            label('a', 63) + "." + label('b', 63) + "." + label('c', 63) + "." + label('d', 62),
            [](auto&) {},
            1,
            "name too long",
            {}}),
    [](const auto& instance) { return instance.param.title; });

class DnsLookupTest : public testing::DnsFixture {};

TEST_F(DnsLookupTest, QueryAsksForRecursionWithEdnsAndRepeatsOverTcpAfterTruncation) {
  server_.script("big.test.",
                 reply(0, {"big.test. 300 IN A 192.0.2.1"}, {}, Behaviour::kTruncateUdp));
  ServerSpecifiedDns dns("127.0.0.1", environment());
  ASSERT_TRUE(dns.query("big.test.", false).isSuccessful());
  auto queries = server_.queries();
  // The UDP question and its repeat over TCP. The assertion ends the test if there are fewer,
  // because the checks below index both entries.
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_FALSE(queries[0].tcp);
  EXPECT_TRUE(queries[1].tcp);
  // The repeat must carry the same flags and EDNS payload size as the first question.
  for (const auto& q : queries) {
    EXPECT_EQ(q.type, 1);
    EXPECT_TRUE(q.recursionDesired);
    EXPECT_EQ(q.ednsPayload, 1280);
  }
}

TEST_F(DnsLookupTest, SilentServerCostsOneBoundPerTriedName) {
  // All three names the search can form from "quiet" are silent, so no step ends early.
  server_.script("quiet.corp.test.", reply(0, {}, {}, Behaviour::kSilent));
  server_.script("quiet.lab.test.", reply(0, {}, {}, Behaviour::kSilent));
  server_.script("quiet.", reply(0, {}, {}, Behaviour::kSilent));
  ResolverConfig config{
      {"127.0.0.1"}, {DnsName::parse("corp.test."), DnsName::parse("lab.test.")}, 1};
  LocalDns dns(environment(config));
  auto start = std::chrono::steady_clock::now();
  DnsQueryResult result = dns.query("quiet", false);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.result(), 2);
  EXPECT_EQ(result.error(), "network error");
  EXPECT_EQ(server_.queryCount(), 3u);
  // The time limit holds for each tried name and not for the whole lookup, so three silent names
  // take at least three times kTimeout.
  EXPECT_GE(elapsed, 3 * kTimeout);
}

// The production bound: one slow test.
TEST_F(DnsLookupTest, SilentServerIsGivenUpAfterTenSeconds) {
  server_.script("quiet.test.", reply(0, {}, {}, Behaviour::kSilent));
  // Passes the default limit explicitly in place of the short one the other tests use.
  ServerSpecifiedDns dns("127.0.0.1",
                         environment({{"127.0.0.1"}, {}, 1}, DnsResolver::kDefaultTimeout));
  auto start = std::chrono::steady_clock::now();
  DnsQueryResult result = dns.query("quiet.test.", false);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.error(), "network error");
  // The lower bound lies slightly under ten seconds to allow for timer inaccuracy. The upper one
  // rules out a second full wait, which would take about twenty.
  EXPECT_GE(elapsed, std::chrono::milliseconds(9900));
  EXPECT_LT(elapsed, std::chrono::seconds(15));
}

TEST_F(DnsLookupTest, OwnerNamesAreWrittenWithMasterFileEscapes) {
  // The C++ literal doubles each backslash. The name holds escaped '@', '$' and '"', a dot that
  // belongs to the label, and \032, which is a space given by its decimal code.
  server_.answer("odd.test.", {"odd.test. 300 IN CNAME a\\@b\\$c\\\"d\\.e\\032f.test."});
  server_.answer("a\\@b\\$c\\\"d\\.e\\032f.test.",
                 {"a\\@b\\$c\\\"d\\.e\\032f.test. 300 IN A 192.0.2.3"});
  ServerSpecifiedDns dns("127.0.0.1", environment());
  DnsQueryResult result = dns.query("odd.test.", false);
  // The escapes must come out as they went in: without the backslash, the dot inside the first
  // label would read as a label separator.
  EXPECT_THAT(lines(result), ElementsAre("a\\@b\\$c\\\"d\\.e\\032f.test.\t300\tIN\tA\t192.0.2.3"));
}

struct SearchCase {
  std::string title;
  // Without a closing dot the name is relative and may get a suffix.
  std::string domain;
  int ndots;
  std::string answeredName;  // the one scripted name with an A record
  // Absolute names in the order the server must see them; the list ends with the first one that is
  // found.
  std::vector<std::string> asked;
  int result;

  friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.title; }
};

class DnsSearchTest : public testing::DnsFixture,
                      public ::testing::WithParamInterface<SearchCase> {};

TEST_P(DnsSearchTest, TriesNamesInSearchOrder) {
  const SearchCase& c = GetParam();
  // Every other name gets "no such name", which sends the search on to the next candidate.
  server_.answer(c.answeredName, {c.answeredName + " 300 IN A 192.0.2.10"});
  ResolverConfig config{
      {"127.0.0.1"}, {DnsName::parse("corp.test."), DnsName::parse("lab.test.")}, c.ndots};
  LocalDns dns(environment(config));
  DnsQueryResult result = dns.query(c.domain, false);
  EXPECT_EQ(result.result(), c.result);
  std::vector<std::string> asked;
  for (const auto& q : server_.queries()) asked.push_back(q.name);
  // Comparing the whole list also catches a name asked twice or one asked after the search has
  // succeeded.
  EXPECT_EQ(asked, c.asked);
  if (c.result == 0) {
    // The answer carries the full name that was found, not the short one that was asked.
    EXPECT_THAT(lines(result), ElementsAre(::testing::StartsWith(c.answeredName)));
  }
}

// All rows share the suffixes corp.test. and lab.test., in this order. The row for nothing found
// scripts a name that the search never forms. The absolute row scripts the name with a suffix
// added, so a resolver that ignored the closing dot would wrongly succeed.
INSTANTIATE_TEST_SUITE_P(
    SearchOrder, DnsSearchTest,
    ::testing::Values(
        SearchCase{"SingleLabelSearchesFirst",
                   "host",
                   1,
                   "host.lab.test.",
                   {"host.corp.test.", "host.lab.test."},
                   0},
        SearchCase{"SingleLabelTriesItselfLast",
                   "host",
                   1,
                   "host.",
                   {"host.corp.test.", "host.lab.test.", "host."},
                   0},
        SearchCase{"MoreLabelsThanNdotsTriesItselfFirst",
                   "www.example",
                   1,
                   "www.example.",
                   {"www.example."},
                   0},
        SearchCase{"ItselfFirstThenSuffixes",
                   "www.example",
                   1,
                   "www.example.lab.test.",
                   {"www.example.", "www.example.corp.test.", "www.example.lab.test."},
                   0},
        SearchCase{"NdotsTwoSearchesFirst",
                   "www.example",
                   2,
                   "www.example.",
                   {"www.example.corp.test.", "www.example.lab.test.", "www.example."},
                   0},
        SearchCase{"NothingFoundIsNoSuchName",
                   "nothing",
                   1,
                   "other.",
                   {"nothing.corp.test.", "nothing.lab.test.", "nothing."},
                   3},
        SearchCase{"AbsoluteNameTriedAlone",
                   "abs.example.",
                   1,
                   "abs.example.corp.test.",
                   {"abs.example."},
                   3}),
    [](const auto& instance) { return instance.param.title; });

TEST_F(DnsLookupTest, SuffixThatMakesNameTooLongIsSkipped) {
  // The name takes 3 * 64 + 51 + 1 = 244 octets on the wire. The suffix would add 21 + 5 = 26, and
  // 270 is over the limit of 255.
  std::string domain =
      label('a', 63) + "." + label('b', 63) + "." + label('c', 63) + "." + label('d', 50);
  ResolverConfig config{{"127.0.0.1"}, {DnsName::parse(label('s', 20) + ".test.")}, 1};
  LocalDns dns(environment(config));
  DnsQueryResult result = dns.query(domain, false);
  EXPECT_EQ(result.result(), 3);  // the name itself was asked; no such name outranks too long
  // The overlong combination never reaches the server, and the skipped suffix does not stop the
  // search from trying the name itself.
  ASSERT_EQ(server_.queryCount(), 1u);
  EXPECT_EQ(server_.queries()[0].name, domain + ".");
}

TEST_F(DnsLookupTest, WorstNotedOutcomeWinsAcrossTriedNames) {
  // The three tried names end in three different ways: a server failure, a reply with a wrong id,
  // and no such name.
  server_.script("host.corp.test.", reply(2));
  server_.script("host.lab.test.", reply(0, {}, {}, Behaviour::kWrongId));
  ResolverConfig config{
      {"127.0.0.1"}, {DnsName::parse("corp.test."), DnsName::parse("lab.test.")}, 1};
  LocalDns dns(environment(config));
  DnsQueryResult result = dns.query("host", false);  // host. itself: no such name
  // The last name tried was reported as unknown, but that must not hide the failure at
  // host.corp.test., where the address might have been found.
  EXPECT_EQ(result.result(), 2);
  // The server's failure also outranks the network error that was noted after it.
  EXPECT_EQ(result.error(), "SERVFAIL");
  EXPECT_EQ(server_.queryCount(), 3u);
}

TEST_F(DnsLookupTest, HostsFileAnswersWithoutQuery) {
  // The query asks for IPv4, so the ::1 line is passed over. Names match without regard to case
  // and in any column after the address, and of the two IPv4 lines for the name the first one
  // counts.
  writeHosts(
      "# comment\n"
      "::1 myhost.test\n"
      "192.0.2.9 other.test MyHost.test  # trailing comment\n"
      "10.0.0.1 myhost.test\n");
  LocalDns dns(environment());
  DnsQueryResult result = dns.query("myhost.test", false);
  // Entries from the hosts file get a TTL of 0 and the name as it was asked.
  EXPECT_THAT(lines(result), ElementsAre("myhost.test.\t\t0\tIN\tA\t192.0.2.9"));
  EXPECT_EQ(server_.queryCount(), 0u);
}

TEST_F(DnsLookupTest, HostsFileIsReadAgainWhenItChanges) {
  writeHosts("192.0.2.9 myhost.test\n");
  DnsEnvironment& env = environment();
  LocalDns dns(env);
  EXPECT_THAT(lines(dns.query("myhost.test.", false)),
              ElementsAre(::testing::EndsWith("192.0.2.9")));
  auto stamp = std::filesystem::last_write_time(hostsPath());
  writeHosts("192.0.2.10 myhost.test\n");
  // Moves the time on by hand, since two writes this close together could leave the same stamp and
  // hide the change from a check of the time.
  std::filesystem::last_write_time(hostsPath(), stamp + std::chrono::seconds(5));
  EXPECT_THAT(lines(dns.query("myhost.test.", false)),
              ElementsAre(::testing::EndsWith("192.0.2.10")));
  std::filesystem::remove(hostsPath());
  EXPECT_EQ(dns.query("myhost.test.", false).result(), 3);  // gone: the server is asked
  // Only the lookup after the removal reached the server; the two before it were answered from the
  // file.
  EXPECT_EQ(server_.queryCount(), 1u);
}

TEST_F(DnsLookupTest, HostsFileChangedWithinOneClockTickIsReadAgain) {
  // Some file systems (and std::filesystem on Windows) keep whole seconds: a rewrite within the
  // same second keeps the time, and the size tells the change.
  writeHosts("192.0.2.9 myhost.test\n");
  LocalDns dns(environment());
  EXPECT_THAT(lines(dns.query("myhost.test.", false)),
              ElementsAre(::testing::EndsWith("192.0.2.9")));
  auto stamp = std::filesystem::last_write_time(hostsPath());
  writeHosts("192.0.2.10 myhost.test\n");
  std::filesystem::last_write_time(hostsPath(), stamp);
  EXPECT_THAT(lines(dns.query("myhost.test.", false)),
              ElementsAre(::testing::EndsWith("192.0.2.10")));
  EXPECT_EQ(server_.queryCount(), 0u);
}

TEST_F(DnsLookupTest, LocalResolverWithoutServersAsksLoopback) {
  server_.answer("a.test.", {"a.test. 300 IN A 192.0.2.1"});
  // An empty configuration names no server, no suffix and leaves the port to the environment.
  LocalDns dns(environment(ResolverConfig{}));
  EXPECT_EQ(dns.dnsResolver().address(), "127.0.0.1");
  EXPECT_TRUE(dns.query("a.test.", false).isSuccessful());
}

TEST_F(DnsLookupTest, ConfigurationIsReadOnceAtFirstLookup) {
  int reads = 0;
  DnsEnvironmentOptions options;
  // The lambda holds a reference to `reads`, which is declared before the environment and so
  // outlives it.
  options.resolverConfig = [&reads] {
    ++reads;
    return ResolverConfig{{"127.0.0.1"}, {}, 1};
  };
  options.port = server_.port();
  options.queryTimeout = kTimeout;
  DnsEnvironment env(std::move(options));
  LocalDns dns(env);
  // Building the environment and the resolver must not read the configuration yet.
  EXPECT_EQ(reads, 0);
  dns.query("a.test.", false);
  // Neither name is scripted; what the lookups return does not matter, only that the second one
  // reuses the configuration read by the first.
  dns.query("b.test.", false);
  EXPECT_EQ(reads, 1);
}

// --- cache ---

TEST_F(DnsLookupTest, UncachedLookupsAskEveryTime) {
  server_.answer("a.test.", {"a.test. 300 IN A 192.0.2.1"});
  ServerSpecifiedDns dns("127.0.0.1", environment());
  dns.query("a.test.", false);
  dns.query("a.test.", false);
  EXPECT_EQ(server_.queryCount("a.test."), 2u);
  // An uncached lookup does not store its answer either, so a later cached one finds nothing from
  // it.
  EXPECT_EQ(cache_.size(), 0u);
}

TEST_F(DnsLookupTest, CachedLookupsAskOnceAndRotateFromTheSecondRepeat) {
  server_.answer("multi.test.", {"multi.test. 300 IN A 192.0.2.1", "multi.test. 300 IN A 192.0.2.2",
                                 "multi.test. 300 IN A 192.0.2.3"});
  ServerSpecifiedDns dns("127.0.0.1", environment());
  auto addresses = [&] {
    std::vector<std::string> out;
    DnsQueryResult result = dns.query("multi.test.", true);
    for (const auto& r : result.answers()) out.push_back(r.data);
    return out;
  };
  EXPECT_THAT(addresses(), ElementsAre("192.0.2.1", "192.0.2.2", "192.0.2.3"));
  // The first read from the cache keeps the server's order. Rotation begins with the next one,
  // which moves the first address to the end.
  EXPECT_THAT(addresses(), ElementsAre("192.0.2.1", "192.0.2.2", "192.0.2.3"));
  EXPECT_THAT(addresses(), ElementsAre("192.0.2.2", "192.0.2.3", "192.0.2.1"));
  // All three calls together cost one question, so the changed order comes from the cache and not
  // from the server.
  EXPECT_EQ(server_.queryCount(), 1u);
}

TEST_F(DnsLookupTest, AnswerCachedThroughOneResolverServesAnother) {
  server_.answer("shared.test.", {"shared.test. 300 IN A 192.0.2.4"});
  DnsEnvironment& env = environment();
  // The resolver is a temporary and gone after this line, so the stored answer has to live in the
  // environment.
  ASSERT_TRUE(LocalDns(env).query("shared.test.", true).isSuccessful());
  // Nothing listens on 127.0.0.9: only the cache can answer.
  ServerSpecifiedDns other("127.0.0.9", env);
  DnsQueryResult result = other.query("shared.test.", true);
  EXPECT_THAT(lines(result), ElementsAre("shared.test.\t\t300\tIN\tA\t192.0.2.4"));
  // The same resolver fails once the cache is left out, which shows that the answer above did not
  // come from its server.
  EXPECT_EQ(other.query("shared.test.", false).error(), "network error");
  EXPECT_EQ(server_.queryCount(), 1u);
}

TEST_F(DnsLookupTest, NegativeAnswersAreCachedForTheSoaMinimum) {
  ServerSpecifiedDns dns("127.0.0.1", environment());
  EXPECT_EQ(dns.query("nx.test.", true).result(), 3);
  EXPECT_EQ(dns.query("nx.test.", true).result(), 3);
  // The second lookup repeats the negative result without a question, so a missing name does not
  // cost a round trip each time.
  EXPECT_EQ(server_.queryCount(), 1u);
}

TEST_F(DnsLookupTest, PrivateCacheServesAliasTargetWithinOneLookup) {
  server_.answer("www.test.", {"www.test. 300 IN CNAME web.test.", "web.test. 300 IN A 192.0.2.7"});
  ServerSpecifiedDns dns("127.0.0.1", environment());
  EXPECT_TRUE(dns.query("www.test.", false).isSuccessful());
  // Two names were walked with one question: the target's address came with the first reply and
  // was used from there. The server has no script for web.test., so asking for it would have
  // failed.
  EXPECT_EQ(server_.queryCount(), 1u);
}

// --- ServerSpecifiedDns binding ---

struct BindCase {
  // The constructor's input, which dnsAddress() must give back unchanged.
  std::string text;
  std::string address;  // empty: the constructor fails

  // The quotes keep the empty text visible in the test output.
  friend void PrintTo(const BindCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class ServerSpecifiedDnsBindTest : public testing::DnsFixture,
                                   public ::testing::WithParamInterface<BindCase> {};

TEST_P(ServerSpecifiedDnsBindTest, BindsToAddressOrFails) {
  const BindCase& c = GetParam();
  DnsEnvironment& env = environment();
  if (c.address.empty()) {
    // The failure must come from the constructor, before any lookup is made.
    EXPECT_THROW(ServerSpecifiedDns(c.text, env), UnknownHostError);
    return;
  }
  ServerSpecifiedDns dns(c.text, env);
  EXPECT_EQ(dns.dnsAddress(), c.text);
  EXPECT_EQ(dns.dnsResolver().address(), c.address);
  EXPECT_EQ(dns.dnsResolver().port(), server_.port());
}

// "0" and the empty text both mean loopback, and the brackets around an IPv6 literal are removed.
// Of the two plain host names one resolves and the other does not. Each text with a port is
// refused, whether it holds a literal or a name.
INSTANTIATE_TEST_SUITE_P(Addresses, ServerSpecifiedDnsBindTest,
                         ::testing::Values(BindCase{"0", "127.0.0.1"}, BindCase{"", "127.0.0.1"},
                                           BindCase{"127.0.0.5", "127.0.0.5"},
                                           BindCase{"::1", "::1"}, BindCase{"[::1]", "::1"},
                                           BindCase{"dns.test", "127.0.0.1"},
                                           BindCase{"nowhere.test", ""},
                                           BindCase{"127.0.0.1:53", ""},
                                           BindCase{"dns.test:53", ""}, BindCase{"[::1]:53", ""}));

TEST_F(DnsLookupTest, ZeroAsksLoopback) {
  server_.answer("a.test.", {"a.test. 300 IN A 192.0.2.1"});
  // The binding table checks only the address; this lookup shows that a question sent through "0"
  // arrives.
  EXPECT_TRUE(ServerSpecifiedDns("0", environment()).query("a.test.", false).isSuccessful());
}

TEST_F(DnsLookupTest, HostNameAsksItsAddress) {
  server_.answer("a.test.", {"a.test. 300 IN A 192.0.2.1"});
  EXPECT_TRUE(ServerSpecifiedDns("dns.test", environment()).query("a.test.", false).isSuccessful());
}

TEST(DnsIpv6Test, Ipv6LiteralAsksThatAddress) {
  std::unique_ptr<fakes::FakeDnsServer> server;
  try {
    // A machine without IPv6 cannot open this server, and that skips the test and does not fail
    // it. The pointer is declared outside the block so that the server is still there for the
    // lookup.
    server = std::make_unique<fakes::FakeDnsServer>("::1");
  } catch (const std::exception&) {
    GTEST_SKIP() << "no IPv6 loopback";
  }
  server->answer("a.test.", {"a.test. 300 IN A 192.0.2.1"});
  DnsEnvironmentOptions options;
  // The port is known only once the server exists, so the options are filled after it.
  options.port = server->port();
  options.queryTimeout = std::chrono::milliseconds(300);
  // The environment gets only the address of this cache, so the cache is declared first and
  // destroyed last.
  DnsCache cache;
  options.sharedCache = &cache;
  DnsEnvironment env(std::move(options));
  EXPECT_TRUE(ServerSpecifiedDns("::1", env).query("a.test.", false).isSuccessful());
  EXPECT_EQ(server->queryCount(), 1u);
}

// Only a literal: a name would make the operating system ask the machine's DNS server.
TEST(DnsSystemTest, SystemHostResolutionTakesLiterals) {
  EXPECT_EQ(resolveHostBySystem("127.0.0.1"), "127.0.0.1");
}

}  // namespace
}  // namespace sondex::client::dns
