#include <signal.h>

#include "client/termination.hpp"

namespace sondex::client {
namespace {

sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void prepareForTerminationRequests() {
  // Threads inherit the mask: every thread started later leaves the signals to sigwait.
  sigset_t set = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  (void)signal(SIGPIPE, SIG_IGN);  // a peer that goes away is an error on the socket, not a kill
}

void awaitTerminationRequest() {
  sigset_t set = terminationSignals();
  int received = 0;
  while (sigwait(&set, &received) != 0) {
  }
}

}  // namespace sondex::client
