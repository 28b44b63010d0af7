#pragma once

// UTF-16 text of the Windows API as UTF-8.

#include <windows.h>

#include <cwchar>
#include <string>

namespace sondex::client::util {

/// The first `length` units of `text` as UTF-8 (empty for a null or empty text).
inline std::string utf8FromWide(const wchar_t* text, std::size_t length) {
  if (text == nullptr || length == 0) return {};
  int units = static_cast<int>(length);
  int size = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, units, out.data(), size, nullptr, nullptr);
  return out;
}

/// A zero-terminated `text` as UTF-8 (empty for a null text).
inline std::string utf8FromWide(const wchar_t* text) {
  return text == nullptr ? std::string() : utf8FromWide(text, std::wcslen(text));
}

}  // namespace sondex::client::util
