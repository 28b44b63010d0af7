#pragma once

#include <string>

namespace sondex::fakes {

/// `text` compressed as one gzip stream, as a server sends a "Content-Encoding: gzip" body.
std::string gzip(const std::string& text);

}  // namespace sondex::fakes
