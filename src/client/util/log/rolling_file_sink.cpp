#include "client/util/log/rolling_file_sink.hpp"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "client/util/error_text.hpp"

namespace sondex::client::util {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

constexpr std::size_t kChunk = std::size_t{64} * 1024;
constexpr std::string_view kDatePattern = "yyyy-MM-dd";
constexpr std::size_t kDateLength = 10;

class SystemLogClock final : public LogClock {
 public:
  system_clock::time_point now() const override { return system_clock::now(); }
  LocalDate localDate(system_clock::time_point at) const override {
    return TimeUtil::toLocal(at).date;
  }
};

LocalDate minusDays(const LocalDate& date, int days) {
  using namespace std::chrono;
  year_month_day ymd{sys_days{year{date.year} / month(static_cast<unsigned>(date.month)) /
                              day(static_cast<unsigned>(date.day))} -
                     std::chrono::days{days}};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

std::string dateText(const LocalDate& date) {
  return formatDateTime(LocalDateTime{date, {}}, kDatePattern);
}

std::string systemError(const std::string& what, const fs::path& file) {
  return what + " " + file.string() + ": " + errnoText(errno);
}

// An archive of `base`: "<base>.<yyyy-MM-dd>.<n>.gz"; gives the date text and n.
std::optional<RollingFileSink::ArchiveName> parseArchiveName(std::string_view name,
                                                             std::string_view base) {
  if (!name.starts_with(base) || !name.ends_with(".gz")) return std::nullopt;
  name.remove_prefix(base.size());
  name.remove_suffix(3);
  // ".yyyy-MM-dd.<digits>"
  if (name.size() < kDateLength + 3 || name[0] != '.' || name[kDateLength + 1] != '.') {
    return std::nullopt;
  }
  std::string_view digits = name.substr(kDateLength + 2);
  if (digits.size() > 9) return std::nullopt;
  RollingFileSink::ArchiveName out{std::string(name.substr(1, kDateLength)), 0};
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    out.index = out.index * 10 + static_cast<unsigned>(c - '0');
  }
  return out;
}

}  // namespace

std::shared_ptr<const LogClock> systemLogClock() {
  static const auto clock = std::make_shared<const SystemLogClock>();
  return clock;
}

