// Character sets beyond the built-in ones, through iconv (part of the C library here).
#include <errno.h>
#include <iconv.h>

#include <stdexcept>
#include <string>

#include "client/util/charset.hpp"

namespace sondex::client::util::detail {

std::string platformToUtf8(std::string_view bytes, std::string_view charset) {
  std::string name(charset);
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value is (iconv_t)-1
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::invalid_argument("Unsupported charset: " + name);
  }
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // A malformed or cut-off sequence stands as one replacement character.
    out += "\xEF\xBF\xBD";
    if (errno == EINVAL) break;
    ++in;
    --inLeft;
  }
  char* dst = buffer;
  std::size_t dstLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buffer, static_cast<std::size_t>(dst - buffer));
  iconv_close(cd);
  return out;
}

}  // namespace sondex::client::util::detail
