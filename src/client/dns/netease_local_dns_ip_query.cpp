/*
 * Gets the resolver's egress text with two requests: one for a lookup page, one for the address
 * that frameAddress cuts out of it. A missing or empty page, frame address or answer gives an
 * empty result, and get also catches the exceptions that frameAddress throws. The page URL is set
 * once in the constructor and only read later.
 */
#include "client/dns/netease_local_dns_ip_query.hpp"

#include <exception>
#include <stdexcept>

#include "client/http/rest_util.hpp"
#include "client/util/log/logger.hpp"
#include "client/util/text.hpp"

namespace sondex::client::dns {
namespace {

constexpr auto log = util::namedLogger<"com.zov.sondex.client.dns.NeteaseLocalDnsIpQuery">;

// Bytes of the UTF-8 character that starts with `lead`.
std::size_t characterLength(unsigned char lead) {
  // Tested from the highest lead byte down: 0xE2 fails the first test and gives 3. ASCII and stray
  // continuation bytes count as 1.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Trims every character up to U+0020 at both ends.
}  // namespace

NeteaseLocalDnsIpQuery::NeteaseLocalDnsIpQuery(const std::string& host)
    : neteaseUri_(util::Url::parse("https://" + host + "/")) {}

std::string NeteaseLocalDnsIpQuery::frameAddress(std::string_view page) {
  auto iframe = page.find("iframe ");
  std::size_t searchStart = iframe == std::string_view::npos ? 0 : iframe;
  auto src = page.find("src=", searchStart);
  if (src == std::string_view::npos) {
    throw std::runtime_error("The lookup page names no frame address (no \"src=\")");
  }
  std::size_t open = src + 4;
  if (open >= page.size()) {
    throw std::runtime_error("The lookup page ends right after \"src=\"");
  }
  // Clamped so that a character cut off by the end of the page cannot reach past it.
  std::size_t length =
      std::min(characterLength(static_cast<unsigned char>(page[open])), page.size() - open);
  // Whatever character follows "src=" is the delimiter, and the same one must close the address:
  // "<iframe src='/q'>" has open 12, begin 13 and close 15, giving "/q".
  std::string_view delimiter = page.substr(open, length);
  std::size_t begin = open + length;
  auto close = page.find(delimiter, begin);
  if (close == std::string_view::npos) {
    throw std::runtime_error("The frame address of the lookup page is not closed");
  }
  return std::string(page.substr(begin, close - begin));
}

std::optional<std::string> NeteaseLocalDnsIpQuery::get() {
  try {
    const auto& client = http::RestUtil::client();
    auto page = client.getForText(neteaseUri_);
    if (!page || page->empty()) return std::nullopt;
    std::string frame = frameAddress(*page);
    if (frame.empty()) return std::nullopt;
    auto body = client.getForText(frame);
    if (!body) return std::nullopt;
    std::string_view answer = util::trimControl(*body);
    if (answer.empty()) return std::nullopt;
    // Copied out, because the view points into the local body.
    return std::string(answer);
  } catch (...) {
    log().error(std::current_exception(), "请求 calvane 获取 LocalDns 递归公网 IP 发生异常");
    return std::nullopt;
  }
}

}  // namespace sondex::client::dns
