#pragma once

#include <filesystem>
#include <string>

namespace sondex::fakes {

/// A throw-away certificate authority and server certificates made with `openssl req` in a
/// fresh temporary directory, removed again on destruction.
class TestCertificates {
 public:
  TestCertificates();
  ~TestCertificates();

  const std::filesystem::path& dir() const { return dir_; }
  /// Makes a CA named `name` (files name.crt, name.key).
  std::filesystem::path makeCa(const std::string& name);
  /// Makes a server certificate `name`.crt/.key signed by CA `ca` with subjectAltName `san`
  /// (e.g. "IP:127.0.0.1,DNS:localhost").
  void makeServer(const std::string& name, const std::string& ca, const std::string& san);
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

 private:
  static void run(const std::string& command);
  std::filesystem::path dir_;
};

}  // namespace sondex::fakes
