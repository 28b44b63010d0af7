// Time of ConfigService::set for configurations of n requests; the best of a few runs per n.
//   config_bench [n ...]   (default: 10 100 1000 5000)
// Prints three lines per n: "yaml-full", requests in the YAML text with every field a server
// sends (headers, body, response constraints; about 15 keys each); "yaml-short", requests of
// three fields in flow style, as the probe-round benchmark writes them; "environment", requests
// of three fields given as CONFIG_REQUESTS_<i>_* environment variables beside a text holding
// only the period. The YAML lines bind with the process environment as the second source, as
// the agent does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "client/service/config_service.hpp"

namespace {

using namespace sondex::client;
using Clock = std::chrono::steady_clock;

std::string fullRequestsYaml(int n) {
  std::ostringstream yaml;
  yaml << "config:\n  period: 60\n  requests:\n";
  for (int i = 0; i < n; ++i) {
    yaml << "    - method: POST\n"
         << "      url: 'http://127.0.0.1:8080/r" << i << "'\n"
         << "      contentType: application/json\n"
         << "      headers: {Accept: application/json, X-Request: r" << i << "}\n"
         << "      body: '{\"id\": " << i << "}'\n"
         << "      withCredentials: false\n"
         << "      rspCodeConstraint: 200\n"
         << "      rspHeadersConstraint: {Content-Type: application/json}\n"
         << "      rspBodyConstraint:\n"
         << "        - {jsonPath: $.id, value: '" << i << "'}\n"
         << "        - {jsonPath: $.ok, value: 'true'}\n";
  }
  return yaml.str();
}

std::string shortRequestsYaml(int n) {
  std::ostringstream yaml;
  yaml << "config:\n  requests:\n";
  for (int i = 0; i < n; ++i) {
    yaml << "    - {method: GET, url: 'http://127.0.0.1:8080/r" << i
         << "', rspCodeConstraint: 200}\n";
  }
  return yaml.str();
}

util::EnvironmentMap requestsEnvironment(int n) {
  util::EnvironmentMap env = util::processEnvironment();
  for (int i = 0; i < n; ++i) {
    std::string prefix = "CONFIG_REQUESTS_" + std::to_string(i) + "_";
    env.emplace_back(prefix + "METHOD", "GET");
    env.emplace_back(prefix + "URL", "http://127.0.0.1:8080/r" + std::to_string(i));
    env.emplace_back(prefix + "RSP_CODE_CONSTRAINT", "200");
  }
  return env;
}

/// The best time of `runs` calls of set(text), in ms; exits when the requests did not all bind.
double bestSetMs(service::ConfigService& service, const std::string& text, int n, int runs) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    service.set(text);
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    const auto& requests = service.get()->getRequests();
    if (!requests || requests->size() != static_cast<std::size_t>(n)) {
      std::fprintf(stderr, "n=%d: %zu requests bound\n", n, requests ? requests->size() : 0);
      std::exit(1);
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10, 100, 1000, 5000};
  std::printf("%-12s %7s %9s %12s\n", "requests_in", "n", "set_ms", "us_per_req");
  for (int n : sizes) {
    int runs = n <= 1000 ? 5 : 3;
    service::ConfigService fromYaml;
    double ms = bestSetMs(fromYaml, fullRequestsYaml(n), n, runs);
    std::printf("%-12s %7d %9.2f %12.1f\n", "yaml-full", n, ms, ms * 1e3 / n);
    ms = bestSetMs(fromYaml, shortRequestsYaml(n), n, runs);
    std::printf("%-12s %7d %9.2f %12.1f\n", "yaml-short", n, ms, ms * 1e3 / n);

    util::EnvironmentMap env = requestsEnvironment(n);
    service::ConfigService fromEnv([&env] { return env; });
    ms = bestSetMs(fromEnv, "config:\n  period: 60\n", n, runs);
    std::printf("%-12s %7d %9.2f %12.1f\n", "environment", n, ms, ms * 1e3 / n);
    std::fflush(stdout);
  }
  return 0;
}
