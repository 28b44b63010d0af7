#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

namespace sondex::client::http {

/// Inflates a gzip body as it arrives, so that only what is kept of it is ever held. The stream
/// ends at the gzip trailer; bytes after it are ignored. Used on the thread of its call.
class GzipInflater {
 public:
  GzipInflater() { ready_ = inflateInit2(&z_, 15 + 16) == Z_OK; }
  ~GzipInflater() {
    if (ready_) inflateEnd(&z_);
  }
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  /// Inflates `data`, handing each piece to `sink(const char*, size_t)`, which returns false to
  /// stop. Returns false when it stopped or the data is broken (then `error` says why).
  template <class Sink>
  bool feed(std::string_view data, Sink&& sink, std::string& error) {
    if (!ready_) {
      error = "gzip: cannot start inflater";
      return false;
    }
    if (ended_ || data.empty()) return true;
    started_ = true;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z_.avail_in = static_cast<uInt>(data.size());
    do {
      z_.next_out = reinterpret_cast<Bytef*>(buffer_);
      z_.avail_out = sizeof buffer_;
      int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        error = std::string("gzip: ") + (z_.msg ? z_.msg : "bad data");
        return false;
      }
      std::size_t produced = sizeof buffer_ - z_.avail_out;
      if (produced > 0 && !sink(buffer_, produced)) return false;
      if (rc == Z_BUF_ERROR) break;  // wants more input
    } while (!ended_ && (z_.avail_in > 0 || z_.avail_out == 0));
    return true;
  }

  /// Whether the body ended where the gzip stream does (an empty body counts as complete).
  bool complete() const { return ended_ || !started_; }

 private:
  z_stream z_{};
  bool ready_ = false;
  bool started_ = false;
  bool ended_ = false;
  char buffer_[16384];
};

}  // namespace sondex::client::http
