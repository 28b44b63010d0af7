// Character sets beyond the built-in ones, through the Windows code-page conversion API.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "client/util/charset.hpp"
#include "client/util/platform/wide_text_win.hpp"
#include "client/util/text.hpp"

namespace sondex::client::util::detail {
namespace {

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

// `bytes` as UTF-16; empty when they hold a malformed or cut-off sequence.
std::wstring wideOf(UINT page, std::string_view bytes) {
  int inSize = static_cast<int>(bytes.size());
  DWORD flags = MB_ERR_INVALID_CHARS;
  int wide = MultiByteToWideChar(page, flags, bytes.data(), inSize, nullptr, 0);
  if (wide <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {  // pages that refuse the check
    flags = 0;
    wide = MultiByteToWideChar(page, flags, bytes.data(), inSize, nullptr, 0);
  }
  if (wide <= 0) return {};
  std::wstring out(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(page, flags, bytes.data(), inSize, out.data(), wide);
  return out;
}

}  // namespace

std::string platformToUtf8(std::string_view bytes, std::string_view charset) {
  UINT page = codePageOf(charset);
  if (bytes.empty()) return {};
  // Without MB_ERR_INVALID_CHARS the API writes '?' for a malformed or cut-off sequence; with
  // it, it fails, and the text is taken one character at a time: the shortest run of up to four
  // bytes that converts, else U+FFFD for the first byte, as iconv does.
  std::wstring wide = wideOf(page, bytes);
  if (wide.empty()) {
    std::wstring one;
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t length = 1;
      for (; length <= 4 && at + length <= bytes.size(); ++length) {
        one = wideOf(page, bytes.substr(at, length));
        if (!one.empty()) break;
      }
      if (length <= 4 && at + length <= bytes.size()) {
        wide += one;
        at += length;
      } else {
        wide += L'\uFFFD';
        ++at;
      }
    }
  }
  return utf8FromWide(wide.data(), wide.size());
}

}  // namespace sondex::client::util::detail
