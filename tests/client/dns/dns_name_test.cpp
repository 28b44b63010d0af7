/*
 * Checks DNS names as text, as comparison keys and as wire octets. Parameter tables cover accepted
 * texts with their normalized form and refused texts; separate tests cover case, joining, DNAME
 * substitution and the wire form. The length limits are probed right at their edges: 63 octets for
 * a label and 255 for a whole name.
 */
#include "client/dns/dns_name.hpp"

#include <gtest/gtest.h>

namespace sondex::client::dns {
namespace {

struct NameCase {
  std::string text;
  std::string presentation;
  bool absolute;
  std::size_t labels;

  // Found by GoogleTest through its argument type, so a failure shows the text instead of raw
  // bytes.
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class DnsNameParseTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DnsNameParseTest, ParsesAndWritesPresentationForm) {
  const NameCase& c = GetParam();
  DnsName name = DnsName::parse(c.text);
  EXPECT_EQ(name.toString(), c.presentation);
  EXPECT_EQ(name.isAbsolute(), c.absolute);
  EXPECT_EQ(name.labelCount(), c.labels);
  // The written form must parse back to an equal name, so escaping loses nothing.
  EXPECT_EQ(DnsName::parse(name.toString()), name);
}

// A trailing dot makes a name absolute, and the root has no labels. Escaped dots stay inside their
// label, so the fourth case has two labels. Three-digit escapes are decimal: 065 and 066 are A and
// B. Unprintable octets and the blank are written as decimal escapes, special characters with a
// backslash.
INSTANTIATE_TEST_SUITE_P(
    Names, DnsNameParseTest,
    ::testing::Values(NameCase{"www.example.com", "www.example.com", false, 3},
                      NameCase{"www.example.com.", "www.example.com.", true, 3},
                      NameCase{".", ".", true, 0}, NameCase{"a\\.b.test.", "a\\.b.test.", true, 2},
                      NameCase{"\\065\\066c.", "ABc.", true, 1},
                      NameCase{"a@b$c\"d.", "a\\@b\\$c\\\"d.", true, 1},
                      NameCase{"semi\\;(x).", "semi\\;\\(x\\).", true, 1},
                      NameCase{"\\000\\127\\255.", "\\000\\127\\255.", true, 1},
                      NameCase{"sp\\ ace.", "sp\\032ace.", true, 1}));

class DnsNameErrorTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DnsNameErrorTest, RefusesInvalidText) {
  EXPECT_THROW(DnsName::parse(GetParam()), InvalidDnsNameError);
}

// Refused are empty labels, a label of 64, and escapes that are cut off, too short or above 255.
// The last name needs 3 * 64 + 63 octets plus one for the root, 256 in all, one too many.
INSTANTIATE_TEST_SUITE_P(Invalid, DnsNameErrorTest,
                         ::testing::Values("", "a..b", ".a", std::string(64, 'x') + ".test", "x\\",
                                           "x\\25", "x\\256",
                                           std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                               std::string(63, 'c') + "." + std::string(62, 'd') +
                                               "."));

TEST(DnsNameTest, ComparesWithoutCase) {
  EXPECT_EQ(DnsName::parse("WWW.Example."), DnsName::parse("www.example."));
  EXPECT_EQ(DnsName::parse("WWW.Example.").key(), DnsName::parse("www.example.").key());
  // A relative name is not equal to its absolute form, even with the same labels.
  EXPECT_FALSE(DnsName::parse("www.example.") == DnsName::parse("www.example"));
}

TEST(DnsNameTest, ConcatenationBeyond255OctetsFails) {
  // The labels take 3 * 64 + 62 = 254 octets, so the root's single octet just fits at 255. Adding
  // "x." needs two more, 257, and gives no name.
  DnsName relative = DnsName::parse(std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                    std::string(63, 'c') + "." + std::string(61, 'd'));
  EXPECT_TRUE(relative.concatenate(DnsName::root()).has_value());
  EXPECT_FALSE(relative.concatenate(DnsName::parse("x.")).has_value());
}

TEST(DnsNameTest, DnameSubstitutionReplacesOwnerSuffix) {
  DnsName name = DnsName::parse("www.Old.test.");
  ASSERT_TRUE(name.isBelow(DnsName::parse("old.test.")));
  // Strictly below: a name is not below itself.
  EXPECT_FALSE(DnsName::parse("old.test.").isBelow(DnsName::parse("old.test.")));
  // The owner matches despite the capital in "Old", and the label in front of it is kept.
  EXPECT_EQ(
      name.substituteDname(DnsName::parse("old.test."), DnsName::parse("new.example."))->toString(),
      "www.new.example.");
}

TEST(DnsNameTest, WireFormRoundTrips) {
  DnsName name = DnsName::parse("a\\.b.test.");
  std::vector<std::uint8_t> wire = name.toWire();
  EXPECT_EQ(wire.size(), name.wireLength());
  EXPECT_EQ(DnsName::fromWire(wire.data(), wire.size()).toString(), "a\\.b.test.");
  // The length octet promises five octets, but two follow.
  std::uint8_t bad[] = {5, 'a', 'b'};
  EXPECT_THROW(DnsName::fromWire(bad, sizeof bad), InvalidDnsNameError);
}

}  // namespace
}  // namespace sondex::client::dns
