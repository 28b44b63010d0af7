#pragma once

#include <string>
#include <string_view>

namespace sondex::client::util {

/// Names the calling thread for the log lines it writes ("scheduling-1") and for the operating
/// system. A thread that was never named shows as "main" when it is the process's first thread
/// and as an empty name otherwise, like an unnamed light-weight task thread.
void setCurrentThreadName(std::string_view name);

/// The calling thread's name as the log lines show it.
const std::string& currentThreadName();

}  // namespace sondex::client::util
