#include <windows.h>

#include <string>

#include "client/util/environment.hpp"

namespace sondex::client::util {
namespace {

std::string utf8(const wchar_t* text, int length) {
  if (length <= 0) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

EnvironmentMap processEnvironment() {
  EnvironmentMap variables;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return variables;
  // Entries such as "=C:=C:\\dir" (the per-drive directories) have no name and are skipped.
  for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    const wchar_t* eq = wcschr(entry + 1, L'=');
    if (!eq || entry[0] == L'=') continue;
    variables.emplace_back(utf8(entry, static_cast<int>(eq - entry)),
                           utf8(eq + 1, static_cast<int>(wcslen(eq + 1))));
  }
  FreeEnvironmentStringsW(block);
  return variables;
}

}  // namespace sondex::client::util
