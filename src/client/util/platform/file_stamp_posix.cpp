#include <sys/stat.h>

#include "client/util/platform/file_stamp.hpp"

namespace sondex::client::util {

std::optional<FileStamp> fileStamp(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
#ifdef __APPLE__
  const timespec& at = info.st_mtimespec;
#else
  const timespec& at = info.st_mtim;
#endif
  return FileStamp{static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec,
                   static_cast<std::uintmax_t>(info.st_size)};
}

}  // namespace sondex::client::util
