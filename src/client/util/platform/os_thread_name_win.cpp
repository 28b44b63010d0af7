#include <windows.h>

#include <string>

#include "client/util/platform/os_thread_name.hpp"
#include "client/util/platform/wide_text_win.hpp"

namespace sondex::client::util {
namespace {

// SetThreadDescription and GetThreadDescription exist from Windows 10 1607 on and older SDK
// headers lack them, so they are looked up at run time. (winpthreads' pthread_setname_np keeps
// its own name, which debuggers and the system do not show.)
template <typename Fn>
Fn kernelFunction(const char* name) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

}  // namespace

void setOsThreadName(const std::string& name) {
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto setDescription = kernelFunction<SetThreadDescriptionFn>("SetThreadDescription");
  if (setDescription == nullptr) return;
  int length = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
  if (length <= 0) return;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide.data(), length);
  setDescription(GetCurrentThread(), wide.c_str());
}

std::string osThreadName() {
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  static const auto getDescription = kernelFunction<GetThreadDescriptionFn>("GetThreadDescription");
  if (getDescription == nullptr) return {};
  PWSTR description = nullptr;
  if (FAILED(getDescription(GetCurrentThread(), &description))) return {};
  std::string name = utf8FromWide(description);
  LocalFree(description);
  return name;
}

}  // namespace sondex::client::util
