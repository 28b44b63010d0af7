#include "fakes/scripted_http_server.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace sondex::fakes {
namespace {

// How long a thread waits on a socket before it looks at the stop flag again.
constexpr std::chrono::milliseconds kPollStep{20};

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower needs a value in the unsigned char range, and a plain char may be negative.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

const char* reason(int code) {
  switch (code) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

std::optional<std::string> ScriptedHttpServer::Received::header(std::string_view name) const {
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (equalsIgnoreCase(it->first, name)) return it->second;
  }
  return std::nullopt;
}

int ScriptedHttpServer::Received::count(std::string_view name) const {
  return static_cast<int>(std::count_if(headers.begin(), headers.end(), [&](const auto& h) {
    return equalsIgnoreCase(h.first, name);
  }));
}

std::string ScriptedHttpServer::response(
    int code, const std::vector<std::pair<std::string, std::string>>& headers,
    std::string_view body, bool withLength) {
  // With code 200, no headers and body "hi" this gives "HTTP/1.1 200 OK", then "Content-Length:
  // 2", a blank line and "hi".
  std::string out = "HTTP/1.1 " + std::to_string(code) + " " + reason(code) + "\r\n";
  bool hasLength = false;
  for (const auto& [name, value] : headers) {
    out += name + ": " + value + "\r\n";
    hasLength = hasLength || equalsIgnoreCase(name, "Content-Length");
  }
  if (withLength && !hasLength) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

ScriptedHttpServer::ScriptedHttpServer(Handler handler, std::string host)
    : handler_(std::move(handler)),
      host_(std::move(host)),
      listener_(testing::TestSocket::listenTcp(host_, 0, 128)),
      port_(listener_.localPort()) {
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  acceptThread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::string ScriptedHttpServer::base() const {
  return "http://" + host_ + ":" + std::to_string(port_);
}

std::vector<ScriptedHttpServer::Received> ScriptedHttpServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void ScriptedHttpServer::acceptLoop() {
  while (!stopping_) {
    if (!listener_.waitReadable(kPollStep)) continue;
    testing::TestSocket client = listener_.accept();
    if (!client.valid()) continue;
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    int index = ++connections_;
    workers_.emplace_back(
        [this, c = std::move(client), index]() mutable { serve(std::move(c), index); });
  }
}

bool ScriptedHttpServer::waitOrStop(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // wait_for yields true when the stop flag ended the wait, so a result of true here means the
  // full delay passed.
  return !stopped_.wait_for(lock, delay, [this] { return stopping_.load(); });
}

void ScriptedHttpServer::serve(testing::TestSocket client, int index) {
  std::string buffer;
  char chunk[8192];
  auto fill = [&]() {
    while (!client.waitReadable(kPollStep)) {
      if (stopping_) return false;
    }
    std::ptrdiff_t n = client.recv(chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  bool open = true;
  while (open && !stopping_) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) {
        open = false;
        break;
      }
    }
    if (!open) break;
    Received r;
    r.connection = index;
    std::string_view head(buffer.data(), end);
    std::size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    std::size_t sp1 = requestLine.find(' ');
    std::size_t sp2 = requestLine.find(' ', sp1 + 1);
    r.method = std::string(requestLine.substr(0, sp1));
    r.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    std::size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      std::size_t next = head.find("\r\n", pos);
      if (next == std::string_view::npos) next = head.size();
      std::string_view line = head.substr(pos, next - pos);
      std::size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        r.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                               std::string(trim(line.substr(colon + 1))));
      }
      pos = next + 2;
    }
    buffer.erase(0, end + 4);
    std::size_t length = 0;
    if (auto cl = r.header("Content-Length")) length = std::stoul(*cl);
    while (buffer.size() < length) {
      if (!fill()) {
        open = false;
        break;
      }
    }
    if (!open) break;
    r.body = buffer.substr(0, length);
    buffer.erase(0, length);
    {
      std::lock_guard lock(mutex_);
      received_.push_back(r);
    }
    Reply reply = handler_(r);
    if (reply.delay.count() > 0 && !waitOrStop(reply.delay)) break;
    bool sending = client.sendAll(reply.bytes);
    while (sending && reply.more) {
      if (reply.interval.count() > 0 && !waitOrStop(reply.interval)) break;
      if (stopping_.load()) break;
      auto piece = reply.more();
      if (!piece) break;
      sending = client.sendAll(*piece);
    }
    if (reply.close || !sending) open = false;
  }
}

}  // namespace sondex::fakes
