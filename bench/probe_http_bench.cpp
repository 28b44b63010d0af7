// Probe HTTP client figures on loopback, side by side with the curl command line:
//  1. new-connection phases: our dnsCost / connectCost / callCost against curl's
//     time_namelookup, time_connect - time_namelookup and time_total (medians);
//  2. a server that waits 200 ms before its response head: our median callCost;
//  3. CPU time of this process per probe over many probes run in parallel through
//     RequestService (the server runs in a child process, so its CPU is not counted).
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "client/http/probe_http_client.hpp"
#include "client/http/request_service.hpp"

using namespace sondex::client::http;

namespace {

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper
// middle value: 1, 2, 3, 4 yields 3. No samples yield 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// User plus system time of all threads in this process; child processes, such as the server and
// the curl runs, are not part of RUSAGE_SELF.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The parent returns at once with the child's pid; the child stays in listen and never returns to
// main. Fork before starting threads, since only the calling thread exists in the child.
pid_t startServer(int port) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  httplib::Server server;
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"code":0,"data":{"id":7}})", "application/json");
  });
  server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    res.set_content("{}", "application/json");
  });
  server.set_tcp_nodelay(true);  // no Nagle delay between the head and the body
  // A kept-alive connection occupies a pool thread while it is open, so the pool must exceed the
  // number of parallel probes; 32 covers the default of 16.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.listen("127.0.0.1", port);
  // Leaves without running exit handlers or flushing stdio buffers inherited from the parent.
  _exit(0);
}

void waitForServer(const std::string& base) {
  httplib::Client probe(base);
  // Retries until a response arrives, for at most 500 tries, or about 5 s of sleeping.
  for (int i = 0; i < 500 && !probe.Get("/"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  int probes = argc > 2 ? std::atoi(argv[2]) : 2000;
  int parallel = argc > 3 ? std::atoi(argv[3]) : 16;
  // Derived from the pid so that runs side by side tend to get different ports, between 18000 and
  // 37999: pid 45123 gives 23123. It is computed before the fork, so both processes agree on it.
  int port = 18000 + static_cast<int>(getpid() % 20000);
  pid_t server = startServer(port);
  // Uses a host name so that there is a lookup to time; the readiness check and part 3 use the
  // numeric address.
  std::string host = "http://localhost:" + std::to_string(port);
  waitForServer("http://127.0.0.1:" + std::to_string(port));

  // 1. New connections each time: a fresh client has an empty pool.
  std::vector<double> ourDns, ourConnect, ourCall, curlDns, curlConnect, curlTotal;
  for (int i = 0; i < rounds; ++i) {
    ProbeHttpEventListener listener;
    ProbeHttpClient client(listener);
    auto call = client.newCall(HttpRequest::create("GET", host + "/", {}, std::nullopt, ""));
    call->execute().body();
    // The listener files timings under the call's pointer, so the call must still exist here.
    auto t = listener.getTimingAndRemove(call.get());
    ourDns.push_back((t->dnsEnd - t->dnsStart) / 1e6);
    ourConnect.push_back((t->connectEnd - t->connectStart) / 1e6);
    ourCall.push_back((t->callEnd - t->callStart) / 1e6);

    std::string cmd =
        "curl -s -o /dev/null -w '%{time_namelookup} %{time_connect} %{time_total}' '" + host +
        "/'";
    FILE* p = popen(cmd.c_str(), "r");
    double n = 0, c = 0, total = 0;
    // A sample counts only when all three numbers were read, so the curl medians may rest on fewer
    // runs than ours.
    if (p && std::fscanf(p, "%lf %lf %lf", &n, &c, &total) == 3) {
      curlDns.push_back(n * 1e3);
      // curl reports seconds since the start of the transfer, and its connect time includes the
      // lookup: 0.0012 and 0.0015 give a connect phase of 0.3 ms.
      curlConnect.push_back((c - n) * 1e3);
      curlTotal.push_back(total * 1e3);
    }
    if (p) pclose(p);
  }
  std::printf("new connection to %s, %d calls each (medians, ms)\n", host.c_str(), rounds);
  std::printf("  %-10s ours %7.3f   curl %7.3f   diff %+7.3f\n", "dns", median(ourDns),
              median(curlDns), median(ourDns) - median(curlDns));
  std::printf("  %-10s ours %7.3f   curl %7.3f   diff %+7.3f\n", "connect", median(ourConnect),
              median(curlConnect), median(ourConnect) - median(curlConnect));
  std::printf("  %-10s ours %7.3f   curl %7.3f   diff %+7.3f\n", "call/total", median(ourCall),
              median(curlTotal), median(ourCall) - median(curlTotal));

  // 2. A server that answers after 200 ms, on the shared pooled client.
  std::vector<double> slow;
  RequestService service;
  sondex::Request slowRequest;
  slowRequest.setMethod("GET");
  slowRequest.setUrl(host + "/slow");
  for (int i = 0; i < 20; ++i) {
    auto d = service.execute(slowRequest);
    // Calls without a timing are left out; the printed call count shows how many remain.
    if (d.getTiming()) slow.push_back((d.getTiming()->callEnd - d.getTiming()->callStart) / 1e6);
  }
  std::vector<double> curlSlow;
  for (int i = 0; i < 5; ++i) {
    FILE* p = popen(("curl -s -o /dev/null -w '%{time_total}' '" + host + "/slow'").c_str(), "r");
    double total = 0;
    if (p && std::fscanf(p, "%lf", &total) == 1) curlSlow.push_back(total * 1e3);
    if (p) pclose(p);
  }
  std::printf(
      "server waiting 200 ms before its head: median callCost %.3f ms (%zu calls), "
      "curl time_total %.3f ms\n",
      median(slow), slow.size(), median(curlSlow));

  // 3. CPU per probe.
  sondex::Request probe;
  probe.setMethod("GET");
  probe.setUrl("http://127.0.0.1:" + std::to_string(port) + "/");
  // The status and JSON constraints make every probe pay for checking as well as transfer. The
  // expected "7" matches the id in the server's reply to "/".
  probe.setRspCodeConstraint(200);
  sondex::Request::JpValue check;
  check.setJsonPath("$.data.id");
  check.setValue("7");
  probe.setRspBodyConstraint(std::vector{check});
  // Runs before the first CPU reading, which keeps one-time set-up out of the per-probe figure.
  service.execute(probe);  // warm the pool
  std::atomic<int> next{0}, failed{0};
  double cpuBefore = cpuSeconds();
  auto wallBefore = std::chrono::steady_clock::now();
  {
    // The jthread destructors join at the end of this block, so all probes are finished before CPU
    // and wall time are read.
    std::vector<std::jthread> workers;
    for (int w = 0; w < parallel; ++w) {
      workers.emplace_back([&] {
        // fetch_add returns the old value, so each number below the limit is taken by one worker.
        // Every worker draws one number too many before stopping: 2000 probes on 16 workers leave
        // the counter at 2016.
        while (next.fetch_add(1) < probes) {
          if (!service.execute(probe).isCheckSuccess()) ++failed;
        }
      });
    }
  }
  double cpu = cpuSeconds() - cpuBefore;
  double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  // CPU is summed over all workers and then shared out: 0.4 s over 2000 probes is 0.2 ms each,
  // whatever the parallelism.
  std::printf("%d probes, %d in parallel: CPU %.3f ms per probe, wall %.2f s, %d failed\n", probes,
              parallel, cpu * 1e3 / probes, wall, failed.load());

  // The child blocks in listen and would not end by itself; waitpid then reaps it.
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  // Only the checks of part 3 decide the exit status.
  return failed.load() == 0 ? 0 : 1;
}
