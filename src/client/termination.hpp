#pragma once

namespace sondex::client {

/// Termination requests of the operating system (SIGINT, SIGTERM; on Windows Ctrl-C, Ctrl-Break
/// and closing the console), turned into one blocking wait.

/// Call before any thread starts, so that no thread takes the requests for itself.
void prepareForTerminationRequests();

/// Returns when the first termination request arrives.
void awaitTerminationRequest();

}  // namespace sondex::client
