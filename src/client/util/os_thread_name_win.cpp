#include <windows.h>

#include <string>

#include "client/util/os_thread_name.hpp"

namespace sondex::client::util {

// SetThreadDescription exists from Windows 10 1607 on and older SDK headers lack it, so it is
// looked up at run time.
void setOsThreadName(const std::string& name) {
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto setDescription = reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (setDescription == nullptr) return;
  int length = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
  if (length <= 0) return;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide.data(), length);
  setDescription(GetCurrentThread(), wide.c_str());
}

}  // namespace sondex::client::util
