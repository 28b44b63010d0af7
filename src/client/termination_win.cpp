#include <windows.h>

#include "client/termination.hpp"

namespace sondex::client {
namespace {

// Manual-reset, so every waiter sees the request; created before the handler is installed.
HANDLE terminationRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      SetEvent(terminationRequested);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      SetEvent(terminationRequested);
      // Windows ends the process when the handler of a close event returns: keep it until the
      // stop sequence has run and the process exits.
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void prepareForTerminationRequests() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

void awaitTerminationRequest() { WaitForSingleObject(terminationRequested, INFINITE); }

}  // namespace sondex::client
