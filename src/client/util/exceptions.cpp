#include "client/util/exceptions.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <typeinfo>

#include "client/util/error_text.hpp"

namespace sondex::client::util {
namespace {

constexpr std::string_view kNestedWrapper = "std::_Nested_exception<";
constexpr int kMaxCauses = 64;  // nested_exception chains cannot loop, but stay bounded anyway

// `__cxa_demangle` returns a buffer from malloc, hence `std::free` as the deleter. If demangling
// fails, the mangled name is returned instead.
std::string demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(mangled);
}

std::string header(const std::exception& e) {
  std::string text = Exceptions::typeName(e);
  const auto* systemError = dynamic_cast<const std::system_error*>(&e);
  std::string message = systemError ? systemErrorText(*systemError) : e.what();
  if (!message.empty()) text += ": " + message;
  return text;
}

std::string headerOfUnknown(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return header(ex);
  } catch (const std::string& s) {
    return "std::string: " + s;
  } catch (const char* s) {
    return std::string("const char*: ") + s;
  } catch (...) {
    return "unknown exception";
  }
}

void appendBlock(std::string& out, const std::exception& e, int depth) {
  out += depth == 0 ? "" : "Caused by: ";
  out += header(e);
  out += "\r\n";
  // Tested after the header is written, so depths 0 to 64 give at most 65 blocks.
  if (depth >= kMaxCauses) return;
  try {
    // Does nothing when `e` carries no nested exception, which is what normally ends the
    // recursion.
    std::rethrow_if_nested(e);
  } catch (const std::exception& cause) {
    appendBlock(out, cause, depth + 1);
  } catch (...) {
    // A cause outside `std::exception` is written as one line and ends the chain.
    out += "Caused by: " + headerOfUnknown(std::current_exception()) + "\r\n";
  }
}

}  // namespace

std::string Exceptions::typeName(const std::exception& error) {
  std::string name = demangle(typeid(error).name());
  // `std::throw_with_nested` throws a library type derived from the real one.
  // "std::_Nested_exception<std::runtime_error>" loses the prefix and the final '>' and becomes
  // "std::runtime_error".
  if (name.starts_with(kNestedWrapper) && name.ends_with('>')) {
    name = name.substr(kNestedWrapper.size(), name.size() - kNestedWrapper.size() - 1);
  }
  return name;
}

std::string Exceptions::describe(const std::exception& error) {
  std::string out;
  appendBlock(out, error, 0);
  return out;
}

std::string Exceptions::describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return describe(e);
  } catch (...) {
    return headerOfUnknown(std::current_exception()) + "\r\n";
  }
}

std::string Exceptions::extract(const std::exception& error, std::size_t limit) {
  return truncateUtf16(describe(error), limit);
}

std::string Exceptions::extract(const std::exception_ptr& error, std::size_t limit) {
  return truncateUtf16(describe(error), limit);
}

// Walks whole characters and stops before the first one that would pass the limit. "a" followed by
// a four-byte emoji is 3 units, so a limit of 2 keeps only "a" and the result can be shorter than
// the limit.
std::string Exceptions::truncateUtf16(const std::string& text, std::size_t limit) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    // Bytes that match none of the lead ranges below, ASCII and stray continuation bytes, count as
    // one byte and one unit.
    std::size_t length = 1;
    std::size_t width = 1;
    if (lead >= 0xF0 && lead < 0xF8) {
      length = 4;
      width = 2;  // a surrogate pair in UTF-16
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3;
    } else if (lead >= 0xC0 && lead < 0xE0) {
      length = 2;
    }
    if (i + length > text.size()) length = text.size() - i;  // a cut-off sequence counts as is
    if (units + width > limit) break;
    units += width;
    i += length;
  }
  return text.substr(0, i);
}

}  // namespace sondex::client::util