void gzipFile(const fs::path& source, const fs::path& target) {
  std::ifstream in(source, std::ios::binary);
  if (!in) throw std::runtime_error(systemError("Cannot read", source));
  fs::path partial = target;
  partial += ".tmp";
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(systemError("Cannot write", partial));

  z_stream z{};
  // 15 + 16: the largest window, wrapped as gzip rather than zlib.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("Cannot start gzip compression for " + target.string());
  }
  std::vector<char> input(kChunk);
  std::vector<char> output(kChunk);
  bool ok = true;
  int flush = Z_NO_FLUSH;
  while (ok && flush != Z_FINISH) {
    in.read(input.data(), static_cast<std::streamsize>(input.size()));
    if (in.bad()) break;
    flush = in.eof() ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(in.gcount());
    do {
      z.next_out = reinterpret_cast<Bytef*>(output.data());
      z.avail_out = static_cast<uInt>(output.size());
      if (deflate(&z, flush) == Z_STREAM_ERROR) {
        ok = false;
        break;
      }
      out.write(output.data(), static_cast<std::streamsize>(output.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  bool readFailed = in.bad() || !ok;
  out.close();
  if (readFailed || !out) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw std::runtime_error(readFailed ? systemError("Cannot read", source)
                                        : systemError("Cannot write", partial));
  }
  std::error_code ec;
  fs::rename(partial, target, ec);
  if (ec) {
    fs::remove(partial, ec);
    throw std::runtime_error("Cannot rename " + partial.string() + " to " + target.string());
  }
}

RollingFileSink::RollingFileSink(fs::path path, std::uint64_t maxSize,
                                 std::shared_ptr<const LogClock> clock, int keepDays)
    : path_(std::move(path)),
      maxSize_(maxSize),
      clock_(std::move(clock)),
      keepDays_(keepDays),
      rollAt_(maxSize) {
  if (path_.has_parent_path()) {
    std::error_code ignored;  // a directory that cannot be made shows as the open failure
    fs::create_directories(path_.parent_path(), ignored);
  }
  std::error_code ec;
  auto existing = fs::file_size(path_, ec);
  if (!ec && existing > 0) {
    // Lines left by an earlier run belong to the day they were written on.
    size_ = existing;
    auto written = fs::last_write_time(path_, ec);
    period_ = ec ? today() : clock_->localDate(std::chrono::file_clock::to_sys(written));
  } else {
    period_ = today();
  }
  open();
}

void RollingFileSink::open() {
  out_.clear();
  out_.open(path_, std::ios::binary | std::ios::app);
  if (!out_) throw std::runtime_error(systemError("Cannot open log file", path_));
}

LocalDate RollingFileSink::today() {
  auto now = clock_->now();
  auto second = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  if (second != cachedSecond_) {
    cachedDate_ = clock_->localDate(now);
    cachedSecond_ = second;
  }
  return cachedDate_;
}

void RollingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  LocalDate now = today();
  if (now != period_) {
    if (size_ > 0) roll(period_);
    period_ = now;
  }
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  if (!out_.is_open()) {
    try {
      open();
    } catch (const std::exception& e) {
      return report(e.what());
    }
  }
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  out_.flush();
  if (!out_) {
    report(systemError("Cannot write log file", path_));
    out_.clear();
  }
  size_ += line.size();
  if (size_ > rollAt_) roll(period_);
}

void RollingFileSink::flush_() { out_.flush(); }

void RollingFileSink::roll(const LocalDate& period) {
  out_.close();
  try {
    gzipFile(path_, nextArchive(period));
  } catch (const std::exception& e) {
    // The lines stay in the file; the next try waits for another full size or date change.
    report(std::string("Cannot roll log file over: ") + e.what());
    rollAt_ = size_ + maxSize_;
    try {
      open();
    } catch (const std::exception& again) {
      report(again.what());
    }
    return;
  }
  out_.clear();
  out_.open(path_, std::ios::binary | std::ios::trunc);
  if (!out_) report(systemError("Cannot start log file afresh", path_));
  size_ = 0;
  rollAt_ = maxSize_;
  deleteOldArchives(today());
}

std::vector<std::pair<fs::path, RollingFileSink::ArchiveName>> RollingFileSink::archives() const {
  std::string base = path_.filename().string();
  fs::path dir = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
  std::vector<std::pair<fs::path, ArchiveName>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (auto archive = parseArchiveName(entry.path().filename().string(), base)) {
      found.emplace_back(entry.path(), *archive);
    }
  }
  return found;
}

fs::path RollingFileSink::nextArchive(const LocalDate& period) const {
  std::string date = dateText(period);
  unsigned long long next = 0;
  for (const auto& [file, archive] : archives()) {
    if (archive.date == date && archive.index >= next) next = archive.index + 1;
  }
  fs::path target = path_;
  target += "." + date + "." + std::to_string(next) + ".gz";
  return target;
}

void RollingFileSink::deleteOldArchives(const LocalDate& today) const {
  std::string oldestKept = dateText(minusDays(today, keepDays_));
  for (const auto& [file, archive] : archives()) {
    // yyyy-MM-dd texts sort as their dates do; a name that holds no date is left alone.
    if (archive.date >= oldestKept || !parseDateTime(archive.date, kDatePattern)) continue;
    std::error_code ec;
    if (!fs::remove(file, ec) && ec) report("Cannot delete old log archive " + file.string());
  }
}

void RollingFileSink::report(const std::string& what) const {
  // The log cannot report on itself; standard error is the one place left.
  (void)std::fprintf(stderr, "%s\n", what.c_str());
}

}  // namespace sondex::client::util
