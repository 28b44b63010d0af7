// Figures for DNS lookups, all on loopback:
//   cache  [threads] [seconds]  lookups per second answered from the shared cache
//   memory                      heap taken by a full shared-size cache
//   serve                       runs the fake server and prints its port until SIGTERM/SIGINT
//   server <port> [threads] [seconds]  uncached lookups per second against a server
#include <malloc.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "client/dns/dns.hpp"
#include "client/dns/server_specified_dns.hpp"
#include "fakes/fake_dns_server.hpp"

namespace {

using namespace sondex::client::dns;
using Clock = std::chrono::steady_clock;

// Both ends of a measurement build the same names from this count: "serve" scripts them and
// "server" asks for them from another process. It shares no factor with the step of 7 in
// lookupRate, which lets each thread reach all the names.
constexpr int kNames = 1000;

std::string benchName(int i) { return "n" + std::to_string(i) + ".bench.test."; }

// Names carry the trailing dot of a fully qualified name. The TTL of 300 s is far longer than a
// run of a few seconds, so warmed entries do not expire while the cache is measured.
void scriptNames(sondex::fakes::FakeDnsServer& server) {
  for (int i = 0; i < kNames; ++i) {
    std::string name = benchName(i);
    server.answer(name, {name + " 300 IN A 192.0.2.1", name + " 300 IN A 192.0.2.2"});
  }
}

DnsEnvironmentOptions options(std::uint16_t port) {
  DnsEnvironmentOptions o;
  o.hostsPath = "/nonexistent/sondex-bench/hosts";  // one stat per lookup, as in production
  o.port = port;
  o.queryTimeout = std::chrono::seconds(2);
  return o;
}

/// Runs `body(thread, stop)` on `threads` threads for `seconds`; returns lookups per second.
template <class Body>
double rate(int threads, double seconds, Body body) {
  std::atomic<bool> stop{false};
  std::atomic<long> total{0};
  std::vector<std::thread> workers;
  auto start = Clock::now();
  for (int t = 0; t < threads; ++t) {
    // The thread index is copied because the loop variable changes while workers start. The rest
    // is captured by reference, which holds because every worker is joined before this function
    // returns.
    workers.emplace_back([&, t] {
      long n = 0;
      // Relaxed order is enough: the flag publishes no other data, and the total is read only
      // after the joins.
      while (!stop.load(std::memory_order_relaxed)) {
        // The body gets the thread index and the number of calls this thread has already finished.
        body(t, n);
        ++n;
      }
      // Each thread counts locally and adds once at the end, so the workers do not contend for a
      // shared counter during the run.
      total += n;
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& w : workers) w.join();
  // Taken after the joins, so lookups still running when the flag was set count in both the total
  // and the time.
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(total.load()) / elapsed;
}

/// Lookups per second through one resolver per thread, cycling over the scripted names, and the
/// number that failed.
std::pair<double, long> lookupRate(DnsEnvironment& env, int threads, double seconds,
                                   bool cacheable) {
  std::vector<std::unique_ptr<ServerSpecifiedDns>> resolvers;
  for (int t = 0; t < threads; ++t) {
    resolvers.push_back(std::make_unique<ServerSpecifiedDns>("127.0.0.1", env));
  }
  std::atomic<long> failures{0};
  double perSecond = rate(threads, seconds, [&](int t, long n) {
    // Thread 0 asks for names 0, 7, 14 and so on; at n = 143 the index 1001 wraps to 1, and after
    // 1000 calls each name has been used once. Adding t starts the threads on different names.
    std::string name = benchName(static_cast<int>((n * 7 + t) % kNames));
    if (!resolvers[static_cast<std::size_t>(t)]->query(name, cacheable).isSuccessful()) {
      ++failures;
    }
  });
  return {perSecond, failures.load()};
}

int cacheBench(int threads, double seconds) {
  sondex::fakes::FakeDnsServer server;
  scriptNames(server);
  DnsEnvironment env(options(server.port()));
  ServerSpecifiedDns warm("127.0.0.1", env);
  for (int i = 0; i < kNames; ++i) warm.query(benchName(i), true);
  // Read after the warm-up, so the difference printed below covers the measured run only; a figure
  // above zero means some lookups still went to the server.
  std::size_t queriesBefore = server.queryCount();
  auto [perSecond, failures] = lookupRate(env, threads, seconds, true);
  std::printf(
      "cache: %d threads, %.0f lookups/s from the shared cache (%zu queries sent, %ld failed)\n",
      threads, perSecond, server.queryCount() - queriesBefore, failures);
  return 0;
}

int memoryBench() {
  constexpr std::size_t kFull = DnsCache::kDefaultCapacity;
  // Counts bytes in allocated blocks rather than process size, so memory already freed does not
  // show in the difference.
  auto heap = [] { return mallinfo2().uordblks; };
  std::size_t before = heap();
  {
    auto cache = std::make_unique<DnsCache>(kFull);
    for (std::size_t i = 0; i < kFull; ++i) {
      // The message is local to the loop body and is gone before the second heap reading, while
      // the cache is still alive then. The difference is therefore what the cache retains.
      DnsMessage m;
      DnsName name = DnsName::parse("host-" + std::to_string(i) + ".example-domain.test.");
      m.questions = {{name, DnsRecord::kTypeA, DnsRecord::kClassIn}};
      for (const char* address : {"192.0.2.1", "192.0.2.2"}) {
        WireRecord r;
        r.owner = name;
        r.ttl = 300;
        r.data = address;
        m.answers.push_back(r);
      }
      cache->addMessage(m);
    }
    std::size_t after = heap();
    std::printf("memory: %zu names x 2 A records: %.1f MiB heap, %.0f bytes per name\n",
                cache->size(), static_cast<double>(after - before) / (1024.0 * 1024.0),
                static_cast<double>(after - before) / static_cast<double>(cache->size()));
  }
  return 0;
}

int serve() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // New threads inherit the mask. Without it, a signal could reach a server thread and end the
  // process by default action instead of waking sigwait.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server's threads start
  sondex::fakes::FakeDnsServer server;
  scriptNames(server);
  std::printf("%u\n", server.port());
  // Output to a pipe is block-buffered, so without the flush a script would not see the port while
  // the server waits.
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}

int serverBench(std::uint16_t port, int threads, double seconds) {
  DnsEnvironment env(options(port));
  auto [perSecond, failures] = lookupRate(env, threads, seconds, false);
  std::printf("sondex: %d thread(s), %.0f uncached lookups/s against the server (%ld failed)\n",
              threads, perSecond, failures);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  auto arg = [&](int i, double fallback) { return argc > i ? std::atof(argv[i]) : fallback; };
  if (mode == "cache") return cacheBench(static_cast<int>(arg(2, 8)), arg(3, 3));
  if (mode == "memory") return memoryBench();
  if (mode == "serve") return serve();
  // The port has no default; without it control falls through to the usage text and exit status 2.
  if (mode == "server" && argc > 2) {
    return serverBench(static_cast<std::uint16_t>(arg(2, 0)), static_cast<int>(arg(3, 1)),
                       arg(4, 3));
  }
  std::fprintf(stderr,
               "usage: %s cache [threads] [seconds] | memory | serve | server <port> [threads] "
               "[seconds]\n",
               argv[0]);
  return 2;
}
