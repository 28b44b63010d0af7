#include <windows.h>

#include <string>

#include "client/util/platform/environment.hpp"
#include "client/util/platform/wide_text_win.hpp"

namespace sondex::client::util {

EnvironmentMap processEnvironment() {
  EnvironmentMap variables;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return variables;
  // Entries such as "=C:=C:\\dir" (the per-drive directories) have no name and are skipped.
  for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    const wchar_t* eq = wcschr(entry + 1, L'=');
    if (!eq || entry[0] == L'=') continue;
    variables.emplace_back(utf8FromWide(entry, static_cast<std::size_t>(eq - entry)),
                           utf8FromWide(eq + 1));
  }
  FreeEnvironmentStringsW(block);
  return variables;
}

}  // namespace sondex::client::util
