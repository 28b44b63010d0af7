#pragma once

#include <string>

namespace sondex::client::util {

/// Gives the calling thread a name that the operating system and debuggers show, beside the
/// name the log lines use (`setCurrentThreadName`). Linux keeps at most 15 bytes of it.
/// Failures are ignored: the name is a courtesy.
void setOsThreadName(const std::string& name);

}  // namespace sondex::client::util
