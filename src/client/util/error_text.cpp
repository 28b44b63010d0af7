#include "client/util/error_text.hpp"

#include <cerrno>
#include <string_view>
#include <utility>

namespace sondex::client::util {
namespace {

// The numbers the C library may know no text for, with the GNU C library's texts.
constexpr std::pair<int, std::string_view> kTexts[] = {
    {EADDRINUSE, "Address already in use"},
    {EADDRNOTAVAIL, "Cannot assign requested address"},
    {EAFNOSUPPORT, "Address family not supported by protocol"},
    {EALREADY, "Operation already in progress"},
    {EBADMSG, "Bad message"},
    {ECANCELED, "Operation canceled"},
    {ECONNABORTED, "Software caused connection abort"},
    {ECONNREFUSED, "Connection refused"},
    {ECONNRESET, "Connection reset by peer"},
    {EDESTADDRREQ, "Destination address required"},
    {EHOSTUNREACH, "No route to host"},
    {EIDRM, "Identifier removed"},
    {EINPROGRESS, "Operation now in progress"},
    {EISCONN, "Transport endpoint is already connected"},
    {ELOOP, "Too many levels of symbolic links"},
    {EMSGSIZE, "Message too long"},
    {ENETDOWN, "Network is down"},
    {ENETRESET, "Network dropped connection on reset"},
    {ENETUNREACH, "Network is unreachable"},
    {ENOBUFS, "No buffer space available"},
    {ENODATA, "No data available"},
    {ENOLINK, "Link has been severed"},
    {ENOMSG, "No message of desired type"},
    {ENOPROTOOPT, "Protocol not available"},
    {ENOTCONN, "Transport endpoint is not connected"},
    {ENOTRECOVERABLE, "State not recoverable"},
    {ENOTSOCK, "Socket operation on non-socket"},
    {ENOTSUP, "Operation not supported"},
    {EOPNOTSUPP, "Operation not supported"},
    {EOVERFLOW, "Value too large for defined data type"},
    {EOWNERDEAD, "Owner died"},
    {EPROTO, "Protocol error"},
    {EPROTONOSUPPORT, "Protocol not supported"},
    {EPROTOTYPE, "Protocol wrong type for socket"},
    {ETIMEDOUT, "Connection timed out"},
    {ETXTBSY, "Text file busy"},
    {EWOULDBLOCK, "Resource temporarily unavailable"},
};

}  // namespace

std::string errnoText(int code) {
  std::string text = std::generic_category().message(code);
  if (!text.starts_with("Unknown error")) return text;
  for (const auto& [number, known] : kTexts) {
    if (number == code) return std::string(known);
  }
  return text;
}

std::string systemErrorText(const std::system_error& error) {
  std::string text = error.what();
  if (error.code().category() != std::generic_category()) return text;
  // std::system_error ends its message with the library's text of the code.
  const std::string library = error.code().message();
  const std::string ours = errnoText(error.code().value());
  if (ours != library && text.ends_with(library)) {
    text.replace(text.size() - library.size(), library.size(), ours);
  }
  return text;
}

}  // namespace sondex::client::util
