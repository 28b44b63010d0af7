/*
 * Builds the TLS files the fakes need and switches environment variables for a scope. The
 * certificates are made on the first call of TestTls::instance() and then shared, so tests pay for
 * the openssl runs once.
 */
#include "fakes/test_tls.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace sondex::testing {

const TestTls& TestTls::instance() {
  // Initialisation of a local static is thread-safe; if the constructor throws, the next call
  // tries again.
  static const TestTls tls;
  return tls;
}

TestTls::TestTls() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sondex-tls-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern then holds the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
  dir_ = pattern;
  caFile_ = dir_ + "/ca.crt";
  certFile_ = dir_ + "/server.crt";
  keyFile_ = dir_ + "/server.key";
  otherCaFile_ = dir_ + "/other-ca.crt";
  // The temporary stream closes at the end of this statement, before openssl reads the file.
  std::ofstream(dir_ + "/server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                         "basicConstraints=CA:FALSE\n"
                                         "extendedKeyUsage=serverAuth\n";
  const std::string d = dir_;
  // The steps are joined with &&, so the first failure stops the script and gives a non-zero
  // status.
  const std::string script =
      "cd '" + d + "' && " +
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
      "-keyout ca.key -out ca.crt -days 2 -subj /CN=sondex-test-ca "
      "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
      ">/dev/null 2>&1 && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
      "-keyout server.key -out server.csr -subj /CN=127.0.0.1 >/dev/null 2>&1 && "
      "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial "
      "-out server.crt -days 2 -extfile server.ext >/dev/null 2>&1 && "
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
      "-keyout other-ca.key -out other-ca.crt -days 2 -subj /CN=sondex-other-ca "
      ">/dev/null 2>&1";
  if (std::system(script.c_str()) != 0) throw std::runtime_error("openssl failed: " + script);
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  // Copied before setenv, which may invalidate the pointer from getenv.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  // A variable that was set but empty is restored as empty; one that was not set is removed again.
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace sondex::testing
