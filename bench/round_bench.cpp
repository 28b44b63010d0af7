// Figures for one probe round, all on loopback. Each measuring mode runs in a fresh process so
// that peak RSS belongs to that measurement alone; the servers run in processes of their own so
// that their CPU is not counted.
//   serve [delay-ms]             HTTP/1.1 server (epoll, one thread, keep-alive); prints its port,
//                                 serves every path with a small JSON body until stdin closes
//   serve-dns <names>            fake DNS server answering n0.bench.test. ...; prints its port
//   http <port> <n>              one round of n GET requests to http://127.0.0.1:<port>/r<i>
//   dns <port> <n>               one round of n uncached server lookups against 127.0.0.1:<port>
//   exporter <exporter-port> <exporter-pid> <port> <n>
//                                 n parallel /probe calls of blackbox_exporter at the same server;
//                                 CPU (thread schedstat) and VmHWM read from /proc/<exporter-pid>
// Measuring modes print one line of key=value figures for the script to tabulate.
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/dns/local_dns.hpp"
#include "client/dns/server_specified_dns.hpp"
#include "client/http/probe_http_util.hpp"
#include "client/service/sondex_service.hpp"
#include "fakes/fake_dns_server.hpp"

namespace {

using namespace sondex::client;
using Clock = std::chrono::steady_clock;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

long statusKb(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- HTTP server -------------------------------------------------------------------------

/// One-threaded epoll HTTP/1.1 server for the benchmark: a deep accept backlog so that a burst
/// of 1,000 connections is not held back by SYN retries, keep-alive, and an optional fixed delay
/// before each response (replies wait in arrival order, which a fixed delay keeps sorted).
int serveHttp(int delayMs) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 4096) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);

  const std::string body = R"({"code":0,"data":{"id":7}})";
  const std::string reply =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  int epoll = epoll_create1(0);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener;
  epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
  event.data.fd = 0;  // stdin closing ends the server
  epoll_ctl(epoll, EPOLL_CTL_ADD, 0, &event);

  struct Pending {
    Clock::time_point due;
    int fd;
  };
  std::map<int, std::string> buffers;
  std::map<int, int> waiting;  // replies queued per connection; closed only when none wait
  std::deque<Pending> queue;
  auto closeFd = [&](int fd) {
    epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    buffers.erase(fd);
    waiting.erase(fd);
  };
  auto send = [&](int fd) {
    if (write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) closeFd(fd);
  };
  std::vector<epoll_event> events(1024);
  char chunk[8192];
  for (;;) {
    int timeout = -1;
    if (!queue.empty()) {
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(queue.front().due - Clock::now());
      timeout = static_cast<int>(std::max<long>(0, wait.count()));
    }
    int n = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), timeout);
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == 0) return 0;
      if (fd == listener) {
        for (int client; (client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
          setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          epoll_event e{};
          e.events = EPOLLIN;
          e.data.fd = client;
          epoll_ctl(epoll, EPOLL_CTL_ADD, client, &e);
          buffers[client];
        }
        continue;
      }
      ssize_t got = read(fd, chunk, sizeof chunk);
      if (got <= 0) {
        if (waiting[fd] == 0) closeFd(fd);
        continue;
      }
      std::string& buffer = buffers[fd];
      buffer.append(chunk, static_cast<std::size_t>(got));
      for (std::size_t end; (end = buffer.find("\r\n\r\n")) != std::string::npos;) {
        buffer.erase(0, end + 4);  // GET and HEAD only: no request bodies
        if (delayMs == 0) {
          send(fd);
        } else {
          ++waiting[fd];
          queue.push_back({Clock::now() + std::chrono::milliseconds(delayMs), fd});
        }
      }
    }
    while (!queue.empty() && queue.front().due <= Clock::now()) {
      int fd = queue.front().fd;
      queue.pop_front();
      if (waiting.count(fd) != 0) {
        --waiting[fd];
        send(fd);
      }
    }
  }
}

// ---- the round ---------------------------------------------------------------------------

/// The collaborators of a round with nothing but loopback behind them: no IP-information or
/// egress providers (the benchmark's configurations switch neither family on) and DNS lookups
/// pointed at the given port on 127.0.0.1.
struct Round {
  explicit Round(std::uint16_t dnsPort)
      : environment([dnsPort] {
          dns::DnsEnvironmentOptions o;
          o.resolverConfig = [] { return dns::ResolverConfig{{"127.0.0.1"}, {}, 1}; };
          o.hostsPath = "/nonexistent/sondex-bench/hosts";
          o.port = dnsPort;
          o.queryTimeout = std::chrono::seconds(2);
          return o;
        }()),
        localDns(environment),
        ipQueryService(ip::IpQueryService::Providers{}),
        egressService(dns::LocalDnsIpQueryService::Providers{}),
        configService([] { return util::EnvironmentMap{}; }),
        service(configService, requestService, ipQueryService, egressService,
                {[this]() -> dns::Dns& { return localDns; },
                 [this](const std::string& address) {
                   return std::make_unique<dns::ServerSpecifiedDns>(address, environment);
                 }}) {}

