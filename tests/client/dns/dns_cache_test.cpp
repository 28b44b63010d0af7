/*
 * Checks what the DNS cache keeps, for how long, and what it drops. Two helpers build records and
 * messages, and the fixture supplies a clock that stands still until a test advances it, so expiry
 * is tested without waiting. Tests feed messages through addMessage and read them back with
 * lookupRecords or look at the response that addMessage returns.
 */
#include "client/dns/dns_cache.hpp"

#include <gtest/gtest.h>

namespace sondex::client::dns {
namespace {

using namespace std::chrono_literals;

// The record type is left at WireRecord's default; the DNAME test overrides it afterwards.
WireRecord a(const std::string& owner, std::uint32_t ttl, const std::string& address) {
  WireRecord r;
  r.owner = DnsName::parse(owner);
  r.ttl = ttl;
  r.data = address;
  return r;
}

DnsMessage answerTo(const std::string& name, std::vector<WireRecord> answers) {
  DnsMessage m;
  m.questions = {{DnsName::parse(name), DnsRecord::kTypeA, DnsRecord::kClassIn}};
  m.answers = std::move(answers);
  return m;
}

class DnsCacheTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now_{};
  // Reads now_ at each call, so a test moves the cache's time by changing that member. The fixture
  // outlives the cache, which is local to the test.
  DnsCache::Clock clock_ = [this] { return now_; };
};

TEST_F(DnsCacheTest, AnswerExpiresWithItsTimeToLive) {
  DnsCache cache(10, clock_);
  cache.addMessage(answerTo("a.test.", {a("a.test.", 60, "192.0.2.1")}));
  now_ += 59s;
  EXPECT_EQ(cache.lookupRecords(DnsName::parse("a.test."), 1).kind,
            CacheResponse::Kind::kSuccessful);
  // The lifetime excludes its last instant: a record with 60 seconds is found after 59 and gone
  // after exactly 60. The expired entry is also no longer counted.
  now_ += 1s;
  EXPECT_EQ(cache.lookupRecords(DnsName::parse("a.test."), 1).kind, CacheResponse::Kind::kUnknown);
  EXPECT_EQ(cache.size(), 0u);
}

// The caller still gets the answer to the question just asked, although nothing is stored for the
// next one.
TEST_F(DnsCacheTest, ZeroTimeToLiveIsAnsweredButNotKept) {
  DnsCache cache(10, clock_);
  auto response = cache.addMessage(answerTo("a.test.", {a("a.test.", 0, "192.0.2.1")}));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->kind, CacheResponse::Kind::kSuccessful);
  EXPECT_EQ(cache.size(), 0u);
}

TEST_F(DnsCacheTest, LeastRecentlyUsedNameIsDroppedPastCapacity) {
  DnsCache cache(2, clock_);
  cache.addMessage(answerTo("one.test.", {a("one.test.", 60, "192.0.2.1")}));
  cache.addMessage(answerTo("two.test.", {a("two.test.", 60, "192.0.2.2")}));
  // Without this lookup "one" would be the oldest entry and would be dropped instead of "two" when
  // the third name arrives.
  cache.lookupRecords(DnsName::parse("one.test."), 1);  // one is now the newer
  cache.addMessage(answerTo("three.test.", {a("three.test.", 60, "192.0.2.3")}));
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.lookupRecords(DnsName::parse("two.test."), 1).kind,
            CacheResponse::Kind::kUnknown);
  EXPECT_EQ(cache.lookupRecords(DnsName::parse("one.test."), 1).kind,
            CacheResponse::Kind::kSuccessful);
}

TEST_F(DnsCacheTest, RecordSetTakesItsLowestTimeToLiveAndDropsRepeats) {
  DnsCache cache(10, clock_);
  // Owners differing in case belong to one set. The third record repeats the first, so two remain,
  // and both get the lowest lifetime, min(60, 30) = 30.
  auto response = cache.addMessage(
      answerTo("a.test.", {a("a.test.", 60, "192.0.2.1"), a("A.test.", 30, "192.0.2.2"),
                           a("a.test.", 60, "192.0.2.1")}));
  ASSERT_EQ(response->answers.size(), 2u);
  EXPECT_EQ(response->answers[0].ttl, 30u);
  EXPECT_EQ(response->answers[1].ttl, 30u);
}

TEST_F(DnsCacheTest, DnameAboveTheNameIsFound) {
  DnsCache cache(10, clock_);
  WireRecord dname = a("old.test.", 60, "new.test.");
  dname.type = DnsRecord::kTypeDname;
  dname.target = DnsName::parse("new.test.");
  cache.addMessage(answerTo("x.old.test.", {dname}));
  // The name lies two labels below the DNAME owner, so the cache has to walk up the parents to
  // find it.
  CacheResponse found = cache.lookupRecords(DnsName::parse("deep.y.old.test."), 1);
  EXPECT_EQ(found.kind, CacheResponse::Kind::kDname);
  // A DNAME redirects the names below its owner but not the owner itself.
  EXPECT_EQ(cache.lookupRecords(DnsName::parse("old.test."), 1).kind,
            CacheResponse::Kind::kUnknown);
}

TEST_F(DnsCacheTest, ErrorCodesAndMissingQuestionTeachNothing) {
  DnsCache cache(10, clock_);
  // Both messages carry a usable record, so it is the error code and the missing question that
  // keep them out.
  DnsMessage servfail = answerTo("a.test.", {a("a.test.", 60, "192.0.2.1")});
  servfail.rcode = 2;
  EXPECT_FALSE(cache.addMessage(servfail));
  DnsMessage noQuestion = answerTo("a.test.", {a("a.test.", 60, "192.0.2.1")});
  noQuestion.questions.clear();
  EXPECT_FALSE(cache.addMessage(noQuestion));
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace sondex::client::dns
