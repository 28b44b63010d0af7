#pragma once

#include <optional>
#include <string>

namespace sondex::testing {

/// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost,
/// made once per test process with the openssl command in a temporary directory.
class TestTls {
 public:
  static const TestTls& instance();

  const std::string& caFile() const { return caFile_; }
  const std::string& certFile() const { return certFile_; }
  const std::string& keyFile() const { return keyFile_; }
  /// A second authority that signed nothing the fakes present.
  const std::string& otherCaFile() const { return otherCaFile_; }

 private:
  TestTls();
  std::string dir_, caFile_, certFile_, keyFile_, otherCaFile_;
};

/// Sets an environment variable for the scope and restores the old value afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace sondex::testing