  dns::DnsEnvironment environment;
  dns::LocalDns localDns;
  ip::IpQueryService ipQueryService;
  dns::LocalDnsIpQueryService egressService;
  service::ConfigService configService;
  http::RequestService requestService;
  service::SondexService service;
};

/// Makes `yaml` current, runs the round once and prints wall, CPU and peak RSS of the round with
/// the RSS before it and the time the configuration took to bind.
template <class Check>
int measure(Round& round, const std::string& yaml, const char* kind, int n, Check check) {
  auto setStart = Clock::now();
  round.configService.set(yaml);
  double setMs = msSince(setStart);
  long rssBefore = statusKb("/proc/self/status", "VmRSS");
  double cpuBefore = cpuSeconds();
  auto start = Clock::now();
  auto startNs = http::Timing::now();
  vo::SondexResult result = round.service.sondex();
  double wall = msSince(start);
  double cpu = (cpuSeconds() - cpuBefore) * 1e3;
  std::string extra = check(result, startNs);
  std::printf(
      "who=sondex kind=%s n=%d success=%d wall_ms=%.1f cpu_ms=%.1f cpu_us_per=%.0f "
      "peak_rss_kb=%ld rss_before_kb=%ld config_set_ms=%.0f %s\n",
      kind, n, result.isSuccess() ? 1 : 0, wall, cpu, cpu * 1e3 / n, peakRssKb(), rssBefore, setMs,
      extra.c_str());
  return result.isSuccess() ? 0 : 1;
}

int roundHttp(int port, int n) {
  Round round(53);
  // The process-wide probe client (curl and OpenSSL set-up) is made once in an agent's life, at
  // its first HTTP probe; made here, the figures are those of every later round.
  http::ProbeHttpUtil::client();
  std::ostringstream yaml;
  yaml << "config:\n  requests:\n";
  for (int i = 0; i < n; ++i) {
    yaml << "    - {method: GET, url: 'http://127.0.0.1:" << port << "/r" << i
         << "', rspCodeConstraint: 200}\n";
  }
  return measure(round, yaml.str(), "http", n,
                 [n](const vo::SondexResult& result, std::int64_t startNs) {
                   // The slowest call and, for where a round's time goes, the longest of each
                   // stretch: round start to call start, call start to connected, request written
                   // to response head, response head to call end.
                   double slowest = 0, lastStart = 0, toConnected = 0, toHead = 0, toEnd = 0;
                   int ok = 0;
                   auto ms = [](std::int64_t from, std::int64_t to) {
                     return from == 0 || to == 0 ? 0.0 : static_cast<double>(to - from) / 1e6;
                   };
                   if (result.getRequests()) {
                     for (const auto& [key, r] : *result.getRequests()) {
                       if (r.isRequestSuccess() && r.isCheckSuccess()) ++ok;
                       if (const auto& t = r.getTiming()) {
                         slowest = std::max(slowest, ms(t->callStart, t->callEnd));
                         lastStart = std::max(lastStart, ms(startNs, t->callStart));
                         toConnected = std::max(toConnected, ms(t->callStart, t->connectEnd));
                         toHead = std::max(toHead, ms(t->requestEnd, t->responseStart));
                         toEnd = std::max(toEnd, ms(t->responseStart, t->callEnd));
                       }
                     }
                   }
                   char text[256];
                   std::snprintf(text, sizeof text,
                                 "ok=%d/%d slowest_ms=%.1f max_start_ms=%.1f max_connect_ms=%.1f "
                                 "max_head_wait_ms=%.1f max_head_to_end_ms=%.1f",
                                 ok, n, slowest, lastStart, toConnected, toHead, toEnd);
                   return std::string(text);
                 });
}

std::string benchName(int i) { return "n" + std::to_string(i) + ".bench.test"; }

