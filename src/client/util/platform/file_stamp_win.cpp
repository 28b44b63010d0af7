#include <windows.h>

#include "client/util/platform/file_stamp.hpp"

namespace sondex::client::util {

std::optional<FileStamp> fileStamp(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info)) return std::nullopt;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  auto join = [](DWORD high, DWORD low) {
    return static_cast<std::uint64_t>(high) << 32 | static_cast<std::uint64_t>(low);
  };
  return FileStamp{// 100-nanosecond units
                   static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime,
                                                  info.ftLastWriteTime.dwLowDateTime)),
                   join(info.nFileSizeHigh, info.nFileSizeLow)};
}

}  // namespace sondex::client::util
