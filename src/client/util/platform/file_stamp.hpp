#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace sondex::client::util {

/// What tells that a file changed without reading it: its modification time to the file
/// system's full precision (std::filesystem on Windows keeps only whole seconds of it) and its
/// size.
struct FileStamp {
  std::int64_t modified = 0;  // in the platform's own units
  std::uintmax_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

/// The stamp of the file at `path`; nothing when it is missing or cannot be read.
std::optional<FileStamp> fileStamp(const std::filesystem::path& path);

}  // namespace sondex::client::util