int roundDns(int port, int n) {
  Round round(static_cast<std::uint16_t>(port));
  std::ostringstream yaml;
  yaml << "config:\n  specifiedDns:\n    cacheDisabled: true\n    dnsAddresses: [127.0.0.1]\n"
       << "    domains:\n";
  for (int i = 0; i < n; ++i) yaml << "      - " << benchName(i) << "\n";
  return measure(round, yaml.str(), "dns", n, [n](const vo::SondexResult& result, std::int64_t) {
    int ok = 0;
    if (result.getServerDns()) {
      for (const auto& [address, lookups] : *result.getServerDns()) {
        for (const auto& [domain, r] : lookups) ok += r.isSuccessful() ? 1 : 0;
      }
    }
    return "ok=" + std::to_string(ok) + "/" + std::to_string(n);
  });
}

int serveDns(int names) {
  sondex::fakes::FakeDnsServer server;
  for (int i = 0; i < names; ++i) {
    std::string name = benchName(i) + ".";
    server.answer(name, {name + " 300 IN A 192.0.2.1"});
  }
  std::printf("%d\n", server.port());
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}

// ---- blackbox_exporter driver ------------------------------------------------------------

/// CPU time of a process in milliseconds: the sum of its threads' run time from schedstat (in
/// nanoseconds, so a single probe shows), or utime + stime in clock ticks where that is missing.
/// Threads that end in between drop out of the sum; the exporter's Go runtime keeps its threads.
double processCpuMs(int pid) {
  std::string base = "/proc/" + std::to_string(pid);
  double nanos = 0;
  bool any = false;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(base + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    double runNanos = 0;
    if (in >> runNanos) {
      nanos += runNanos;
      any = true;
    }
  }
  if (any) return nanos / 1e6;
  std::ifstream in(base + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i) {
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  }
  return ticks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

double metric(const std::string& body, const std::string& name) {
  auto at = body.find("\n" + name + " ");
  return at == std::string::npos ? -1 : std::atof(body.c_str() + at + name.size() + 2);
}

int driveExporter(int exporterPort, int pid, int port, int n) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> easies(static_cast<std::size_t>(n));
  std::vector<std::string> bodies(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    CURL* easy = curl_easy_init();
    std::string url = "http://127.0.0.1:" + std::to_string(exporterPort) +
                      "/probe?module=http_2xx&target=http%3A%2F%2F127.0.0.1%3A" +
                      std::to_string(port) + "%2Fb" + std::to_string(i);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bodies[static_cast<std::size_t>(i)]);
    easies[static_cast<std::size_t>(i)] = easy;
  }
  std::string status = "/proc/" + std::to_string(pid) + "/status";
  long rssBefore = statusKb(status, "VmRSS");
  double cpuBefore = processCpuMs(pid);
  auto start = Clock::now();
  for (CURL* easy : easies) curl_multi_add_handle(multi, easy);
  for (int running = 1; running > 0;) {
    curl_multi_perform(multi, &running);
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  double wall = msSince(start);
  double cpu = processCpuMs(pid) - cpuBefore;
  int ok = 0;
  double slowest = 0;
  for (int i = 0; i < n; ++i) {
    const std::string& body = bodies[static_cast<std::size_t>(i)];
    if (metric(body, "probe_success") == 1) ++ok;
    slowest = std::max(slowest, metric(body, "probe_duration_seconds") * 1e3);
    curl_multi_remove_handle(multi, easies[static_cast<std::size_t>(i)]);
    curl_easy_cleanup(easies[static_cast<std::size_t>(i)]);
  }
  curl_multi_cleanup(multi);
  std::printf(
      "who=blackbox kind=http n=%d success=%d wall_ms=%.1f cpu_ms=%.1f cpu_us_per=%.0f "
      "peak_rss_kb=%ld rss_before_kb=%ld ok=%d/%d slowest_ms=%.1f\n",
      n, ok == n ? 1 : 0, wall, cpu, cpu * 1e3 / n, statusKb(status, "VmHWM"), rssBefore, ok, n,
      slowest);
  return ok == n ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  auto arg = [&](int i) { return argc > i ? std::atoi(argv[i]) : 0; };
  if (mode == "serve") return serveHttp(arg(2));
  if (mode == "serve-dns") return serveDns(arg(2));
  if (mode == "http" && argc == 4) return roundHttp(arg(2), arg(3));
  if (mode == "dns" && argc == 4) return roundDns(arg(2), arg(3));
  if (mode == "exporter" && argc == 6) return driveExporter(arg(2), arg(3), arg(4), arg(5));
  std::fprintf(stderr,
               "usage: %s serve [delay-ms] | serve-dns <names> | http <port> <n> | "
               "dns <port> <n> | exporter <exporter-port> <exporter-pid> <port> <n>\n",
               argv[0]);
  return 2;
}
