// Character sets beyond the built-in ones, through the Windows code-page conversion API.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "client/util/charset.hpp"
#include "client/util/text.hpp"
#include "client/util/wide_text_win.hpp"

namespace sondex::client::util::detail {
namespace {

// The name is lower-cased and compared with a fixed table, so "GBK" and "gbk" both give 936 and
// aliases share a page. A name outside the table throws, quoting the caller's own spelling.
UINT codePageOf(std::string_view charset) {
  std::string name = toLowerAscii(charset);
  static const std::pair<const char*, UINT> kPages[] = {
      {"gbk", 936},           {"gb2312", 936},        {"x-gbk", 936},
      {"cp936", 936},         {"gb18030", 54936},     {"big5", 950},
      {"cp950", 950},         {"shift_jis", 932},     {"sjis", 932},
      {"windows-31j", 932},   {"euc-jp", 20932},      {"euc-kr", 51949},
      {"koi8-r", 20866},      {"koi8-u", 21866},      {"windows-1250", 1250},
      {"windows-1251", 1251}, {"windows-1252", 1252}, {"windows-1253", 1253},
      {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256},
      {"windows-1257", 1257}, {"windows-1258", 1258}, {"iso-8859-2", 28592},
      {"iso-8859-5", 28595},  {"iso-8859-15", 28605},
  };
  for (const auto& [n, page] : kPages) {
    if (name == n) return page;
  }
  throw std::invalid_argument("Unsupported charset: " + std::string(charset));
}

}  // namespace

std::string platformToUtf8(std::string_view bytes, std::string_view charset) {
  // Resolved before the empty check, so an unknown charset throws even when there are no bytes to
  // decode.
  UINT page = codePageOf(charset);
  // MultiByteToWideChar returns 0 for a zero length, which the check below would report as a
  // failed decode.
  if (bytes.empty()) return {};
  int inSize = static_cast<int>(bytes.size());
  // With no output buffer this call only measures: it returns how many wide characters the input
  // needs. The input length is explicit, so no terminator is expected or counted.
  int wide = MultiByteToWideChar(page, 0, bytes.data(), inSize, nullptr, 0);
  if (wide <= 0) throw std::invalid_argument("Cannot decode charset: " + std::string(charset));
  std::wstring w(static_cast<std::size_t>(wide), L'\0');
  // The second call must use the same page, flags and length as the first, because `w` was sized
  // from that result.
  MultiByteToWideChar(page, 0, bytes.data(), inSize, w.data(), wide);
  return utf8FromWide(w.data(), w.size());
}

}  // namespace sondex::client::util::detail
