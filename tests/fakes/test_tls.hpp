#pragma once

#include <string>

#include "fakes/test_platform.hpp"

namespace sondex::testing {

/// Throw-away certificates, made once per test process with OpenSSL in a temporary directory:
/// an authority and a server certificate it signed for 127.0.0.1 and localhost, a second
/// authority that signed nothing, and a self-signed certificate that names only localhost.
class TestTls {
 public:
  static const TestTls& instance();

  const std::string& caFile() const { return caFile_; }
  /// A directory holding the authority under its subject hash, as SSL_CERT_DIR wants it.
  const std::string& caDir() const { return caDir_; }
  const std::string& certFile() const { return certFile_; }
  const std::string& keyFile() const { return keyFile_; }
  /// A second authority that signed nothing the fakes present.
  const std::string& otherCaFile() const { return otherCaFile_; }
  /// A self-signed certificate (its own authority) for "localhost" only, and its key.
  const std::string& localhostCertFile() const { return localhostCertFile_; }
  const std::string& localhostKeyFile() const { return localhostKeyFile_; }

 private:
  TestTls();
  TempDir dir_{"sondex-tls-"};
  std::string caFile_, caDir_, certFile_, keyFile_, otherCaFile_, localhostCertFile_,
      localhostKeyFile_;
};

}  // namespace sondex::testing
