#pragma once

#include <string>

namespace sondex::client::util {

/// Gives the calling thread a name that the operating system and debuggers show, beside the
/// name the log lines use (`setCurrentThreadName`). Linux keeps at most 15 bytes of it.
/// Failures are ignored: the name is a courtesy.
void setOsThreadName(const std::string& name);

/// The calling thread's name as the operating system keeps it (what `setOsThreadName` gave it,
/// cut to 15 bytes on Linux); empty when it has none or cannot tell.
std::string osThreadName();

}  // namespace sondex::client::util
